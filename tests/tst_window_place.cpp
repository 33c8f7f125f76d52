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
    void comes_back_on_the_screen_data();
    void comes_back_on_the_screen();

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
            // A place where the whole window fits on the 1280x1024 screen.
            const QString placed = window_position();
            _desktop.run("xdotool", {"windowmove", "--sync", window, "150", "250"});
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

// Wherever it was stored, at any scale, the window comes back whole on the
// screen (1280x1024 here; at 1.5 the window as drawn is wider than it).
void tst_window_place::comes_back_on_the_screen_data()
{
    QTest::addColumn<QString>("scale");
    QTest::addColumn<QPoint>("stored");
    QTest::newRow("off the bottom right") << "1" << QPoint(1200, 950);
    QTest::newRow("off the top left") << "1" << QPoint(-500, -300);
    QTest::newRow("1.5, where it was at 1") << "1.5" << QPoint(301, 320);
    QTest::newRow("1.5, at the start") << "1.5" << QPoint(200, 200);
}

void tst_window_place::comes_back_on_the_screen()
{
    QFETCH(QString, scale);
    QFETCH(QPoint, stored);
    {
        QSettings settings(_dir.filePath("config/meridane.com/RemoteClient.ini"), QSettings::IniFormat);
        settings.setValue("MainWindow/pos", stored);
    }
    QProcess client;
    QProcessEnvironment environment = _desktop.environment;
    environment.insert("QT_SCALE_FACTOR", scale);
    client.setProcessEnvironment(environment);
    client.start(RDC_BIN_DIR "/remote_display_client", {});
    QVERIFY(client.waitForStarted());
    const QString window =
        _desktop.run("xdotool", {"search", "--sync", "--name", "Halvex Remote Display Client"}).section('\n', 0, 0);
    QVERIFY(!window.isEmpty());
    // Its frame, as the window manager placed it: "X,Y,W,H" of the screen's pixels.
    QRect frame;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const QStringList lines = _desktop.run("wmctrl", {"-l", "-G"}).split('\n');
            for (const QString& line : lines) {
                if (!line.contains("Halvex Remote Display Client"))
                    continue;
                const QStringList f = line.simplified().split(' ');
                frame = QRect(f.value(2).toInt(), f.value(3).toInt(), f.value(4).toInt(), f.value(5).toInt());
            }
            return frame.width() > 0;
        }(),
        20000);
    QTest::qWait(300);
    const QString geometry = _desktop.run("xdotool", {"getwindowgeometry", window});
    const QStringList position = geometry.section("Position: ", 1).section(' ', 0, 0).split(',');
    const QStringList size = geometry.section("Geometry: ", 1).section('\n', 0, 0).split('x');
    const QRect shown(position.value(0).toInt(), position.value(1).toInt(), size.value(0).toInt(),
                      size.value(1).toInt());
    _desktop.run("import", {"-window", "root", QString(RDC_TEST_BIN_DIR "/window_place_%1.png").arg(QTest::currentDataTag()).replace(' ', '_')});
    _desktop.run("wmctrl", {"-c", "Halvex Remote Display Client"});
    QVERIFY(client.waitForFinished(20000));
    QVERIFY2(QRect(0, 0, 1280, 1024).contains(shown),
             qPrintable(QString("%1,%2 %3x%4").arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())));
}

QTEST_GUILESS_MAIN(tst_window_place)
#include "tst_window_place.moc"
