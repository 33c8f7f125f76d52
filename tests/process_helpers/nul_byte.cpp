// Writes one chunk with a NUL byte in the middle and a line end at the end.
#include <unistd.h>

int main()
{
    static const char bytes[] = "before\0after\n";
    return write(STDOUT_FILENO, bytes, sizeof bytes - 1) == sizeof bytes - 1 ? 0 : 1;
}
