// Dies by the signal its argument names: "abort" (SIGABRT) or "segv" (SIGSEGV),
// without leaving a core file behind.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    const rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (argc > 1 && std::strcmp(argv[1], "segv") == 0)
        std::raise(SIGSEGV);
    std::abort();
}
