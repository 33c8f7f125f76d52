// The no-window mode, run as a user runs it: the client program with
// "-no_gui <profile>", a prepared settings file, and recording stand-ins for
// the programs it starts, all beside a link to the client in a fresh directory.

#include "install_tree.h"

#include <QtTest>
#include <csignal>

class tst_no_gui : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void runs();
    void runs_data();
    void stop_signals_end_the_session_data();
    void stop_signals_end_the_session();
    void imports_profile_files_data();
    void imports_profile_files();

private:
    std::unique_ptr<install_tree_t> _dir;
};

using test_files::write_file;

void tst_no_gui::init()
{
    _dir.reset(new install_tree_t);
    QCOMPARE(_dir->set_up(), QString());
    const QByteArray chain = R"(#!/bin/sh
dir=$(dirname "$0")
[ "$1" = "/C" ] && exit 0
printf '%s\n' "$@" > "$dir/session.args"
case "$*" in *"/missing/"*) echo "bash: /missing/halvex: No such file or directory"; exit 127;; esac
case "$*" in *"/lost/"*) echo "Lost the connection to the final host (node): it stopped answering."; exit 255;; esac
echo $$ > "$dir/cmd.pid"
exec sleep 300
)";
    QVERIFY(_dir->write_program("cmd.exe", chain));
    // The viewer is "closed by the user" once the session's chain runs.
    const QByteArray viewer = R"(#!/bin/sh
dir=$(dirname "$0")
echo $$ > "$dir/viewer.pid"
[ -e "$dir/viewer_stays" ] && exec sleep 300
while [ ! -e "$dir/session.args" ]; do sleep 0.1; done
sleep 0.5
)";
    QVERIFY(_dir->write_program("vavirizodovozedadudav.exe", viewer));
}

void tst_no_gui::runs_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("display");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("session");
    // Keys the run changes in the settings file (an invalid value: removed).
    QTest::addColumn<QVariantMap>("changes");

    const QString stored = "[profiles]\n"
                           "alpha\\remote_host=node\n"
                           "alpha\\remote_auth_value=me\n"
                           "alpha\\product_tab=1\n"
                           "alpha\\hxd_path=/opt/hx\n"
                           "alpha\\lm_path=/opt/lm\n"
                           "nohost\\hxd_path=/opt/hx\n";
    QTest::newRow("session runs and ends")
        << stored << "alpha" << true << 0 << QString()
        << "/K\nstart\n/WAIT\nplinkw.exe\n-l\nme\n-R\nP:localhost:P\nnode\n/opt/hx/halvex\n-desktop\nP\n"
        << QVariantMap();
    QTest::newRow("no display at all")
        << stored << "alpha" << false << 0 << QString()
        << "/K\nstart\n/WAIT\nplinkw.exe\n-l\nme\n-R\nP:localhost:P\nnode\n/opt/hx/halvex\n-desktop\nP\n"
        << QVariantMap();
    // The window's start-up shows the last profile, which has hops; the named one has none.
    QTest::newRow("exactly the named profile")
        << "[MainWindow]\nlast_profile=far\n[profiles]\n"
           "far\\remote_host=node-far\nfar\\host_path\\size=2\n"
           "far\\host_path\\1\\host_name=gate1\nfar\\host_path\\2\\host_name=gate2\n"
           "near\\remote_host=node\nnear\\remote_auth_value=me\nnear\\hxd_path=/opt/hx\n"
        << "near" << true << 0 << QString()
        << "/K\nstart\n/WAIT\nplinkw.exe\n-l\nme\n-R\nP:localhost:P\nnode\n/opt/hx/halvex\n-desktop\nP\n"
        << QVariantMap();
    QTest::newRow("older layout keeps its user name")
        << "[profiles]\nold\\remote_host=node\nold\\remote_username=olduser\nold\\hxd_path=/opt/hx\n" << "old"
        << true << 0 << QString()
        << "/K\nstart\n/WAIT\nplinkw.exe\n-l\nolduser\n-R\nP:localhost:P\nnode\n/opt/hx/halvex\n-desktop\nP\n"
        << QVariantMap{{"profiles/old/remote_username", QVariant()},
                       {"profiles/old/remote_auth_value", "olduser"}};
    QTest::newRow("session fails")
        << "[profiles]\nbroken\\remote_host=node\nbroken\\remote_auth_value=me\nbroken\\hxd_path=/missing\n"
        << "broken" << true << 1
        << "bash: /missing/halvex: No such file or directory\nError: Product Not Started\nHalvex could not be "
           "started on the final host (node): its Installation path \"/missing/halvex\" does not lead to the "
           "program there (No such file or directory).\nThe shell there said: \"bash: /missing/halvex: No such file "
           "or directory\"\nCorrect the Installation path on the Halvex tab.\n\n(exit code 127)\n"
        << "/K\nstart\n/WAIT\nplinkw.exe\n-l\nme\n-R\nP:localhost:P\nnode\n/missing/halvex\n-desktop\nP\n"
        << QVariantMap();
    // Without a window nobody is offered to launch again: the run ends.
    QTest::newRow("connection lost")
        << "[profiles]\nfar\\remote_host=node\nfar\\remote_auth_value=me\nfar\\hxd_path=/lost\n"
        << "far" << true << 1
        << "Lost the connection to the final host (node): it stopped answering.\nError: Connection Lost\nThe "
           "connection to the final host (node) was lost: it stopped answering. The session has ended.\nCheck the "
           "network to node, then launch again.\n\n(exit code 255)\n"
        << "/K\nstart\n/WAIT\nplinkw.exe\n-l\nme\n-R\nP:localhost:P\nnode\n/lost/halvex\n-desktop\nP\n"
        << QVariantMap();
    QTest::newRow("batch system missing")
        << stored + "alpha\\hxd_batch_name=Moab\n" << "alpha" << true << 1
        << "Error: Batch System Missing\nThe profile submits the product through the batch system \"Moab\", which "
           "the batch queue definitions do not describe.\nChoose a batch system, or install definitions that "
           "describe it.\n"
        << QString() << QVariantMap();
    QTest::newRow("unknown profile")
        << stored << "beta" << true << 1
        << "The profile \"beta\" does not exist in the settings file CONFIG/meridane.com/RemoteClient.ini.\n"
        << QString() << QVariantMap();
    QTest::newRow("no remote host") << stored << "nohost" << true << 1
                                    << "Warning: Meridane Software\nYou must enter a Remote Host.\n" << QString()
                                    << QVariantMap();
    QTest::newRow("no viewer defined")
        << stored + "[MainWindow]\nlast_vncviewer=missing\n" << "alpha" << true << 1
        << "Error: VNC Viewer not defined\n"
           "A VNC viewer is not defined, please add a vncviewer to the configuration file.\n"
        << QString() << QVariantMap();
}

