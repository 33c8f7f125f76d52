// Prints the number of lines given as its first argument, each "line NNNNNN "
// padded with dots to 100 characters including the line end, which is a line
// feed, or a carriage return when the second argument is "cr".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 0;
    const char end = argc > 2 && std::strcmp(argv[2], "cr") == 0 ? '\r' : '\n';
    for (int i = 0; i < count; ++i) {
        char head[32];
        std::snprintf(head, sizeof head, "line %06d ", i);
        std::string line = head;
        line.resize(99, '.');
        line += end;
        std::fputs(line.c_str(), stdout);
    }
    return 0;
}
