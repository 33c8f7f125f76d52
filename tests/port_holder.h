#pragma once
// Holds TCP ports, here or on a host of the tests' own (a network namespace):
// something listens on them for as long as the holder lives, so that the port
// is taken there.

#include <QList>
#include <QString>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

class port_holder_t
{
public:
    enum addresses_t {
        // Both loopback addresses, which is what sshd forwards on.
        loopback,
        // Every address, IPv4 and IPv6.
        any
    };

    ~port_holder_t() { release(); }

    // Listens on `ports` in the network namespace `ns` (a name of
    // /run/netns; empty: here). What went wrong, or "".
    QString hold(const QString& ns, const QList<int>& ports, addresses_t addresses = loopback)
    {
        QString problem;
        // Only this thread enters the host's namespace; the sockets stay in it.
        std::thread worker([&] {
            if (!ns.isEmpty()) {
                const int ns_fd = open(("/run/netns/" + ns).toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
                if (ns_fd < 0 || setns(ns_fd, CLONE_NEWNET) != 0) {
                    problem = QStringLiteral("cannot enter %1: %2").arg(ns, QString::fromLocal8Bit(strerror(errno)));
                    if (ns_fd >= 0)
                        close(ns_fd);
                    return;
                }
                close(ns_fd);
            }
            for (int port : ports) {
                sockaddr_in v4 = {};
                v4.sin_family = AF_INET;
                v4.sin_port = htons(quint16(port));
                v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                sockaddr_in6 v6 = {};
                v6.sin6_family = AF_INET6;
                v6.sin6_port = htons(quint16(port));
                v6.sin6_addr = addresses == any ? in6addr_any : in6addr_loopback;
                const QList<int> families =
                    addresses == any ? QList<int>{AF_INET6} : QList<int>{AF_INET, AF_INET6};
                for (int family : families) {
                    const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
                    const int yes = 1;
                    const int only_v6 = addresses == any ? 0 : 1;
                    // As sshd does: a connection of an earlier session in TIME_WAIT
                    // does not keep the port from being listened on.
                    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
                    if (family == AF_INET6)
                        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only_v6, sizeof(only_v6));
                    const bool bound =
                        family == AF_INET ? bind(fd, reinterpret_cast<sockaddr*>(&v4), sizeof(v4)) == 0
                                          : bind(fd, reinterpret_cast<sockaddr*>(&v6), sizeof(v6)) == 0;
                    if (fd < 0 || !bound || listen(fd, 1) != 0) {
                        problem = QStringLiteral("cannot listen on port %1%2: %3")
                                      .arg(port)
                                      .arg(ns.isEmpty() ? QString() : " in " + ns,
                                           QString::fromLocal8Bit(strerror(errno)));
                        if (fd >= 0)
                            close(fd);
                        return;
                    }
                    _sockets << fd;
                }
            }
        });
        worker.join();
        return problem;
    }

    void release()
    {
        for (int fd : std::as_const(_sockets))
            close(fd);
        _sockets.clear();
    }

private:
    QList<int> _sockets;
};
