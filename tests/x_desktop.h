#pragma once
// An X screen of the test's own: Xvfb, a child of ours that ends with us even
// when we are killed, alone or run by openbox, and the environment that puts
// programs there with their settings in a folder of the test's. Xvfb alone
// needs nothing of Qt running yet, so that a test can start it before its
// application looks for a display.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#ifdef __linux__
#include <sys/prctl.h>
#endif

class x_desktop_t
{
public:
    ~x_desktop_t() { stop(); }

    // Xvfb with a screen of `screen` ("WxHxD") on the first free display from
    // `first` to `last`, or on one it picks itself when `first` is 0. What went
    // wrong, or "" once it serves the display.
    QString start_screen(const char* screen = "1280x1024x24", int first = 0, int last = 0)
    {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        if (xvfb.isEmpty())
            return "Xvfb is not installed";
        for (int display = first; display <= qMax(first, last); ++display)
            if (start_xvfb(xvfb.toLocal8Bit(), display == 0 ? QByteArray() : ':' + QByteArray::number(display), screen))
                break;
        if (_xvfb <= 0)
            return first == 0 ? QString("Xvfb did not start")
                              : QString("Xvfb did not start on any display from :%1 to :%2").arg(first).arg(last);
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", _display);
        environment.remove("QT_QPA_PLATFORM");
        return QString();
    }

    // Xvfb, and openbox run on it; programs started with `environment` keep
    // their settings and cache in `home`. What went wrong, or "" once the
    // window manager has claimed the screen.
    QString start(const QString& home, const char* screen = "1280x1024x24")
    {
        if (QStandardPaths::findExecutable("wmctrl").isEmpty())
            return "wmctrl is not installed";
        const QString problem = start_screen(screen);
        if (!problem.isEmpty())
            return problem;
        environment.insert("XDG_CONFIG_HOME", home + "/config");
        environment.insert("XDG_CACHE_HOME", home + "/cache");
        _openbox.setProcessEnvironment(environment);
        _openbox.setChildProcessModifier([] {
#ifdef __linux__
            prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
        });
        _openbox.start("openbox", {});
        if (!_openbox.waitForStarted())
            return "openbox did not start";
        for (QDeadlineTimer deadline(60000); !run("wmctrl", {"-m"}).contains("Openbox"); QThread::msleep(100))
            if (deadline.hasExpired())
                return "openbox did not claim the screen";
        return QString();
    }

    void stop()
    {
        if (_openbox.state() != QProcess::NotRunning) {
            _openbox.terminate();
            _openbox.waitForFinished();
        }
        // SIGTERM, so that Xvfb removes its lock file and socket.
        if (_xvfb > 0) {
            kill(_xvfb, SIGTERM);
            waitpid(_xvfb, nullptr, 0);
            _xvfb = 0;
        }
    }

    // ":N"; empty until the screen is up.
    QString display() const { return _display; }
    pid_t server_pid() const { return _xvfb; }

    // Runs a program on the screen and gives what it printed.
    QString run(const QString& program, const QStringList& arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        // Generous: xdotool's --sync waits for a window that a busy machine may be slow to show.
        process.waitForFinished(120000);
        return QString::fromLocal8Bit(process.readAllStandardOutput());
    }

    QProcessEnvironment environment;

private:
    // Xvfb (the program at `xvfb`) on `display` (":N", or empty for one it
    // picks); true once it serves it.
    bool start_xvfb(const QByteArray& xvfb, const QByteArray& display, const char* screen)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        const QByteArray fd_text = QByteArray::number(fds[1]);
        QList<QByteArray> words{"Xvfb"};
        if (!display.isEmpty())
            words << display;
        words << "-displayfd" << fd_text << "-nolisten" << "tcp" << "-screen" << "0" << screen;
        std::vector<char*> argv;
        for (QByteArray& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid == 0) {
#ifdef __linux__
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(1);
#endif
            fcntl(fds[1], F_SETFD, 0);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            execv(xvfb.constData(), argv.data());
            _exit(127);
        }
        (void)parent;
        close(fds[1]);
        // It writes the display's number once it serves it.
        QByteArray number;
        pollfd waiting = {fds[0], POLLIN, 0};
        char c = 0;
        while (pid > 0 && poll(&waiting, 1, 30000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.isEmpty()) {
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
            return false;
        }
        _xvfb = pid;
        _display = ':' + QString::fromLatin1(number);
        return true;
    }

    pid_t _xvfb = 0;
    QString _display;
    QProcess _openbox;
};
