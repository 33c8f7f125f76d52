// Stand-in for the Windows command interpreter, for the two forms the client uses:
//   cmd.exe /C start ["title"] /WAIT PROGRAM ARGS...   run PROGRAM, exit with its status
//   cmd.exe /K start ["title"] /WAIT PROGRAM ARGS...   the same
// PROGRAM shares our standard output and error. When we are killed, PROGRAM is
// terminated with us, so ending the client's session ends the ssh chain too;
// and when the client dies without ending its session, we are terminated.
//
// On Windows, /K keeps the console window of the session open after the ssh chain
// has ended, so that the user can read why it ended; the client's session goes on
// until the viewer ends. Here there is no such window: what the chain printed has
// already reached the client's output, and a session whose chain is gone (a host
// that could not be reached, a tunnel that broke) would only look connected while
// the viewer waits for a desktop that cannot come. So /K ends with PROGRAM too, and
// the client ends the session.

#include "stand_ins/exec_util.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

static pid_t child_pid = 0;

static void forward_signal(int signal_number)
{
    if (child_pid > 0)
        kill(child_pid, signal_number);
    _exit(128 + signal_number);
}

static int usage()
{
    fprintf(stderr, "cmd.exe: usage: cmd.exe /C|/K start [\"title\"] [/WAIT] PROGRAM [ARGS...]\n");
    return 1;
}

int main(int argc, char** argv)
{
    end_with_parent();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return usage();

    if (!equals_ignoring_case(args[0], "/K") && !equals_ignoring_case(args[0], "/C"))
        return usage();

    size_t i = 1;
    if (i < args.size() && equals_ignoring_case(args[i], "start")) {
        ++i;
        // "start" reads its first argument as the window title unless it is an option.
        if (i < args.size() && (args[i].empty() || args[i][0] != '/'))
            ++i;
        while (i < args.size() && !args[i].empty() && args[i][0] == '/')
            ++i;
    }
    if (i >= args.size())
        return usage();

    const std::vector<std::string> command(args.begin() + long(i), args.end());
    const std::string program = find_program(command[0]);
    if (program.empty()) {
        fprintf(stderr, "Remote Display Client is not completely installed: a program of its own (%s) is missing. "
                        "Reinstall the client.\n",
                command[0].c_str());
        fflush(stderr);
    }

    int status = 1;
    if (!program.empty()) {
        signal(SIGTERM, forward_signal);
        signal(SIGINT, forward_signal);
        signal(SIGHUP, forward_signal);
        // SIGKILL cannot be forwarded; the child gets SIGTERM when we die.
        child_pid = start_child(program, command);
        if (child_pid < 0) {
            perror("Could not start a program");
        } else {
            int wait_status = 0;
            while (waitpid(child_pid, &wait_status, 0) < 0) {
            }
            child_pid = 0;
            status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
        }
    }
    return status;
}
