// Stand-in for the client's first ssh link: runs the OpenSSH client with the
// same arguments (-t, -l, -i, -R, host and remote command mean the same to
// both). It never asks for anything on a terminal: whatever ssh asks goes to
// the user through the client (see ask_through_client). It keeps quiet about
// everything but real errors, so what it prints is worth reading: the port
// search looks for a forwarding failure in that output.
//
// Because it keeps ssh that quiet, ssh alone would not say why a link that never
// came up failed (with a proxy command, "Connection closed by ..." is all it has,
// and that is below the error level). So ssh runs as our child, tells us through
// its LocalCommand once it has logged in to the first host, and when it fails
// we name the host it failed on: the first host if it never got there, else
// the hosts further down the chain.

#include "stand_ins/exec_util.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// ssh's exit status when it fails itself rather than passing on the remote command's.
static const int SSH_FAILED = 255;

static volatile sig_atomic_t logged_in = 0;
static volatile sig_atomic_t ended_by_signal = 0;
static pid_t ssh_pid = 0;

static void note_login(int)
{
    logged_in = 1;
}

static void forward_signal(int signal_number)
{
    ended_by_signal = signal_number;
    if (ssh_pid > 0)
        kill(ssh_pid, signal_number);
}

// OpenSSH options that take a value (as in ssh(1)).
static bool takes_value(char option)
{
    return std::string("BbcDEeFIiJLlmOoPpQRSWw").find(option) != std::string::npos;
}

// The host among our arguments (its index is returned; args.size() if there is
// none), and the forwarding given with -R (if any).
static size_t scan_arguments(const std::vector<std::string>& args, std::string* host, std::string* forward,
                             std::vector<std::string>* remote_command)
{
    size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.size() < 2 || arg[0] != '-')
            break;
        if (arg == "--") {
            ++i;
            break;
        }
        // Bundled flags ("-tt"), an option with its value attached ("-p22"), or one
        // whose value is the next argument.
        for (size_t k = 1; k < arg.size(); ++k) {
            if (!takes_value(arg[k]))
                continue;
            const std::string value = k + 1 < arg.size() ? arg.substr(k + 1) : (i + 1 < args.size() ? args[++i] : "");
            if (arg[k] == 'R')
                *forward = value;
            break;
        }
    }
    const size_t host_index = i;
    if (i < args.size())
        *host = args[i++];
    remote_command->assign(args.begin() + long(i), args.end());
    return host_index;
}

static const char BLANKS[] = " \t\r\n";

static bool is_blank(char c)
{
    return std::string(BLANKS).find(c) != std::string::npos;
}

