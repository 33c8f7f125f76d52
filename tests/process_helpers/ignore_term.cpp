// Ignores SIGTERM, says "ready" once it does, then sleeps for the number of
// seconds given as its argument: only a hard kill ends it early.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv)
{
    std::signal(SIGTERM, SIG_IGN);
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    sleep(argc > 1 ? std::atoi(argv[1]) : 60);
    return 0;
}
