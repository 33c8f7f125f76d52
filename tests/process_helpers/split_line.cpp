// Prints "first part" without a line end, waits until the file named by its
// argument exists, then prints "second part" with one. The caller decides when
// the second half goes out, so the two halves always arrive as separate reads.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::fputs("first part", stdout);
    std::fflush(stdout);
    for (int i = 0; i < 3000 && !std::filesystem::exists(argv[1]); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::fputs("second part\n", stdout);
    std::fflush(stdout);
    return 0;
}
