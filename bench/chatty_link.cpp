// Plays OpenSSH's ssh behind the chain's first link (plinkw.exe) for the
// chatty session benchmark: there is no shared connection to take over, and a
// port test (its remote command is "exit") passes at once, silently. The session
// says "ready" through a file in $BENCH_DIR, waits for the file "go", prints
// $BENCH_BYTES bytes of 100-character lines ending in a line feed, or in a
// carriage return when $BENCH_LINE_END is "cr", says "done", and ends when the
// file "end" appears.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

static std::string in_bench_dir(const char* name)
{
    const char* dir = std::getenv("BENCH_DIR");
    return std::string(dir ? dir : ".") + "/" + name;
}

static void wait_for(const char* name)
{
    struct stat info;
    while (stat(in_bench_dir(name).c_str(), &info) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

static void say(const char* name)
{
    std::ofstream(in_bench_dir(name)) << getpid() << '\n';
}

int main(int argc, char** argv)
{
    // ssh's other runs: asking for a shared connection finds none; a shared
    // connection made ahead, the clean-up through it and a port test pass.
    bool session = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-O") == 0)
            return 255;
        session = session || std::strcmp(argv[i], "-tt") == 0;
    }
    if (!session || (argc > 1 && std::strcmp(argv[argc - 1], "exit") == 0))
        return 0;

    const char* bytes_text = std::getenv("BENCH_BYTES");
    const long long total = bytes_text ? std::atoll(bytes_text) : 0;
    const char* line_end_text = std::getenv("BENCH_LINE_END");
    const char line_end = line_end_text && std::strcmp(line_end_text, "cr") == 0 ? '\r' : '\n';

    // 655 lines of 100 characters a write, about what a pipe holds.
    std::string block;
    for (int i = 0; i < 655; ++i) {
        std::string line = "output line " + std::to_string(i) + ' ';
        line.resize(99, '.');
        block += line + line_end;
    }

    say("ready");
    wait_for("go");
    for (long long written = 0; written < total;) {
        const size_t offset = size_t(written % (long long)block.size());
        const size_t size = size_t(std::min<long long>(total - written, (long long)(block.size() - offset)));
        const ssize_t n = write(STDOUT_FILENO, block.data() + offset, size);
        if (n <= 0)
            return 1;
        written += n;
    }
    say("done");
    wait_for("end");
    return 0;
}
