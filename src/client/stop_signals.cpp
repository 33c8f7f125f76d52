/*
 * Routes SIGTERM, SIGINT and SIGHUP on Unix into the Qt event loop through a socket pair: the
 * handler writes the signal's number as one byte, and a socket notifier on the other end reads it
 * and calls the client's stop_on_signal from the loop. On other platforms nothing is installed.
 */
#include "client/stop_signals.h"

#include "app/debug_log.h"
#include "client/remote_client.h"

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

#if defined(Q_OS_UNIX)
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

static int signal_pipe[2] = {-1, -1};

// All a signal handler may do: pass the signal's number on to the event loop.
static void note_stop_signal(int number)
{
    const char byte = char(number);
    [[maybe_unused]] const ssize_t written = ::write(signal_pipe[1], &byte, 1);
}

void end_client_on_stop_signals(remote_client_t* client)
{
    // When the pair cannot be made, no handler is installed and the signals keep their default
    // action.
    if (signal_pipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signal_pipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, client);
    // The lambda holds a guarded pointer, so a byte read after the client is gone calls nothing.
    QPointer<remote_client_t> target(client);
    QObject::connect(notifier, &QSocketNotifier::activated, client, [target] {
        char number = 0;
        if (::read(signal_pipe[0], &number, 1) == 1 && target) {
            debug_print("remote_client_t::stop_signal %d received\n", int(number));
            target->stop_on_signal();
        }
    });
    struct sigaction action = {};
    action.sa_handler = note_stop_signal;
    sigemptyset(&action.sa_mask);
    // Blocking calls interrupted by one of these signals resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        sigaction(number, &action, nullptr);
}
#else
void end_client_on_stop_signals(remote_client_t*) {}
#endif
