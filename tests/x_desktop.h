#pragma once
// An X screen of the test's own: Xvfb on a display it picks itself, run by
// openbox, and the environment that puts programs there with their settings
// in a folder of the test's.

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTest>

class x_desktop_t
{
public:
    // What went wrong, or "" once the screen and its window manager are up.
    QString start(const QString& home)
    {
        _xvfb.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"});
        if (!_xvfb.waitForReadyRead(30000))
            return "Xvfb did not start";
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", ':' + QString::fromLatin1(_xvfb.readLine()).trimmed());
        environment.remove("QT_QPA_PLATFORM");
        environment.insert("XDG_CONFIG_HOME", home + "/config");
        environment.insert("XDG_CACHE_HOME", home + "/cache");
        _openbox.setProcessEnvironment(environment);
        _openbox.start("openbox", {});
        if (!_openbox.waitForStarted())
            return "openbox did not start";
        // openbox is ready once it has claimed the screen.
        if (QStandardPaths::findExecutable("wmctrl").isEmpty())
            QTest::qWait(1000);
        else if (!QTest::qWaitFor([this] { return run("wmctrl", {"-m"}).contains("Openbox"); }, 60000))
            return "openbox did not claim the screen";
        return QString();
    }

    ~x_desktop_t()
    {
        for (QProcess* process : {&_openbox, &_xvfb}) {
            process->terminate();
            process->waitForFinished();
        }
    }

    // Runs a program on the screen and gives what it printed.
    QString run(const QString& program, const QStringList& arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        process.waitForFinished(20000);
        return QString::fromLocal8Bit(process.readAllStandardOutput());
    }

    QProcessEnvironment environment;

private:
    QProcess _xvfb;
    QProcess _openbox;
};
