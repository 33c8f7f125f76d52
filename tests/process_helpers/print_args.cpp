// Prints each argument it was given in brackets, one a line, in a single write.
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    std::string text;
    for (int i = 1; i < argc; ++i)
        text += std::string("[") + argv[i] + "]\n";
    return write(STDOUT_FILENO, text.data(), text.size()) == ssize_t(text.size()) ? 0 : 1;
}
