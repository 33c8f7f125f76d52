// Writes the bytes its second argument gives in hex, waits until the file named
// by its first argument exists, then writes the bytes of its third argument.
// The caller decides when the second half goes out, so the two halves always
// arrive as separate reads.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

static bool write_hex(const char* hex)
{
    std::string bytes;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        bytes += char(std::stoi(std::string(hex + i, 2), nullptr, 16));
    return write(STDOUT_FILENO, bytes.data(), bytes.size()) == ssize_t(bytes.size());
}

int main(int argc, char** argv)
{
    if (argc < 4 || !write_hex(argv[2]))
        return 2;
    for (int i = 0; i < 3000 && !std::filesystem::exists(argv[1]); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return write_hex(argv[3]) ? 0 : 2;
}
