// Prints the number of lines given as its argument, each "line NNNNNN " padded
// with dots to 100 characters including the line end.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 0;
    for (int i = 0; i < count; ++i) {
        char head[32];
        std::snprintf(head, sizeof head, "line %06d ", i);
        std::string line = head;
        line.resize(99, '.');
        line += '\n';
        std::fputs(line.c_str(), stdout);
    }
    return 0;
}
