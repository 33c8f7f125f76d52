// The askpass program plinkw.exe gives ssh: every question ssh asks on the
// first link (a password, a one-time code, a key passphrase, an unknown host
// key) comes here as our first argument, and the answer goes to ssh on our
// standard output. We ask nobody ourselves: the client that started the chain
// asks the user (in its window, or on its terminal) and hands the answer back
// over its private socket for questions (see chain_words.h).
//
// To the client:  HOST NUL QUESTION NUL
// From the client: "y" ANSWER (to the end), or "n" for no answer.
//
// Without an answer we end with 1, and ssh gives up on that kind of login.
// A host key question is the exception: ssh asks it again and again until it
// reads "yes" or "no", so there "no" is the answer when none came.

#include "stand_ins/exec_util.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// The client's answer, or false when there is none.
static bool ask_client(const char* host, const char* question, std::string* answer)
{
    const int fd = connect_to_client();
    if (fd < 0)
        return false;
    if (!write_all(fd, host, strlen(host) + 1) || !write_all(fd, question, strlen(question) + 1)) {
        close(fd);
        return false;
    }
    // The user may take as long as they like; the client closes the
    // connection once it has answered, or when the launch ends.
    char buffer[512];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        answer->append(buffer, size_t(n));
    }
    memset(buffer, 0, sizeof(buffer));
    close(fd);
    if (answer->empty() || (*answer)[0] != 'y')
        return false;
    answer->erase(0, 1);
    return true;
}

int main(int argc, char** argv)
{
    const char* question = argc > 1 ? argv[1] : "";
    const char* host = getenv("RDC_QUESTION_HOST");
    const bool yes_or_no = strstr(question, "(yes/no") != nullptr;

    std::string answer;
    answer.reserve(1024); // read into place: no copy of it is left behind in freed memory
    const bool answered = ask_client(host ? host : "", question, &answer);
    int status = 0;
    if (answered) {
        answer += '\n';
        status = write_all(STDOUT_FILENO, answer.data(), answer.size()) ? 0 : 1;
    } else if (yes_or_no) {
        status = write_all(STDOUT_FILENO, "no\n", 3) ? 0 : 1;
    } else {
        status = 1;
    }
    memset(&answer[0], 0, answer.size());
    return status;
}
