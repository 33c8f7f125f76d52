// Stand-in for the client's first ssh link: runs the OpenSSH client with the
// same arguments (-t, -l, -i, -R, host and remote command mean the same to
// both). It never asks for anything on a terminal, and it keeps quiet about
// everything but real errors, so the first line it prints is one worth reading:
// the port search looks for a forwarding failure in exactly that output.

#include "platform/exec_util.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);

    const std::string ssh = find_program("ssh");
    if (ssh.empty()) {
        fprintf(stdout, "plinkw.exe: the OpenSSH client \"ssh\" is not installed.\n");
        return 255;
    }

    // Always give the far side a terminal: the next link's "ssh -t" needs one, and
    // a remote program on a terminal is hung up when the session ends.
    if (!args.empty() && args[0] == "-t")
        args.erase(args.begin());

    std::vector<std::string> command{"ssh",
                                     "-tt",
                                     "-o", "BatchMode=yes",
                                     "-o", "LogLevel=ERROR",
                                     "-o", "ExitOnForwardFailure=yes",
                                     "-o", "StrictHostKeyChecking=accept-new"};
    command.insert(command.end(), args.begin(), args.end());
    exec_program(ssh, command);
    perror(ssh.c_str());
    return 255;
}