void tst_no_gui::runs()
{
    QFETCH(QString, settings);
    QFETCH(QString, profile);
    QFETCH(bool, display);
    QFETCH(int, exit_code);
    QFETCH(QString, output);
    QFETCH(QString, session);
    QFETCH(QVariantMap, changes);

    QDir root(_dir->path());
    const QString settings_path = root.filePath("config/meridane.com/RemoteClient.ini");
    QVERIFY(write_file(settings_path, settings.toUtf8()));

    QProcess client;
    QProcessEnvironment environment = _dir->environment();
    environment.remove("QT_QPA_PLATFORM");
    environment.remove("WAYLAND_DISPLAY");
    if (display)
        environment.insert("QT_QPA_PLATFORM", "offscreen");
    else
        environment.remove("DISPLAY");
    client.setProcessEnvironment(environment);
    client.start(root.filePath("bin/remote_display_client"), {"-no_gui", profile});
    QVERIFY(client.waitForFinished(60000));
    const QString printed = QString::fromLocal8Bit(client.readAllStandardOutput());
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.exitCode(), exit_code);
    QString expected_output = output;
    expected_output.replace("CONFIG", root.filePath("config"));
    QCOMPARE(printed, expected_output);
    // A message is logged in the words it was printed in.
    const qsizetype message = qMax(expected_output.indexOf("Error: "), expected_output.indexOf("Warning: "));
    if (message >= 0) {
        QFile log(root.filePath("state/remote-display-client/remote_display_client.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString logged = QString::fromLocal8Bit(log.readAll()).remove(QRegularExpression("(?m)^\\S+ "));
        QVERIFY2(logged.contains(expected_output.mid(message)), qPrintable(logged));
    }

    QFile args(root.filePath("bin/session.args"));
    if (session.isEmpty()) {
        QVERIFY(!args.exists());
    } else {
        QVERIFY(args.open(QIODevice::ReadOnly));
        const QString recorded = QString::fromLocal8Bit(args.readAll());
        const QString port = recorded.section('\n', 11, 11);
        QVERIFY(port.toInt() >= 5501 && port.toInt() <= 6000);
        QCOMPARE(recorded, QString(session).replace("P", port));
    }

    // A no-window run writes nothing at exit: every stored value is as it was
    // but for what had to be stored, and the only additions are the default
    // viewers a first launch defines.
    QTemporaryFile original;
    QVERIFY(original.open());
    original.write(settings.toUtf8());
    original.close();
    QSettings before(original.fileName(), QSettings::IniFormat);
    QSettings after(settings_path, QSettings::IniFormat);
    for (const QString& key : before.allKeys())
        if (!changes.contains(key))
            QCOMPARE(after.value(key), before.value(key));
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        QCOMPARE(after.value(it.key()), it.value());
    for (const QString& key : after.allKeys())
        QVERIFY2(before.contains(key) || changes.contains(key) || key.startsWith("vncviewers/"), qPrintable(key));

    // Once the default viewers are stored, a second run leaves the file as it is.
    if (exit_code == 0) {
        QFile file(settings_path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray first = file.readAll();
        file.close();
        QFile::remove(root.filePath("bin/session.args"));
        client.start(root.filePath("bin/remote_display_client"), {"-no_gui", profile});
        QVERIFY(client.waitForFinished(60000));
        QCOMPARE(client.exitCode(), 0);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), first);
    }
}

