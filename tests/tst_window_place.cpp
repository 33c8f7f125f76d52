// The main window reopens where it was, under a real window manager: the
// client started, moved, closed and started again on an Xvfb screen run by
// openbox.

#include <QtTest>

class tst_window_place : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void reopens_where_it_was();

private:
    QString run(const QString& program, const QStringList& arguments);
    QString window_position();

    QProcess _xvfb;
    QProcess _openbox;
    QProcessEnvironment _environment;
    QTemporaryDir _dir;
};

void tst_window_place::initTestCase()
{
    for (const char* tool : {"Xvfb", "openbox", "xdotool", "wmctrl"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            QSKIP(qPrintable(QString("%1 is not installed").arg(tool)));
    _xvfb.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"});
    QVERIFY(_xvfb.waitForReadyRead(10000));
    _environment = QProcessEnvironment::systemEnvironment();
    _environment.insert("DISPLAY", ':' + QString::fromLatin1(_xvfb.readLine()).trimmed());
    _environment.remove("QT_QPA_PLATFORM");
    _environment.insert("XDG_CONFIG_HOME", _dir.filePath("config"));
    _environment.insert("XDG_CACHE_HOME", _dir.filePath("cache"));
    _openbox.setProcessEnvironment(_environment);
    _openbox.start("openbox", {});
    QVERIFY(_openbox.waitForStarted());
    // openbox is ready once it has claimed the screen.
    QTRY_VERIFY_WITH_TIMEOUT(run("wmctrl", {"-m"}).contains("Openbox"), 10000);
}

void tst_window_place::cleanupTestCase()
{
    for (QProcess* process : {&_openbox, &_xvfb}) {
        process->terminate();
        process->waitForFinished();
    }
}

QString tst_window_place::run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessEnvironment(_environment);
    process.start(program, arguments);
    process.waitForFinished(20000);
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// The client window's position on the screen, as the window manager placed it.
QString tst_window_place::window_position()
{
    const QString window = run("xdotool", {"search", "--sync", "--name", "Halvex Remote Display Client"}).trimmed();
    const QString geometry = run("xdotool", {"getwindowgeometry", window.section('\n', 0, 0)});
    return geometry.section("Position: ", 1).section(' ', 0, 0);
}

void tst_window_place::reopens_where_it_was()
{
    QStringList positions;
    QStringList stored;
    for (int start = 0; start < 3; ++start) {
        QProcess client;
        client.setProcessEnvironment(_environment);
        client.start(RDC_BIN_DIR "/remote_display_client", {});
        QVERIFY(client.waitForStarted());
        const QString window =
            run("xdotool", {"search", "--sync", "--name", "Halvex Remote Display Client"}).section('\n', 0, 0);
        QVERIFY(!window.isEmpty());
        QTest::qWait(500);
        if (start == 0) {
            run("xdotool", {"windowmove", "--sync", window, "300", "250"});
            QTest::qWait(300);
        }
        positions << window_position();
        run("wmctrl", {"-c", "Halvex Remote Display Client"});
        QVERIFY(client.waitForFinished(20000));
        QCOMPARE(client.exitCode(), 0);
        QSettings settings(_dir.filePath("config/meridane.com/RemoteClient.ini"), QSettings::IniFormat);
        stored << QString::number(settings.value("MainWindow/pos").toPoint().x()) + ',' +
                      QString::number(settings.value("MainWindow/pos").toPoint().y());
    }
    QCOMPARE(positions[1], positions[0]);
    QCOMPARE(positions[2], positions[0]);
    QCOMPARE(stored[1], stored[0]);
    QCOMPARE(stored[2], stored[0]);
}

QTEST_GUILESS_MAIN(tst_window_place)
#include "tst_window_place.moc"
