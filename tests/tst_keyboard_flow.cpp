// The main flow without a mouse: the installed client in its window on an Xvfb
// screen run by openbox, driven by key presses only (xdotool). Choose a
// profile through the filter, edit a hop and the final host, launch, end,
// save under a new name, export, quit. The session's programs are stand-ins
// that note their arguments and wait.

#include "x_desktop.h"

#include <QtTest>

class tst_keyboard_flow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void main_flow_by_keys();

private:
    void keys(const QStringList& names);
    void type(const QString& text);
    void screenshot(const QString& name);
    bool alive(const QString& pid_file) const;
    QString chain_arguments() const;

    x_desktop_t _desktop;
    QTemporaryDir _dir;
    QString _programs;
    QString _shots;
};

static void write_program(const QString& path, const QByteArray& body)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(body);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void tst_keyboard_flow::initTestCase()
{
    for (const char* tool : {"Xvfb", "openbox", "xdotool", "import"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            QSKIP(qPrintable(QString("%1 is not installed").arg(tool)));

    // The client installed from this build, with stand-ins for the interpreter
    // that runs the ssh chain and for the viewer.
    QProcess install;
    install.start(RDC_CMAKE_COMMAND, {"--install", RDC_BUILD_DIR, "--prefix", _dir.filePath("install")});
    QVERIFY(install.waitForFinished(120000));
    QCOMPARE(install.exitCode(), 0);
    _programs = _dir.filePath("install/lib/remote-display-client/bin");
    QVERIFY(QFile::exists(_programs + "/remote_display_client"));
    QFile::remove(_programs + "/cmd.exe");
    QFile::remove(_programs + "/vavirizodovozedadudav.exe");
    write_program(_programs + "/cmd.exe", R"(#!/bin/sh
dir=$(dirname "$0")
[ "$1" = "/C" ] && exit 0
printf '%s\n' "$@" > "$dir/chain.args"
echo $$ > "$dir/chain.pid"
exec sleep 300
)");
    write_program(_programs + "/vavirizodovozedadudav.exe", R"(#!/bin/sh
echo $$ > "$(dirname "$0")/viewer.pid"
exec sleep 300
)");

    _shots = QStringLiteral(RDC_BUILD_DIR "/tests/keyboard_flow");
    QDir(_shots).removeRecursively();
    QDir().mkpath(_shots);

    const QString problem = _desktop.start(_dir.path());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// Key presses go to the window that has the keyboard focus, as a user's do.
void tst_keyboard_flow::keys(const QStringList& names)
{
    for (const QString& name : names) {
        _desktop.run("xdotool", {"key", "--clearmodifiers", name});
        QTest::qWait(150);
    }
}

void tst_keyboard_flow::type(const QString& text)
{
    _desktop.run("xdotool", {"type", "--delay", "40", text});
    QTest::qWait(150);
}

void tst_keyboard_flow::screenshot(const QString& name)
{
    _desktop.run("import", {"-window", "root", _shots + "/" + name + ".png"});
}

bool tst_keyboard_flow::alive(const QString& pid_file) const
{
    QFile file(_programs + "/" + pid_file);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QFile status(QString("/proc/%1/stat").arg(file.readAll().trimmed().toInt()));
    return status.open(QIODevice::ReadOnly) && status.readAll().split(' ').value(2) != "Z";
}

QString tst_keyboard_flow::chain_arguments() const
{
    QFile file(_programs + "/chain.args");
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

void tst_keyboard_flow::main_flow_by_keys()
{
    const QString settings_path = _dir.filePath("config/meridane.com/RemoteClient.ini");
    {
        QSettings settings(settings_path, QSettings::IniFormat);
        settings.setValue("profiles/alpha/remote_host", "node-a");
        settings.setValue("profiles/beta/remote_host", "node-b");
        settings.setValue("profiles/beta/remote_auth_value", "bob");
        settings.setValue("profiles/beta/hxd_path", "/opt/halvex");
        settings.setValue("MainWindow/last_profile", "alpha");
    }
    QProcess client;
    client.setProcessEnvironment(_desktop.environment);
    client.start(_dir.filePath("install/bin/remote_display_client"), {});
    QVERIFY(client.waitForStarted());
    const QString window =
        _desktop.run("xdotool", {"search", "--sync", "--name", "Halvex Remote Display Client"}).section('\n', 0, 0);
    QVERIFY(!window.isEmpty());
    _desktop.run("xdotool", {"windowactivate", "--sync", window});
    QTest::qWait(500);

    // Choose the second profile by a part of its name: Ctrl+F is the filter
    // over the list, Enter picks the first profile it shows.
    keys({"ctrl+f"});
    type("bet");
    screenshot("0-filtered");
    keys({"Return"});
    // Alt+C is the hop table, at its first cell: the host, the authentication
    // choice (one down: a key file) and the value.
    keys({"alt+c"});
    type("gw.example");
    keys({"Tab", "Down", "Tab"});
    type("/keys/id");
    keys({"Return"});
    screenshot("1-edited");
    // Tab leaves the table after the hop in use and the next row's Host, and
    // goes on by the move buttons to the final host.
    keys({"Tab", "Tab", "Tab", "Tab", "Tab", "ctrl+a"});
    type("node-c");

    // F5 launches (storing the profile first) ...
    keys({"F5"});
    QTRY_VERIFY_WITH_TIMEOUT(alive("viewer.pid") && alive("chain.pid"), 30000);
    QVERIFY2(chain_arguments().contains("gw.example"), qPrintable(chain_arguments()));
    QVERIFY2(chain_arguments().contains("/keys/id"), qPrintable(chain_arguments()));
    QVERIFY2(chain_arguments().contains("node-c"), qPrintable(chain_arguments()));
    QTest::qWait(300);
    screenshot("2-running");
    // ... and ends the session.
    keys({"F5"});
    QTRY_VERIFY_WITH_TIMEOUT(!alive("viewer.pid") && !alive("chain.pid"), 30000);
    {
        QSettings settings(settings_path, QSettings::IniFormat);
        QCOMPARE(settings.value("profiles/beta/host_path/1/host_name").toString(), QString("gw.example"));
        QCOMPARE(settings.value("profiles/beta/host_path/1/auth_type").toInt(), 1);
        QCOMPARE(settings.value("profiles/beta/host_path/size").toInt(), 1);
        QCOMPARE(settings.value("profiles/beta/remote_host").toString(), QString("node-c"));
    }

    // Save under a new name: Ctrl+S, the name replaces the proposed one.
    keys({"ctrl+s"});
    QTest::qWait(500);
    keys({"ctrl+a"});
    type("gamma");
    keys({"Return"});
    QTRY_VERIFY_WITH_TIMEOUT(QSettings(settings_path, QSettings::IniFormat).value("profiles/gamma/remote_host") ==
                                 QString("node-c"),
                             10000);

    // Export the selected profile through the menu: File > Profile > Export.
    const QString exported = _dir.filePath("gamma.prf");
    keys({"alt+f", "p", "e"});
    QTest::qWait(1000);
    screenshot("3-export-dialog");
    type(exported);
    keys({"Return"});
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(exported), 10000);
    QTest::qWait(300);
    screenshot("4-exported");
    QCOMPARE(QSettings(exported, QSettings::IniFormat).value("profiles/gamma/host_path/1/host_name").toString(),
             QString("gw.example"));

    keys({"ctrl+q"});
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QProcess::NotRunning, 20000);
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.exitCode(), 0);
}

QTEST_GUILESS_MAIN(tst_keyboard_flow)
#include "tst_keyboard_flow.moc"
