// The main window reopens where it was, under a real window manager: the
// client started, moved, closed and started again on an Xvfb screen run by
// openbox.

#include "x_desktop.h"

#include <QtTest>

class tst_window_place : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void reopens_where_it_was();

private:
    QString window_position();

    x_desktop_t _desktop;
    QTemporaryDir _dir;
};

void tst_window_place::initTestCase()
{
    for (const char* tool : {"Xvfb", "openbox", "xdotool", "wmctrl"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            QSKIP(qPrintable(QString("%1 is not installed").arg(tool)));
    const QString problem = _desktop.start(_dir.path());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// The client window's position on the screen, as the window manager placed it.
QString tst_window_place::window_position()
{
    const QString window =
        _desktop.run("xdotool", {"search", "--sync", "--name", "Halvex Remote Display Client"}).trimmed();
    const QString geometry = _desktop.run("xdotool", {"getwindowgeometry", window.section('\n', 0, 0)});
    return geometry.section("Position: ", 1).section(' ', 0, 0);
}

void tst_window_place::reopens_where_it_was()
{
    QStringList positions;
    QStringList stored;
    for (int start = 0; start < 3; ++start) {
        QProcess client;
        client.setProcessEnvironment(_desktop.environment);
        client.start(RDC_BIN_DIR "/remote_display_client", {});
        QVERIFY(client.waitForStarted());
        const QString window =
            _desktop.run("xdotool", {"search", "--sync", "--name", "Halvex Remote Display Client"}).section('\n', 0, 0);
        QVERIFY(!window.isEmpty());
        // Placed once the window manager lists it among the windows it manages.
        QVERIFY(QTest::qWaitFor(
            [&] { return _desktop.run("wmctrl", {"-l"}).contains("Halvex Remote Display Client"); }, 30000));
        if (start == 0) {
            const QString placed = window_position();
            _desktop.run("xdotool", {"windowmove", "--sync", window, "300", "250"});
            QVERIFY(QTest::qWaitFor([&] { return window_position() != placed; }, 30000));
        } else {
            // Where it was when it closed, once the window manager has put it there.
            const bool back = QTest::qWaitFor([&] { return window_position() == positions[0]; }, 30000);
            Q_UNUSED(back); // compared below, where a difference says what it was
        }
        positions << window_position();
        _desktop.run("wmctrl", {"-c", "Halvex Remote Display Client"});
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
