#pragma once
// Xvfb started before anything of Qt looks for a display: a plain child of
// ours that ends with us, even when we are killed.

#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// Xvfb (the program at `xvfb`) on `display` (":N") with a screen of `screen`
// ("WxHxD"). Gives its pid and sets `*started` to the display once it serves
// it; 0 when it did not come up (the display may be taken).
inline pid_t start_xvfb(const QByteArray& xvfb, const QByteArray& display, const char* screen, QString* started)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return 0;
    const pid_t parent = getpid();
    const QByteArray fd_text = QByteArray::number(fds[1]);
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
        fcntl(fds[1], F_SETFD, 0);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        execl(xvfb.constData(), "Xvfb", display.constData(), "-displayfd", fd_text.constData(), "-nolisten", "tcp",
              "-screen", "0", screen, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    // It writes the display's number once it serves it.
    QByteArray number;
    pollfd waiting = {fds[0], POLLIN, 0};
    char c = 0;
    while (pid > 0 && poll(&waiting, 1, 15000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.isEmpty()) {
        if (pid > 0)
            waitpid(pid, nullptr, 0);
        return 0;
    }
    *started = ':' + QString::fromLatin1(number);
    return pid;
}