// The remote command as ssh sends it: its words joined by single spaces.
static std::string joined(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

// Every later link of the client's chain is "ssh ... -R FORWARD HOST ..." inside
// the remote command. Those links get what the first one has:
// - they end on a forwarding failure instead of running on with their end of
//   the tunnel connected to nothing (and saying so only as a warning, which a
//   quiet log level hides);
// - the far side gets a terminal, the last host too: when the chain goes, each
//   host's sshd hangs its terminal up, and so the product on the last host is
//   told that the session is over, whatever it does with its display
//   connection (without a terminal nothing would tell it).
// The options go in as plain words beside the forwarding, so they need no
// quoting at whatever depth of the nested command they land.
// A host that does not answer is given up on after a bounded time, and a link
// that dies during the session is noticed: the keepalives go unanswered.
static const char LATER_LINKS_ALIVE[] = " -oConnectTimeout=20 -oServerAliveInterval=10 -oServerAliveCountMax=3";

static std::vector<std::string> keep_link_alive()
{
    return {"-o", "ConnectTimeout=20", "-o", "ServerAliveInterval=10", "-o", "ServerAliveCountMax=3"};
}

// ssh's own messages pass through us: what only says that all went as it should
// is left out, and a link that stopped answering is noted, to be named at the end.
static int ssh_messages[2] = {-1, -1};
static std::atomic<bool> messages_done{false};
static std::string lost_host;

static bool says_nothing_new(const std::string& line)
{
    for (const char* routine : {"Warning: Permanently added ", "Connection to ", "Killed by signal ",
                                "Shared connection to ", "Transferred: ", "Authenticated "})
        if (line.rfind(routine, 0) == 0)
            return true;
    return false;
}

static void pass_ssh_messages()
{
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(ssh_messages[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(buffer, size_t(n));
        for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            std::string line = pending.substr(0, end + 1);
            pending.erase(0, end + 1);
            const std::string bare = line.substr(0, line.find_last_not_of("\r\n") + 1);
            const std::string timeout = "Timeout, server ";
            if (bare.rfind(timeout, 0) == 0)
                lost_host = bare.substr(timeout.size(), bare.find(" not responding") - timeout.size());
            if (!says_nothing_new(bare))
                [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
        }
    }
    if (!pending.empty() && !says_nothing_new(pending))
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, pending.data(), pending.size());
    messages_done = true;
}

static std::string like_the_first_link(const std::string& command, const std::string& forward)
{
    if (forward.empty())
        return command;
    std::string result;
    size_t copied = 0;
    for (size_t at = command.find(forward); at != std::string::npos; at = command.find(forward, at + 1)) {
        const size_t end = at + forward.size();
        if (at == 0 || !is_blank(command[at - 1]) || (end < command.size() && !is_blank(command[end])))
            continue;
        // The word before it must be "-R".
        const size_t last = command.find_last_not_of(BLANKS, at - 1);
        if (last == std::string::npos || last < 1 || command.compare(last - 1, 2, "-R") != 0 ||
            (last >= 2 && !is_blank(command[last - 2])))
            continue;
        result += command.substr(copied, end - copied) + " -tt -oExitOnForwardFailure=yes" + LATER_LINKS_ALIVE;
        copied = end;
    }
    return result + command.substr(copied);
}

// The hosts that the remote command reaches further on: every later link of the
// client's chain forwards the same port, "-R FORWARD HOST", so each host follows
// our own forwarding argument.
static std::vector<std::string> later_hosts(const std::vector<std::string>& remote_command, const std::string& forward)
{
    std::vector<std::string> hosts;
    if (forward.empty())
        return hosts;
    const std::string text = joined(remote_command) + ' ';
    const std::string blanks = BLANKS;
    const std::string quoting = "\"'\\";
    for (size_t at = text.find(forward); at != std::string::npos; at = text.find(forward, at + 1)) {
        const size_t end_of_forward = at + forward.size();
        if ((at > 0 && blanks.find(text[at - 1]) == std::string::npos) || end_of_forward >= text.size() ||
            blanks.find(text[end_of_forward]) == std::string::npos)
            continue;
        const size_t start = text.find_first_not_of(blanks, end_of_forward);
        if (start == std::string::npos)
            break;
        std::string word = text.substr(start, text.find_first_of(blanks, start) - start);
        const size_t first = word.find_first_not_of(quoting);
        const size_t last = word.find_last_not_of(quoting);
        if (first != std::string::npos)
            hosts.push_back(word.substr(first, last - first + 1));
    }
    return hosts;
}

// ssh asks its questions (passwords, one-time codes, key passphrases, unknown
// host keys) through our askpass program beside us, which hands them to the
// client that started the chain; the client asks the user. An unknown host key
// is always asked about, whatever the ssh options say, and a changed one always
// refuses the connection. One password try only: a wrong one ends the launch
// with a message instead of asking again and again.
static std::vector<std::string> ask_through_client(const std::string& host)
{
    setenv("SSH_ASKPASS", (own_directory() + "/rdc-askpass").c_str(), 1);
    setenv("SSH_ASKPASS_REQUIRE", "force", 1);
    setenv("RDC_QUESTION_HOST", host.c_str(), 1);
    return {"-o", "StrictHostKeyChecking=ask", "-o", "NumberOfPasswordPrompts=1"};
}

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);

    const std::string ssh = find_program("ssh");
    if (ssh.empty()) {
        fprintf(stdout, "plinkw.exe: the OpenSSH client \"ssh\" is not installed.\n");
        return 255;
    }

    // Always give the far side a terminal: the next link's "ssh -t" needs one, and
    // a remote program on a terminal is hung up when the session ends.
    if (!args.empty() && args[0] == "-t")
        args.erase(args.begin());

    std::string host;
    std::string forward;
    std::vector<std::string> remote_command;
    const size_t host_index = scan_arguments(args, &host, &forward, &remote_command);
    if (!remote_command.empty()) {
        args.resize(host_index + 1);
        args.push_back(like_the_first_link(joined(remote_command), forward));
    }

    const std::string report_login = "kill -USR1 " + std::to_string(getpid());
    std::vector<std::string> command{"ssh",
                                     "-tt",
                                     "-o", "LogLevel=INFO",
                                     "-o", "ExitOnForwardFailure=yes",
                                     "-o", "PermitLocalCommand=yes",
                                     "-o", "LocalCommand=" + report_login};
    const std::vector<std::string> questions = ask_through_client(host);
    command.insert(command.end(), questions.begin(), questions.end());
    const std::vector<std::string> alive = keep_link_alive();
    command.insert(command.end(), alive.begin(), alive.end());
    command.insert(command.end(), args.begin(), args.end());

    struct sigaction login_action = {};
    login_action.sa_handler = note_login;
    sigemptyset(&login_action.sa_mask);
    sigaction(SIGUSR1, &login_action, nullptr);

    const pid_t parent = getpid();
    if (pipe2(ssh_messages, O_CLOEXEC) != 0) {
        perror("plinkw.exe: pipe");
        return 255;
    }
    ssh_pid = fork();
    if (ssh_pid < 0) {
        perror("plinkw.exe: fork");
        return 255;
    }
    if (ssh_pid == 0) {
        // Whoever ends us ends ssh as well, even with SIGKILL.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(255);
        signal(SIGUSR1, SIG_DFL);
        dup2(ssh_messages[1], STDERR_FILENO);
        exec_program(ssh, command);
        perror(ssh.c_str());
        _exit(255);
    }
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction action = {};
        action.sa_handler = forward_signal;
        sigemptyset(&action.sa_mask);
        sigaction(signal_number, &action, nullptr);
    }

    close(ssh_messages[1]);
    std::thread(pass_ssh_messages).detach();

    int wait_status = 0;
    while (waitpid(ssh_pid, &wait_status, 0) < 0) {
    }
    ssh_pid = 0;
    // What ssh said last may still be on its way (a proxy command can hold the
    // pipe open a moment longer).
    for (int i = 0; i < 50 && !messages_done; ++i)
        usleep(10000);
    if (!WIFEXITED(wait_status))
        return 128 + WTERMSIG(wait_status);
    const int status = WEXITSTATUS(wait_status);

    // Ended on purpose (the session is over): ssh's 255 then says nothing about the hosts.
    if (ended_by_signal)
        return 128 + ended_by_signal;
    if (status == SSH_FAILED) {
        if (!lost_host.empty()) {
            fprintf(stdout, "plinkw.exe: the connection to %s was lost: it stopped answering\n", lost_host.c_str());
        } else if (!logged_in) {
            fprintf(stdout, "plinkw.exe: could not connect to %s\n", host.c_str());
        } else {
            const std::vector<std::string> hosts = later_hosts(remote_command, forward);
            if (!hosts.empty()) {
                std::string names;
                for (const std::string& name : hosts)
                    names += (names.empty() ? "" : ", ") + name;
                fprintf(stdout, "plinkw.exe: connected to %s, but the ssh chain beyond it (%s) failed\n",
                        host.c_str(), names.c_str());
            }
        }
        fflush(stdout);
    }
    return status;
}
