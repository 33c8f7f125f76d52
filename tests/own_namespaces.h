#pragma once
// The sessions of the end-to-end and stand-in tests leave their marks where
// every user's do: the hosts' sockets in /tmp, the hosts' shared connections
// in the account's home directory. A test that checks that nothing of its
// sessions is left there would see the sessions of any other test run on the
// machine too. So such a test gives itself, and every process it starts (its
// ssh hosts included), a /tmp and a home directory of its own: a mount
// namespace of its own with an empty file system on each.

#include <QString>

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <unistd.h>
#ifdef __linux__
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#endif

// Call it first thing in main(), before any thread or temporary file. Root
// only (as the ssh hosts are). What went wrong, or "".
inline QString use_own_tmp_and_home()
{
#ifdef __linux__
    if (geteuid() != 0)
        return QStringLiteral("only root can have a /tmp of its own");
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return QStringLiteral("no mount namespace of our own: ") + QString::fromLocal8Bit(strerror(errno));
    if (mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
        return QStringLiteral("no /tmp of our own: ") + QString::fromLocal8Bit(strerror(errno));
    const passwd* account = getpwuid(geteuid());
    const QByteArray home = account && account->pw_dir ? QByteArray(account->pw_dir) : QByteArray();
    if (home.isEmpty() || home == "/")
        return QString();
    if (mount("tmpfs", home.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0700") != 0)
        return QStringLiteral("no home directory of our own: ") + QString::fromLocal8Bit(strerror(errno));
    return QString();
#else
    return QStringLiteral("no mount namespaces here");
#endif
}

// A test that holds every tunnel port on this machine would make any other
// test run's launches here fail meanwhile: such a test gives itself a network
// of its own (a network namespace with its loopback up), where only its own
// programs listen. Same conditions as above. What went wrong, or "".
inline QString use_own_network()
{
#ifdef __linux__
    if (geteuid() != 0)
        return QStringLiteral("only root can have a network of its own");
    if (unshare(CLONE_NEWNET) != 0)
        return QStringLiteral("no network namespace of our own: ") + QString::fromLocal8Bit(strerror(errno));
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq loopback = {};
    strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &loopback) == 0 &&
                    (loopback.ifr_flags |= IFF_UP, ioctl(fd, SIOCSIFFLAGS, &loopback) == 0);
    const int saved = errno;
    if (fd >= 0)
        close(fd);
    return up ? QString() : QStringLiteral("no loopback in our network: ") + QString::fromLocal8Bit(strerror(saved));
#else
    return QStringLiteral("no network namespaces here");
#endif
}
