// One window per user: a second start hands what it was given to the window
// that runs and ends, on an Xvfb screen run by openbox. No-window runs are not
// windows and run as before.

#include "x_desktop.h"

#include <QtTest>
#include <csignal>

class tst_single_window : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void second_start_hands_over();

private:
    QStringList windows() const;
    QString settings_path() const { return _dir.filePath("config/meridane.com/RemoteClient.ini"); }

    x_desktop_t _desktop;
    QTemporaryDir _dir;
};

void tst_single_window::initTestCase()
{
    for (const char* tool : {"Xvfb", "openbox", "xdotool"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            QSKIP(qPrintable(QString("%1 is not installed").arg(tool)));
    const QString problem = _desktop.start(_dir.path());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // The socket of the running window lives here.
    QDir(_dir.path()).mkpath("runtime");
    QFile::setPermissions(_dir.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    _desktop.environment.insert("XDG_RUNTIME_DIR", _dir.filePath("runtime"));
}

QStringList tst_single_window::windows() const
{
    return _desktop.run("xdotool", {"search", "--name", "Halvex Remote Display Client"}).split('\n', Qt::SkipEmptyParts);
}

void tst_single_window::second_start_hands_over()
{
    QFile prf(_dir.filePath("cluster.prf"));
    QVERIFY(prf.open(QIODevice::WriteOnly));
    prf.write("[profiles]\ncluster\\remote_host=node-c\n");
    prf.close();

    QProcess first;
    first.setProcessEnvironment(_desktop.environment);
    first.start(RDC_BIN_DIR "/remote_display_client", {});
    QVERIFY(first.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(windows().size(), 1, 30000);

    // A second start with a profile file: the running window imports it, the start ends.
    QProcess second;
    second.setProcessEnvironment(_desktop.environment);
    second.setWorkingDirectory(_dir.path());
    second.start(RDC_BIN_DIR "/remote_display_client", {"cluster.prf"});
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(QSettings(settings_path(), QSettings::IniFormat).value("profiles/cluster/remote_host"),
                              QVariant("node-c"), 20000);
    QCOMPARE(windows().size(), 1);
    QCOMPARE(first.state(), QProcess::Running);

    // A start with nothing to hand over ends too; the window stays the only one.
    QProcess third;
    third.setProcessEnvironment(_desktop.environment);
    third.start(RDC_BIN_DIR "/remote_display_client", {});
    QVERIFY(third.waitForFinished(30000));
    QCOMPARE(third.exitCode(), 0);
    QCOMPARE(windows().size(), 1);

    // A no-window run is not handed over: it runs the profile itself (here it
    // fails at the missing final host of a profile that is not there).
    QProcess no_window;
    no_window.setProcessEnvironment(_desktop.environment);
    no_window.start(RDC_BIN_DIR "/remote_display_client", {"-no_gui", "missing"});
    QVERIFY(no_window.waitForFinished(30000));
    QCOMPARE(no_window.exitCode(), 1);
    QCOMPARE(windows().size(), 1);

    // A window that was killed left its socket: the next start is the window.
    ::kill(pid_t(first.processId()), SIGKILL);
    QVERIFY(first.waitForFinished(20000));
    QTRY_COMPARE_WITH_TIMEOUT(windows().size(), 0, 20000);
    QProcess fourth;
    fourth.setProcessEnvironment(_desktop.environment);
    fourth.start(RDC_BIN_DIR "/remote_display_client", {});
    QVERIFY(fourth.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(windows().size(), 1, 30000);
    QCOMPARE(fourth.state(), QProcess::Running);
    fourth.terminate();
    QVERIFY(fourth.waitForFinished(20000));
}

QTEST_GUILESS_MAIN(tst_single_window)
#include "tst_single_window.moc"