void tst_no_gui::imports_profile_files_data()
{
    QTest::addColumn<QString>("file");   // written to the directory as given, if it ends in .prf or .txt
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("session");

    const QString not_stored =
        "The profile \"alpha\" does not exist in the settings file CONFIG/meridane.com/RemoteClient.ini.\n";
    // A profile file given on the command line is imported before the profile runs.
    QTest::newRow("imported, then run") << "cluster.prf" << 0 << QString() << true;
    QTest::newRow("letter case of the ending") << "cluster.PRF" << 0 << QString() << true;
    QTest::newRow("missing file") << "missing.prf" << 1
                                  << "Warning: Error\nError loading file:\nDIR/missing.prf\nThere is no such file.\n" + not_stored
                                  << false;
    // Other arguments stay ignored.
    QTest::newRow("not a profile file") << "cluster.txt" << 1 << not_stored << false;
}

void tst_no_gui::imports_profile_files()
{
    QFETCH(QString, file);
    QFETCH(int, exit_code);
    QFETCH(QString, output);
    QFETCH(bool, session);

    QDir root(_dir->path());
    if (!file.startsWith("missing"))
        QVERIFY(write_file(root.filePath(file), "[profiles]\n"
                                                   "alpha\\remote_host=node\n"
                                                   "alpha\\remote_auth_value=me\n"
                                                   "alpha\\hxd_path=/opt/hx\n"));

    QProcess client;
    client.setProcessEnvironment(_dir->environment());
    client.start(root.filePath("bin/remote_display_client"), {"-no_gui", "alpha", root.filePath(file)});
    QVERIFY(client.waitForFinished(60000));
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(QString::fromLocal8Bit(client.readAllStandardOutput()),
             QString(output).replace("CONFIG", root.filePath("config")).replace("DIR", root.path()));
    QCOMPARE(client.exitCode(), exit_code);
    QCOMPARE(QFile::exists(root.filePath("bin/session.args")), session);

    // The imported profile stays stored.
    QSettings settings(root.filePath("config/meridane.com/RemoteClient.ini"), QSettings::IniFormat);
    QCOMPARE(settings.value("profiles/alpha/remote_host").toString(), session ? QString("node") : QString());
}

void tst_no_gui::stop_signals_end_the_session_data()
{
    QTest::addColumn<int>("signal_number");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

// Stopped by a signal, the client ends its session as End does and leaves
// normally, with nothing of the session left running.
void tst_no_gui::stop_signals_end_the_session()
{
    QFETCH(int, signal_number);
    QDir root(_dir->path());
    QVERIFY(write_file(_dir->settings_path(),
                       "[profiles]\nalpha\\remote_host=node\nalpha\\remote_auth_value=me\nalpha\\hxd_path=/opt/hx\n"));
    QVERIFY(write_file(root.filePath("bin/viewer_stays"), ""));
    QProcess client;
    client.setProcessEnvironment(_dir->environment());
    client.start(root.filePath("bin/remote_display_client"), {"-no_gui", "alpha"});
    auto pid_of = [&](const char* name) {
        QFile file(root.filePath(QString("bin/") + name));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
    };
    // Both written whole (the viewer starts first, but writes when it gets to it).
    QTRY_VERIFY_WITH_TIMEOUT(pid_of("cmd.pid") > 0 && pid_of("viewer.pid") > 0, 20000);
    const int chain = pid_of("cmd.pid");
    const int viewer = pid_of("viewer.pid");
    ::kill(pid_t(client.processId()), signal_number);
    QVERIFY(client.waitForFinished(20000));
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    QTRY_VERIFY(::kill(chain, 0) != 0);
    QTRY_VERIFY(::kill(viewer, 0) != 0);
}

QTEST_GUILESS_MAIN(tst_no_gui)
#include "tst_no_gui.moc"
