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
//
// The client runs the chain twice for one session: once as the port test (the
// last host only runs "exit") and then for the session, on the same tunnel
// port. The connection to the first host is shared between the two through
// ssh's connection sharing: the test's connection stays up for a few seconds
// after the test, and the session's ssh uses it instead of logging in again,
// so the user answers the first host's questions once. Its control socket is
// in a directory only the user can enter, named after the port and the
// connection, so that only the same chain on the same port finds it. Any run
// but a test that passed ends the shared connection when it ends, which
// removes the socket.
//
// Through a shared connection ssh hands its standard input to the connection's
// owner, which takes the remote terminal's modes from it: from a pipe, all
// cleared (no line ends translated, no signal characters). So ssh's input is a
// terminal of ours, with the usual modes, and what the client writes to us
// (the answers to later hosts' questions) is passed on into that terminal.

#include "stand_ins/exec_util.h"

#include "common/chain_words.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

// ssh's exit status when it fails itself rather than passing on the remote command's.
static const int SSH_FAILED = 255;
// How long a test's connection waits for the launch's next test or its session
// to take it over (the viewer starts in between, and a machine may be busy);
// the session, or the launch's end, ends it at once.
static const char SHARED_CONNECTION_WAITS[] = "ControlPersist=30";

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

// The keepalives' interval or count from the environment, else `fallback`
// (see RDC_ALIVE_INTERVAL_VARIABLE).
static std::string alive_setting(const char* variable, const char* fallback)
{
    const char* value = getenv(variable);
    const std::string text = value ? value : "";
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(text) < 1)
        return fallback;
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
// One password try, as on the first link: a wrong answer ends the launch
// with a message rather than the same question again.
static std::string later_links_alive()
{
    return " -oConnectTimeout=20 -oServerAliveInterval=" + alive_setting(RDC_ALIVE_INTERVAL_VARIABLE, "10") +
           " -oServerAliveCountMax=" + alive_setting(RDC_ALIVE_COUNT_VARIABLE, "3") + " -oNumberOfPasswordPrompts=1";
}

// The later links' ssh runs at log level DEBUG1 (-v), for two lines: one that says
// it has logged in to its host, or, through a shared connection, that the
// shared connection took it on. Once every later link has said one or the
// other, a question on the chain's terminal can only be the product's own
// text, and the client is told so. What ssh says at that level is for us
// alone: it is left out of the output, and so are the figures it prints at
// the end.
static const char LATER_LINKS_SAY_WHEN_IN[] = " -v";
static std::vector<std::string> keep_link_alive()
{
    return {"-o", "ConnectTimeout=20", "-o", "ServerAliveInterval=" + alive_setting(RDC_ALIVE_INTERVAL_VARIABLE, "10"),
            "-o", "ServerAliveCountMax=" + alive_setting(RDC_ALIVE_COUNT_VARIABLE, "3")};
}

// ssh's own messages pass through us: what only says that all went as it should
// is left out, and a link that stopped answering is noted, to be named at the end.
static int ssh_messages[2] = {-1, -1};
static std::atomic<bool> messages_done{false};
static std::mutex lost_host_mutex;
static std::string lost_host; // under lost_host_mutex

// What ssh says when a host does not forward a socket for us: the link whose
// socket it is ends up on TCP port P (see tunnel_t).
static const char SOCKET_REFUSED[] = "remote port forwarding failed for listen path /tmp/.rdc-";
static std::atomic<int> refused_link{0};
static std::string run_id; // set before ssh runs, read by the threads that watch it

// What ssh says when a host refuses to listen on the tunnel port.
static const char PORT_REFUSED[] = "remote port forwarding failed for listen port ";
static std::atomic<bool> port_refused{false};

// Looks for SOCKET_REFUSED about one of this run's sockets, and for
// PORT_REFUSED, in `text`.
static void look_for_refused_socket(const char* text, size_t size)
{
    // Both begin alike: found together, a long stride at a time.
    static const char REFUSED[] = "remote port forwarding failed for listen ";
    static const std::boyer_moore_horspool_searcher<const char*> refused(REFUSED, REFUSED + sizeof REFUSED - 1);
    const std::string sought = SOCKET_REFUSED + run_id + "-";
    const char* const end = text + size;
    for (const char* at = std::search(text, end, refused); at != end;
         at = std::search(at + sizeof REFUSED - 1, end, refused)) {
        const size_t left = size_t(end - at);
        if (left >= sizeof PORT_REFUSED - 1 && memcmp(at, PORT_REFUSED, sizeof PORT_REFUSED - 1) == 0) {
            port_refused = true;
        } else if (!run_id.empty() && left >= sought.size() && memcmp(at, sought.data(), sought.size()) == 0) {
            int link = 0;
            for (const char* digit = at + sought.size(); digit < end && *digit >= '0' && *digit <= '9' && link < 100000;
                 ++digit)
                link = link * 10 + (*digit - '0');
            if (link > 0)
                refused_link = link;
        }
    }
}

static bool says_nothing_new(const std::string& line)
{
    for (const char* routine : {"Warning: Permanently added ", "Connection to ", "Killed by signal ",
                                "Shared connection to ", "Transferred: ", "Authenticated "})
        if (line.rfind(routine, 0) == 0)
            return true;
    return false;
}

static void pass_ssh_messages(int from)
{
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(from, buffer, sizeof buffer);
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
            if (bare.rfind(timeout, 0) == 0) {
                const std::lock_guard<std::mutex> lock(lost_host_mutex);
                lost_host = bare.substr(timeout.size(), bare.find(" not responding") - timeout.size());
            }
            look_for_refused_socket(bare.data(), bare.size());
            if (!says_nothing_new(bare))
                write_all(STDERR_FILENO, line.data(), line.size());
        }
    }
    if (!pending.empty() && !says_nothing_new(pending))
        write_all(STDERR_FILENO, pending.data(), pending.size());
    close(from);
    messages_done = true;
}

// A later link shares its connection too, between the port test and the
// session, on the host it starts from. The control socket lies in the user's
// home directory there (ssh expands "~" itself), the only directory we can
// count on being the user's own on every host; its name is short, for home
// directories with long paths, and made from the link's own words (its
// options, forwarding and host), so that only the same link of the same chain
// on the same port finds it.
// What names the shared connections of one launch (see RDC_LAUNCH_VARIABLE);
// without one, the forwarding names them, as for a chain run by hand.
static std::string launch_key;
static bool one_launch = false;

static void find_launch_key(const std::string& forward)
{
    const char* launch = getenv(RDC_LAUNCH_VARIABLE);
    const std::string key = launch ? launch : "";
    one_launch = key.size() == 16 && key.find_first_not_of("0123456789abcdef") == std::string::npos;
    launch_key = one_launch ? key : forward;
}

// A later link whose host refuses its forwarding ends there, but for the last
// link in the port tests of a launch: the connection that made the request is
// the one the launch's next test and its session share, and ssh would end it
// with the link. Such a test still fails: the client reads ssh's warning (the link's ssh
// runs with -v, so the connection, in the background, still has somewhere to
// say it; see also SOCKET_REFUSED).
static const char* forward_failure_ends_link = "yes";

// Where the link whose forwarding is at `forward_at` starts: its "ssh" word.
static size_t link_start(const std::string& command, size_t forward_at)
{
    for (size_t at = command.rfind("ssh", forward_at); at != std::string::npos && at > 0;
         at = command.rfind("ssh", at - 1)) {
        if (is_blank(command[at + 3]) && std::string(" \t\"';").find(command[at - 1]) != std::string::npos)
            return at;
    }
    return 0;
}

static std::string later_link_control_path(const std::string& command, size_t forward_at, size_t forward_end)
{
    // The link's words: from its "ssh" to the host after the forwarding.
    const size_t start = link_start(command, forward_at);
    const size_t host = command.find_first_not_of(BLANKS, forward_end);
    const size_t host_end = host == std::string::npos ? command.size() : command.find_first_of(BLANKS, host);
    // The test's chain and the session's write the same words with other
    // blanks between them, at other depths of quoting: only the words count.
    // Not the forwarding, which the port tests of one launch change: the launch.
    std::string words = launch_key + ' ';
    for (size_t i = start; i < std::min(host_end, command.size()); ++i) {
        if (i >= forward_at && i < forward_end)
            continue;
        const char c = command[i];
        if (is_blank(c)) {
            if (!words.empty() && words.back() != ' ')
                words += ' ';
        } else if (c != '"' && c != '\'' && c != '\\') {
            words += c;
        }
    }
    // FNV-1a, 64 bits; 12 hexadecimal digits of it.
    unsigned long long hash = 14695981039346656037ull;
    for (const char c : words) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    char name[16];
    snprintf(name, sizeof name, "%012llx", hash & 0xffffffffffffull);
    return std::string("~/.rdc-") + name;
}

// The tunnel of one run, private all the way but for the last host. The
// client asks every link for "-R P:localhost:P", a TCP port P on every host of
// the chain. Any user of those hosts (and of this computer) could reach such a
// port. Instead:
// - the first link forwards from a socket on the first host to the viewer's
//   socket here (in a directory only the user may enter);
// - each later link forwards from a socket on its host to the socket on the
//   host before it;
// - only the last link opens TCP port P, on the last host, where the product
//   connects to it.
// sshd makes the sockets with the user's rights only; their names are new for
// every run, so a socket left behind by a run that was killed is never in the
// way. A host whose sshd does not forward sockets gets TCP port P for its
// link instead, and the session says so (see tcp_links).
struct tunnel_t
{
    std::string port;   // P; empty: the chain is left as the client wrote it
    std::string viewer; // the viewer's socket here
    std::string id;     // this run's
    size_t links = 1;   // the first link and the later ones
    std::vector<bool> tcp = std::vector<bool>(2, false); // by link: listens on TCP port P

    std::string socket(size_t link) const { return "/tmp/.rdc-" + id + "-" + std::to_string(link); }
    bool listens_on_port(size_t link) const { return link >= links || (link < tcp.size() && tcp[link]); }
    std::string forward(size_t link) const
    {
        const std::string from = listens_on_port(link) ? port : socket(link);
        if (link <= 1)
            return from + ":" + viewer;
        return from + ":" + (listens_on_port(link - 1) ? "localhost:" + port : socket(link - 1));
    }
};

// The environment variable that marks what the session started on the last
// host (ssh sets it there, where sshd accepts LC_* variables, as most do): the
// product, and whatever it started, even in the background.
static const char SESSION_MARK[] = "LC_RDC_SESSION";

// What the session's processes on the last host carry: the launch's name (a
// shared connection sets what it was made with for every session over it,
// whichever of the launch's tests made it), or without a launch the tunnel's.
static std::string session_mark(const tunnel_t& tunnel)
{
    return std::string(SESSION_MARK) + "=" + (one_launch ? launch_key : tunnel.id);
}

static std::string random_id()
{
    unsigned char bytes[8] = {};
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        if (read(fd, bytes, sizeof bytes) < 0) {
        }
        close(fd);
    }
    std::string id;
    char hex[3];
    for (unsigned char byte : bytes) {
        snprintf(hex, sizeof hex, "%02x", byte);
        id += hex;
    }
    return id;
}

// A word for the shells of the hosts (sh and csh alike): in single quotes.
static std::string quoted(const std::string& word)
{
    std::string text = "'";
    for (const char c : word)
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// A port test's later links run with hang-ups ignored. Their shared connections
// outlive the test (the session goes through them), but a connection that the
// user's configuration makes through a proxy ("ProxyCommand nc ...") has the
// proxy in the terminal's session on the host before: without this, the proxy
// is hung up when the test's terminal there closes, and the connection with it.
// The words are for the shell of the host the link starts from; each host
// before it takes one level of quoting off.
static const char IGNORING_HANG_UPS[] = "sh -c 'trap \"\" HUP; exec \"$@\"' sh";

// `words` as written for the shell `depth` hosts further on: one level of
// quoting for every host before it.
static std::string at_depth(std::string words, size_t depth)
{
    for (size_t i = 0; i < depth; ++i)
        words = quoted(words);
    return words;
}

// Where each later link's shared connection has its control socket, by link
// (2, 3, ...); filled by like_the_first_link.
static std::vector<std::string> later_control_paths;

static std::string like_the_first_link(const std::string& command, const std::string& forward, bool shared,
                                       const tunnel_t& tunnel, bool outlive_terminal)
{
    if (forward.empty())
        return command;
    later_control_paths.assign(2, std::string());
    std::string result;
    size_t copied = 0;
    size_t link = 1;
    for (size_t at = command.find(forward); at != std::string::npos; at = command.find(forward, at + 1)) {
        const size_t end = at + forward.size();
        if (at == 0 || !is_blank(command[at - 1]) || (end < command.size() && !is_blank(command[end])))
            continue;
        // The word before it must be "-R".
        const size_t last = command.find_last_not_of(BLANKS, at - 1);
        if (last == std::string::npos || last < 1 || command.compare(last - 1, 2, "-R") != 0 ||
            (last >= 2 && !is_blank(command[last - 2])))
            continue;
        ++link;
        // Named after the link as the client wrote it: the same in the port
        // test and in the session, whatever their sockets are called.
        const std::string control = later_link_control_path(command, at, end);
        later_control_paths.push_back(shared ? control : std::string());
        const std::string mark =
            tunnel.id.empty() || link != tunnel.links ? std::string() : " -oSetEnv=" + session_mark(tunnel);
        const size_t ssh_word = link_start(command, at);
        // The last link of a port test: its host runs nothing but "exit", and
        // only its forwarding matters. Its connection is made by itself
        // ("-N -f": no shell starts there), and the forwarding is then asked
        // for through it, as later tests of the launch do, so that the refusal
        // of a port taken there ends neither the test's connection nor
        // anything else (see also IGNORING_HANG_UPS).
        const std::string sharing =
            " -oControlMaster=auto -oControlPath=" + control + " -o" + SHARED_CONNECTION_WAITS;
        std::vector<std::string> rest;
        if (outlive_terminal && link == tunnel.links)
            for (size_t word = command.find_first_not_of(BLANKS, end); word != std::string::npos;
                 word = command.find_first_not_of(BLANKS, command.find_first_of(BLANKS, word)))
                rest.push_back(command.substr(word, command.find_first_of(BLANKS, word) - word));
        if (rest.size() == 2 && rest[1] == "exit" && !tunnel.port.empty() && ssh_word >= copied &&
            ssh_word + 3 <= last - 1) {
            const std::string user_words = command.substr(ssh_word + 3, last - 1 - (ssh_word + 3));
            const std::string script = "trap '' HUP; ssh" + user_words + mark + later_links_alive() +
                                       LATER_LINKS_SAY_WHEN_IN + sharing + " -N -f " + rest[0] +
                                       " && exec ssh -oControlPath=" + control +
                                       " -oLogLevel=ERROR -O forward -R " + tunnel.forward(link) + " " + rest[0];
            result += command.substr(copied, ssh_word - copied) + at_depth("sh -c " + quoted(script), link - 2);
            copied = command.size();
            break;
        }
        if (outlive_terminal && ssh_word >= copied) {
            result += command.substr(copied, ssh_word - copied) + at_depth(IGNORING_HANG_UPS, link - 2) + ' ';
            copied = ssh_word;
        }
        // Only the last host may refuse the tunnel port; a host before it that
        // refuses its socket ends its link there, and the test runs again.
        result += command.substr(copied, at - copied) +
                  (tunnel.port.empty() ? forward : tunnel.forward(link)) + mark + " -tt -oExitOnForwardFailure=" +
                  (link == tunnel.links ? forward_failure_ends_link : "yes") +
                  later_links_alive() + LATER_LINKS_SAY_WHEN_IN + (shared ? sharing : std::string());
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
// client that started the chain; the client asks the user. What ssh asks about
// is the user's configuration's business (OpenSSH asks about an unknown host
// key and refuses a changed one by default): we add nothing to it. One
// password try only: a wrong one ends the launch with a message instead of
// asking again and again.
static std::vector<std::string> ask_through_client(const std::string& host)
{
    setenv("SSH_ASKPASS", (own_directory() + "/rdc-askpass").c_str(), 1);
    setenv("SSH_ASKPASS_REQUIRE", "force", 1);
    setenv("RDC_QUESTION_HOST", host.c_str(), 1);
    return {"-o", "NumberOfPasswordPrompts=1"};
}

// What the names of our files for a chain forwarding `forward` begin with:
// the control directory and the launch, or the port ("DIR/P"); empty when
// there is none.
static std::string control_prefix(const std::string& forward)
{
    const std::string port = forward.substr(0, forward.find(':'));
    if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos)
        return std::string();
    const std::string dir = private_directory();
    // A shared connection that was killed left its socket behind.
    if (!dir.empty())
        clear_stale_control_sockets(dir);
    return dir.empty() ? std::string() : dir + "/" + (one_launch ? launch_key : port);
}

static std::vector<std::string> sharing_options(const std::string& prefix)
{
    // ssh names the socket after the connection (%C, 40 characters) and makes
    // it under a name 17 characters longer before moving it in place.
    const std::string path = prefix + "-%C";
    if (prefix.empty() || path.size() - 2 + 40 + 17 >= sizeof(sockaddr_un::sun_path))
        return {};
    return {"-o", "ControlMaster=auto", "-o", "ControlPath=" + path, "-o", SHARED_CONNECTION_WAITS};
}

// A terminal of our own for ssh's input: gives the side for ssh, or -1; `ours`
// keeps the other side open.
static int terminal_for_ssh(int* ours)
{
    *ours = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (*ours < 0 || grantpt(*ours) != 0 || unlockpt(*ours) != 0)
        return -1;
    const char* name = ptsname(*ours);
    return name ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
}

// Passes what the client writes to us into ssh's terminal, and drops what the
// terminal itself sends back (its echo, before ssh turns that off). Runs until
// our input ends; the terminal stays open for ssh.
static void pass_input_to(int terminal)
{
    pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {terminal, POLLIN, 0}};
    char buffer[4096];
    for (;;) {
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (watched[1].revents & POLLIN) {
            if (read(terminal, buffer, sizeof buffer) < 0 && errno != EINTR && errno != EAGAIN)
                watched[1].fd = -1;
        } else if (watched[1].revents & (POLLHUP | POLLERR)) {
            watched[1].fd = -1;
        }
        if (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            write_all(terminal, buffer, size_t(n));
        }
    }
    // Answers are secrets.
    std::fill(buffer, buffer + sizeof buffer, '\0');
}

// Where a port test notes that a hop could not make its control socket (a home
// directory that cannot be written, or whose path leaves no room for the
// socket's name), so that neither the test run again nor the session that
// follows on that port shares the later links; empty when there is no such
// place. The session removes the note.
static std::string later_links_alone_note(const std::string& prefix)
{
    return prefix.empty() ? std::string() : prefix + "-later-links-alone";
}

// What ssh prints when it cannot make its control socket, and then gives up.
static const char NO_CONTROL_SOCKET[] = "unix_listener: ";
static std::atomic<bool> no_control_socket{false};
static std::atomic<bool> output_done{true};

static const char* const LOGGED_IN_LINES[] = {"Authenticated to ",
                                              "debug1: mux_client_request_session: master session id: "};
// What ssh says at the end of a link, "... closed.".
static const char* const ENDS_OF_LINKS[] = {"Connection to ", "Shared connection to "};
// (A port test's last link asks its own connection for the port: the
// connection says the refusal too, and the client's line says it all.)
static const char* const OURS_ALONE[] = {"debug1: ",
                                         "OpenSSH_",
                                         "Transferred: sent ",
                                         "Bytes per second: sent ",
                                         "mux_confirm_remote_forward: ",
                                         "muxclient: master forward request failed"};

// Tells the client that every link has logged in, and waits (a while) until it
// has taken note.
static void tell_client_logged_in()
{
    const int fd = connect_to_client();
    if (fd < 0)
        return;
    const char notice[] = RDC_LOGGED_IN_NOTICE;
    if (write_all(fd, notice, sizeof notice) && write_all(fd, "", 1)) {
        pollfd answer = {fd, POLLIN, 0};
        char byte;
        while (poll(&answer, 1, 5000) > 0 && read(fd, &byte, 1) > 0) {
        }
    }
    close(fd);
}

// Takes what ssh printed from its pipe to our output. Where both are pipes
// (as a rule), the text is looked at in a copy (tee) and what passes is moved
// on without being copied again (splice); else it is read and written.
class output_mover_t
{
public:
    explicit output_mover_t(int from) : _from(from)
    {
        _moving = pipe2(_copy, O_CLOEXEC) == 0;
        if (_moving)
            fcntl(_copy[0], F_SETPIPE_SZ, 256 * 1024);
    }
    ~output_mover_t()
    {
        for (int fd : _copy)
            if (fd >= 0)
                close(fd);
    }

    // The next piece of output into `buffer`: its size, 0 at the end.
    ssize_t take(char* buffer, size_t size)
    {
        _in_pipe = false;
        while (_moving) {
            const ssize_t n = tee(_from, _copy[1], size, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                _moving = n == 0;
                if (_moving)
                    return 0;
                break;
            }
            for (size_t got = 0; got < size_t(n);) {
                const ssize_t r = read(_copy[0], buffer + got, size_t(n) - got);
                if (r > 0)
                    got += size_t(r);
                else if (r == 0 || errno != EINTR)
                    return -1;
            }
            // The piece is still in ssh's pipe, to be moved on or drained.
            _in_pipe = true;
            return n;
        }
        for (;;) {
            const ssize_t n = read(_from, buffer, size);
            if (n >= 0 || errno != EINTR)
                return n;
        }
    }

    // The next `size` bytes of the piece, at `data`, go on to our output.
    void pass_on(const char* data, size_t size)
    {
        while (_in_pipe && _moving && size > 0) {
            const ssize_t n = splice(_from, nullptr, STDOUT_FILENO, nullptr, size, SPLICE_F_MOVE);
            if (n > 0) {
                data += n;
                size -= size_t(n);
            } else if (n == 0 || errno != EINTR) {
                // Not to be spliced into (a terminal, say), or read no more:
                // from the next piece on, read and written.
                _moving = false;
            }
        }
        skip(size);
        write_all(STDOUT_FILENO, data, size);
    }

    // The next `size` bytes of the piece do not go on from here.
    void skip(size_t size)
    {
        char drain[4096];
        while (_in_pipe && size > 0) {
            const ssize_t n = read(_from, drain, std::min(size, sizeof drain));
            if (n > 0)
                size -= size_t(n);
            else if (n == 0 || errno != EINTR)
                break;
        }
    }

private:
    int _from;
    int _copy[2] = {-1, -1};
    // Pieces are looked at in a copy and moved on.
    bool _moving = false;
    // The piece looked at is still in the pipe.
    bool _in_pipe = false;
};

// What passes from the chain's output to ours: everything but ssh's lines for
// us (see LATER_LINKS_SAY_WHEN_IN). What passes goes on in as few writes as
// the lines left out allow: one a read, as a rule.
class output_filter_t
{
public:
    // `shared`: the later links share their connections. Then each says the
    // second of LOGGED_IN_LINES once, a new connection too (ssh hands it to a
    // shared connection of its own making), and that is what counts.
    output_filter_t(size_t later_links, bool shared) : _waiting_for(later_links), _shared(shared) {}

    void pass(const char* data, size_t size, output_mover_t& out)
    {
        const char* const end = data + size;
        // Where the text that passes untouched begins, up to what is looked at.
        const char* run = data;
        while (data < end) {
            const char* newline = static_cast<const char*>(memchr(data, '\n', size_t(end - data)));
            const char* stop = newline ? newline + 1 : end;
            if (!_passing && _held.empty() && newline) {
                // A whole line: left out when it is ours. What came before
                // goes first while a login line may still tell the client.
                if (_waiting_for > 0) {
                    out.pass_on(run, size_t(data - run));
                    run = data;
                }
                if (ours(data, size_t(stop - data), true)) {
                    out.pass_on(run, size_t(data - run));
                    out.skip(size_t(stop - data));
                    run = stop;
                }
            } else if (!_passing) {
                out.pass_on(run, size_t(data - run));
                out.skip(size_t(stop - data));
                run = stop;
                _held.append(data, size_t(stop - data));
                if (newline) {
                    if (!ours(_held.data(), _held.size(), true))
                        write_all(STDOUT_FILENO, _held.data(), _held.size());
                    _held.clear();
                } else if (!ours(_held.data(), _held.size(), false)) {
                    // Not ours, whatever follows: out with it now (a question
                    // waits on this line for its answer).
                    write_all(STDOUT_FILENO, _held.data(), _held.size());
                    _held.clear();
                    _passing = true;
                }
            }
            if (newline)
                _passing = false;
            data = stop;
        }
        out.pass_on(run, size_t(end - run));
    }

    void finish()
    {
        if (!_held.empty() && !ours(_held.data(), _held.size(), true))
            write_all(STDOUT_FILENO, _held.data(), _held.size());
        _held.clear();
    }

private:
    // Whether `line` is (or, not yet `complete`, may still turn out to be) one
    // of ssh's lines for us; a complete login line is counted.
    bool ours(const char* line, size_t size, bool complete)
    {
        while (size > 0 && (line[size - 1] == '\r' || line[size - 1] == '\n'))
            --size;
        auto begins_with = [&](const char* start) {
            const size_t length = strlen(start);
            const size_t n = std::min(size, length);
            return memcmp(line, start, n) == 0 && (!complete || size >= length);
        };
        if (size == 0)
            return !complete;
        // Most lines are the product's: none of ours begins as they do.
        static const std::array<bool, 256> first_letters = [] {
            std::array<bool, 256> letters{};
            for (const char* start : LOGGED_IN_LINES)
                letters[static_cast<unsigned char>(start[0])] = true;
            for (const char* start : OURS_ALONE)
                letters[static_cast<unsigned char>(start[0])] = true;
            for (const char* start : ENDS_OF_LINKS)
                letters[static_cast<unsigned char>(start[0])] = true;
            return letters;
        }();
        if (!first_letters[static_cast<unsigned char>(line[0])])
            return false;
        if (_waiting_for > 0) {
            for (const char* login : LOGGED_IN_LINES) {
                if (!begins_with(login))
                    continue;
                const bool counts = (login == LOGGED_IN_LINES[1]) == _shared;
                if (complete && counts && --_waiting_for == 0)
                    tell_client_logged_in();
                return true;
            }
        }
        for (const char* start : OURS_ALONE)
            if (begins_with(start))
                return true;
        // What ssh says at the end of a link; -v said it even where the
        // user's configuration keeps ssh quieter.
        static const char closed[] = " closed.";
        const size_t closed_size = sizeof closed - 1;
        for (const char* start : ENDS_OF_LINKS)
            if (begins_with(start) &&
                (!complete || (size > closed_size && memcmp(line + size - closed_size, closed, closed_size) == 0)))
                return true;
        return false;
    }

    size_t _waiting_for;
    bool _shared;
    std::string _held;
    bool _passing = false;
};

static size_t later_link_count = 0;
static bool later_links_shared = false;

// Passes ssh's output on as it comes (see output_filter_t), looking out for
// SOCKET_REFUSED (which the later links say on their terminals) and, where
// asked, NO_CONTROL_SOCKET, in each piece and across the border with the one
// before.
static void pass_output(int from, bool watch_for_control_socket)
{
    output_filter_t filter(later_link_count, later_links_shared);
    output_mover_t out(from);
    const size_t longest = std::max(std::string(SOCKET_REFUSED).size() + run_id.size() + 8,
                                    std::string(PORT_REFUSED).size());
    const std::boyer_moore_horspool_searcher<const char*> no_socket(NO_CONTROL_SOCKET,
                                                                    NO_CONTROL_SOCKET + strlen(NO_CONTROL_SOCKET));
    auto look_in = [&](const char* text, size_t size) {
        if (watch_for_control_socket && std::search(text, text + size, no_socket) != text + size)
            no_control_socket = true;
        look_for_refused_socket(text, size);
    };
    std::string carried;
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        const ssize_t n = out.take(buffer.data(), buffer.size());
        if (n <= 0)
            break;
        const size_t size = size_t(n);
        filter.pass(buffer.data(), size, out);
        const std::string border = carried + std::string(buffer.data(), std::min(size, longest));
        look_in(border.data(), border.size());
        look_in(buffer.data(), size);
        carried = size >= longest ? std::string(buffer.data() + size - longest, longest)
                                  : border.substr(border.size() > longest ? border.size() - longest : 0);
    }
    filter.finish();
    close(from);
    output_done = true;
}

// Runs ssh with `command` and nothing of ours open; true when it succeeded.
// Given up after `seconds` (0: no limit).
static bool run_quietly(const std::string& ssh, const std::vector<std::string>& command, unsigned seconds = 0)
{
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGPIPE, SIG_DFL);
        const int null = open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd)
            dup2(null, fd);
        if (seconds > 0)
            alarm(seconds);
        exec_program(ssh, command);
        _exit(255);
    }
    int status = 0;
    if (pid < 0)
        return false;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The notes a port test leaves for the session on the same port, beside the
// shared connection's socket ("DIR/P-..."), which the session removes:
// - the name of the test's sockets ("-sockets");
// - which links a host made listen on TCP port P ("-tcp-links"; see
//   SOCKET_REFUSED).
static std::string read_note(const std::string& path)
{
    std::string text;
    const int fd = path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[256];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    close(fd);
    return text;
}

static void write_note(const std::string& path, const std::string& text)
{
    const int fd = path.empty() ? -1 : open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    write_all(fd, text.data(), text.size());
    close(fd);
}

// What removes the sockets of runs `ids` from the hosts from `link` on (sshd
// leaves them behind), through the shared connections, and ends the later
// links' shared connections when `end_shared`; run on host `link`.
static std::string removal_on_host(size_t link, const tunnel_t& tunnel, const std::vector<std::string>& ids,
                                   const std::vector<std::string>& hosts, bool end_shared, bool end_product)
{
    // What a run that could not clean up left on a host (its connection to
    // the host was lost, say): the user's sockets of ours that nothing listens
    // on any more, where the host tells (Linux). In sh, whatever the user's
    // login shell is.
    const std::string sweep = "sh -c " + quoted("for s in /tmp/.rdc-*; do if [ -S \"$s\" ] && [ -O \"$s\" ] && "
                                                "[ -r /proc/net/unix ]; then grep -q \" $s\\$\" /proc/net/unix || "
                                                "rm -f \"$s\"; fi; done");
    // On the last host: whatever the product left there (a desktop server that
    // takes the hang-up for a reset, say) ends with the session.
    // (This command itself carries the mark too: a shared connection gives
    // every session over it what it was made with.)
    if (link >= tunnel.links)
        return end_product ? sweep + " ; sh -c " +
                                 quoted(std::string("for p in /proc/[0-9]*; do q=${p#/proc/}; if [ \"$q\" != $$ ] && "
                                                    "[ \"$q\" != $PPID ] && [ -O \"$p\" ] && grep -qa ") +
                                        session_mark(tunnel) +
                                        " \"$p/environ\" 2>/dev/null; then kill -TERM \"$q\"; fi; done")
                           : sweep;
    std::string command = "rm -f";
    for (const std::string& id : ids) {
        tunnel_t other = tunnel;
        other.id = id;
        command += " " + other.socket(link);
    }
    command += " ; " + sweep;
    const size_t next = link + 1;
    if (next > tunnel.links || next >= later_control_paths.size() || later_control_paths[next].empty() ||
        next - 2 >= hosts.size())
        return command;
    const std::string through = " -oControlPath=" + later_control_paths[next] +
                                " -oControlMaster=no -oBatchMode=yes -oLogLevel=QUIET -oConnectTimeout=5 ";
    const std::string host = quoted(hosts[next - 2]);
    if (next < tunnel.links || end_product)
        command += " ; ssh" + through + host + " " +
                   quoted(removal_on_host(next, tunnel, ids, hosts, end_shared, end_product));
    if (end_shared)
        command += " ; ssh" + through + "-O exit " + host;
    return command;
}

// Starts ssh with `command` on the given standard streams (`input` -1: ours);
// gives its pid, or -1. Whoever ends us ends ssh as well, even with SIGKILL.
static pid_t start_ssh(const std::string& ssh, const std::vector<std::string>& command, int input, int output,
                       int messages)
{
    child_setup_t setup;
    setup.input = input;
    setup.output = output;
    setup.errors = messages;
    setup.exec_failed_status = SSH_FAILED;
    return start_child(ssh, command, setup);
}

// Runs `command` with its output (both streams) in `said`; gives its exit
// status, or -1. Given up after a while.
static int run_capturing(const std::string& ssh, const std::vector<std::string>& command, std::string* said)
{
    const std::string program = command.at(0) == "sh" ? "/bin/sh" : ssh;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGPIPE, SIG_DFL);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        alarm(20);
        exec_program(program, command);
        _exit(255);
    }
    close(fds[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        said->append(buffer, size_t(n));
    }
    close(fds[0]);
    int status = 0;
    if (pid < 0)
        return -1;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What runs `command` on the last host through the shared connections, run on
// host `link`; "false" where a link has none.
static std::string on_last_host(size_t link, const tunnel_t& tunnel, const std::vector<std::string>& hosts,
                                const std::string& command)
{
    if (link >= tunnel.links)
        return command;
    const size_t next = link + 1;
    if (next >= later_control_paths.size() || later_control_paths[next].empty() || next - 2 >= hosts.size())
        return "false";
    return "ssh -oControlPath=" + later_control_paths[next] +
           " -oControlMaster=no -oBatchMode=yes -oLogLevel=QUIET -T " + quoted(hosts[next - 2]) + " " +
           quoted(on_last_host(next, tunnel, hosts, command));
}

// What tells whether anything listens on TCP port `port` on a host: "in use",
// "free", or nothing where the host does not say (no /proc/net/tcp). In sh.
static std::string port_listened_on(const std::string& port)
{
    char hex[8];
    snprintf(hex, sizeof hex, "%04X", unsigned(atoi(port.c_str())) & 0xffffu);
    return "sh -c " + quoted(std::string("if [ -r /proc/net/tcp ]; then if cat /proc/net/tcp /proc/net/tcp6 2>/dev/null "
                                         "| grep -q ':") +
                             hex + " [0-9A-F]*:0000 0A '; then echo in use; else echo free; fi; fi");
}

// What asks every link's shared connection for the link's forwarding (those it
// has already, it keeps), run on host `link`, or here for link 0.
static std::string forwards_from_host(size_t link, const tunnel_t& tunnel, const std::vector<std::string>& hosts)
{
    const size_t next = link + 1;
    if (next >= later_control_paths.size() || later_control_paths[next].empty() || next - 2 >= hosts.size())
        return "false";
    const std::string through = "-oControlPath=" + later_control_paths[next];
    const std::string host = quoted(hosts[next - 2]);
    std::string command = "ssh " + through + " -oLogLevel=ERROR -O forward -R " + tunnel.forward(next) + " " + host;
    if (next < tunnel.links)
        command += " && ssh " + through + " -oControlMaster=no -oBatchMode=yes -oLogLevel=QUIET -T " + host + " " +
                   quoted(forwards_from_host(next, tunnel, hosts));
    return command;
}

template <typename through_first_t>
static std::vector<std::string> forwards_through_connections(const std::string& ssh, const tunnel_t& tunnel,
                                                            const std::vector<std::string>& hosts,
                                                            const through_first_t& through_first)
{
    // Here: the first link's, then, on the first host, the later ones'. In sh.
    std::vector<std::string> first = through_first({"-o", "LogLevel=ERROR", "-O", "forward", "-R", tunnel.forward(1)});
    if (tunnel.links == 1)
        return first;
    first[0] = ssh;
    std::string line;
    for (const std::string& word : first)
        line += (line.empty() ? "" : " ") + quoted(word);
    std::vector<std::string> later = through_first({"-o", "ControlMaster=no", "-o", "LogLevel=QUIET", "-T"});
    later[0] = ssh;
    std::string rest;
    for (const std::string& word : later)
        rest += " " + quoted(word);
    return {"sh", "-c", line + " &&" + rest + " " + quoted(forwards_from_host(1, tunnel, hosts))};
}

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);

    // From the start: a session ended at once still ends the shared connection.
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction action = {};
        action.sa_handler = forward_signal;
        sigemptyset(&action.sa_mask);
        sigaction(signal_number, &action, nullptr);
    }

    // Whoever reads our output may be gone (the client ends a session by
    // killing cmd.exe): we still clean up after ourselves.
    signal(SIGPIPE, SIG_IGN);

    const std::string ssh = find_program("ssh");
    if (ssh.empty()) {
        fprintf(stdout, "The OpenSSH client \"ssh\" is not installed on this computer (Debian and Ubuntu: package "
                        "openssh-client).\n");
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
    const std::string whole_command = joined(remote_command);
    find_launch_key(forward);
    const std::string prefix = control_prefix(forward);
    const std::string alone_note = later_links_alone_note(prefix);
    bool later_shared = !alone_note.empty() && access(alone_note.c_str(), F_OK) != 0;
    const std::vector<std::string> hosts = later_hosts(remote_command, forward);

    // The port test: the last host only runs "exit".
    const size_t last_word = whole_command.find_last_of(BLANKS);
    const bool port_test =
        whole_command.substr(last_word == std::string::npos ? 0 : last_word + 1) == "exit";

    if (port_test && one_launch)
        forward_failure_ends_link = "no";

    // The tunnel, private where the hosts allow it; where the client's chain
    // is not the client's ("-R P:localhost:P" on every link), it is left alone.
    tunnel_t tunnel;
    bool tested_before = false;
    const std::string port = forward.substr(0, forward.find(':'));
    size_t forward_arg = 0;
    for (size_t i = 0; i + 1 < host_index; ++i)
        if (args[i] == "-R" && args[i + 1] == forward)
            forward_arg = i + 1;
    if (!port.empty() && forward == port + ":localhost:" + port && forward_arg > 0 && !prefix.empty()) {
        tunnel.port = port;
        tunnel.viewer = viewer_socket_path(port);
        // The session uses the sockets of the test before it on this port:
        // the shared connections keep the test's forwards, and take the
        // session's identical ones as theirs.
        // So do the tests of one launch, one after the other.
        const std::string tested = read_note(prefix + "-sockets");
        tested_before = tested.size() == 16 && tested.find_first_not_of("0123456789abcdef") == std::string::npos;
        tunnel.id = (!port_test || one_launch) && tested_before ? tested : random_id();
        write_note(prefix + "-sockets", tunnel.id);
        tunnel.links = 1 + hosts.size();
        tunnel.tcp.assign(tunnel.links + 1, false);
        // A test finds out for itself, but for the tests before it in its launch.
        if (port_test && !one_launch)
            unlink((prefix + "-tcp-links").c_str());
        const std::string tcp_links = read_note(prefix + "-tcp-links");
        for (const char* at = tcp_links.c_str(); *at;) {
            char* end = nullptr;
            const unsigned long link = strtoul(at, &end, 10);
            if (end == at)
                break;
            if (link < tunnel.tcp.size())
                tunnel.tcp[link] = true;
            at = end;
        }
    }
    run_id = tunnel.id;
    later_link_count = hosts.size();
    // What names a link's host in what we say: its place in the chain and its name.
    auto hop_name = [&](size_t link) {
        return "hop " + std::to_string(link) + " (" + (link <= 1 ? host : hosts[link - 2]) + ")";
    };
    auto say_tcp_links = [&] {
        for (size_t link = 1; link < tunnel.links; ++link)
            if (tunnel.tcp[link])
                fprintf(stdout,
                        "Note: %s does not forward private sockets, so the tunnel listens on its TCP port %s, "
                        "which other users of that host can reach while the session runs.\n",
                        hop_name(link).c_str(), tunnel.port.c_str());
        fflush(stdout);
    };
    auto rewrite = [&] {
        if (!tunnel.port.empty())
            args[forward_arg] = tunnel.forward(1);
        if (!remote_command.empty()) {
            args.resize(host_index + 1);
            args.push_back(like_the_first_link(whole_command, forward, later_shared, tunnel, port_test && later_shared));
        }
    };
    rewrite();

    // ssh -O OPERATION for the shared connection, named as our own ssh names it.
    const std::vector<std::string> sharing = sharing_options(prefix);
    auto control = [&](const char* operation) {
        std::vector<std::string> line{"ssh"};
        line.insert(line.end(), sharing.begin(), sharing.end());
        line.insert(line.end(), {"-o", "BatchMode=yes", "-O", operation});
        line.insert(line.end(), args.begin(), args.begin() + long(std::min(host_index + 1, args.size())));
        return line;
    };
    // ssh through the shared connection to the first host, with `options`,
    // without the first link's forwarding.
    // Our arguments up to the first host, without the first link's forwarding.
    auto first_host_words = [&](std::vector<std::string>* line) {
        for (size_t i = 0; i <= host_index && i < args.size(); ++i) {
            if (args[i] == "-R" && i + 1 < host_index) {
                ++i;
                continue;
            }
            line->push_back(args[i]);
        }
    };
    auto through_first = [&](const std::vector<std::string>& options) {
        std::vector<std::string> line{"ssh"};
        line.insert(line.end(), options.begin(), options.end());
        line.insert(line.end(), sharing.begin(), sharing.end());
        line.insert(line.end(), {"-o", "BatchMode=yes"});
        first_host_words(&line);
        return line;
    };
    // A connection that is shared already logged in to the first host; ssh
    // then does not run its LocalCommand.
    bool took_over = !sharing.empty() && run_quietly(ssh, control("check"));
    if (took_over)
        logged_in = 1;
    if (ended_by_signal) {
        if (!sharing.empty())
            run_quietly(ssh, control("exit"));
        return 128 + ended_by_signal;
    }

    const std::string report_login = "kill -USR1 " + std::to_string(getpid());
    struct sigaction login_action = {};
    login_action.sa_handler = note_login;
    sigemptyset(&login_action.sa_mask);
    sigaction(SIGUSR1, &login_action, nullptr);
    const std::vector<std::string> questions = ask_through_client(host);
    const std::vector<std::string> alive = keep_link_alive();
    int terminal = -1;
    const int ssh_input = sharing.empty() ? -1 : terminal_for_ssh(&terminal);
    if (ssh_input >= 0)
        std::thread(pass_input_to, terminal).detach();

    // The first test of a launch makes the shared connection to the first host
    // by itself, before anything is forwarded: a host that refuses a tunnel
    // port ends only the test, not the connection, which the launch's next
    // test then takes over (ssh ends a connection whose own forwarding failed).
    int wait_status = 0;
    bool connection_failed = false;
    if (port_test && one_launch && !took_over && !sharing.empty()) {
        std::vector<std::string> master{"ssh", "-f", "-N", "-o", "ControlMaster=yes", "-o", "LogLevel=INFO",
                                        "-o", "PermitLocalCommand=yes", "-o", "LocalCommand=" + report_login};
        master.insert(master.end(), questions.begin(), questions.end());
        master.insert(master.end(), alive.begin(), alive.end());
        master.insert(master.end(), sharing.begin(), sharing.end());
        if (!tunnel.id.empty() && tunnel.links == 1)
            master.insert(master.end(), {"-o", "SetEnv=" + session_mark(tunnel)});
        first_host_words(&master);
        if (pipe2(ssh_messages, O_CLOEXEC) != 0) {
            perror("Could not start ssh");
            return 255;
        }
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        ssh_pid = start_ssh(ssh, master, ssh_input >= 0 ? ssh_input : null, null, ssh_messages[1]);
        if (null >= 0)
            close(null);
        close(ssh_messages[1]);
        if (ssh_pid > 0) {
            messages_done = false;
            std::thread(pass_ssh_messages, ssh_messages[0]).detach();
            if (ended_by_signal)
                kill(ssh_pid, SIGTERM);
            while (waitpid(ssh_pid, &wait_status, 0) < 0) {
            }
            ssh_pid = 0;
            for (int i = 0; i < 50 && !messages_done; ++i)
                usleep(10000);
        } else {
            close(ssh_messages[0]);
        }
        took_over = WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0 && !ended_by_signal;
        connection_failed = !took_over;
    }
    std::vector<std::string> command{"ssh",
                                     "-tt",
                                     "-o", "LogLevel=INFO",
                                     "-o", "ExitOnForwardFailure=yes",
                                     // What the client passes on is an answer, never an escape.
                                     "-o", "EscapeChar=none",
                                     "-o", "PermitLocalCommand=yes",
                                     "-o", "LocalCommand=" + report_login};
    command.insert(command.end(), questions.begin(), questions.end());
    command.insert(command.end(), alive.begin(), alive.end());
    command.insert(command.end(), sharing.begin(), sharing.end());
    if (!tunnel.id.empty() && tunnel.links == 1)
        command.insert(command.end(), {"-o", "SetEnv=" + session_mark(tunnel)});
    const size_t args_start = command.size();
    command.insert(command.end(), args.begin(), args.end());
    if (!port_test)
        say_tcp_links();

    // A later test of a launch: the connections of the launch's first test
    // hold the tunnel but for the last host's port; only that is asked for,
    // through them (a new forwarding through a shared connection that the host
    // refuses would make ssh log in once more). So is a first test whose first
    // host is the last: its connection is made above, and the forwarding is
    // all there is to test (no shell need start there for it).
    bool tested_through_connections = false;
    // A port the launch has already seen refused: the shared connection that
    // made the first request keeps it among its forwardings, refused or not,
    // and would take a second request for it as granted.
    const std::string refused_note = prefix.empty() ? std::string() : prefix + "-refused";
    const std::string refused_before = read_note(refused_note);
    if (port_test && one_launch && took_over && tested_before && !tunnel.port.empty() &&
        (" " + refused_before).find(" " + tunnel.port + " ") != std::string::npos) {
        tested_through_connections = true;
        port_refused = true;
        wait_status = SSH_FAILED << 8;
        fprintf(stdout, "Warning: %s%s\n", PORT_REFUSED, tunnel.port.c_str());
        fflush(stdout);
    }
    if (port_test && one_launch && took_over && (tested_before || tunnel.links == 1) && !tunnel.port.empty() &&
        !connection_failed && !tested_through_connections && (tunnel.links == 1 || later_shared)) {
        std::string said;
        const int result = run_capturing(ssh, forwards_through_connections(ssh, tunnel, hosts, through_first), &said);
        if (result == 0 || said.find(PORT_REFUSED) != std::string::npos) {
            tested_through_connections = true;
            port_refused = result != 0;
            wait_status = (result == 0 ? 0 : SSH_FAILED) << 8;
            // What ssh said about the refusal, for the port search to read.
            std::string line;
            for (size_t at = 0; at < said.size(); at = said.find('\n', at) + 1) {
                line = said.substr(at, said.find('\n', at) - at);
                if (line.find(PORT_REFUSED) != std::string::npos)
                    fprintf(stdout, "%s\n", line.c_str());
                if (said.find('\n', at) == std::string::npos)
                    break;
            }
            fflush(stdout);
        }
    }

    for (; !connection_failed && !tested_through_connections;) {
        // A port test that shares the later links watches for a hop that cannot.
        const bool watch_for_control_socket = port_test && later_shared;
        int output[2] = {-1, -1};
        if (pipe2(ssh_messages, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
            perror("Could not start ssh");
            return 255;
        }
        // A chatty session's output is passed on in large pieces (where the system allows).
        fcntl(output[0], F_SETPIPE_SZ, 256 * 1024);
        ssh_pid = start_ssh(ssh, command, ssh_input, output[1], ssh_messages[1]);
        if (ssh_pid < 0) {
            perror("Could not start ssh");
            return 255;
        }
        if (ended_by_signal)
            kill(ssh_pid, SIGTERM);

        close(ssh_messages[1]);
        close(output[1]);
        messages_done = false;
        output_done = false;
        no_control_socket = false;
        refused_link = 0;
        port_refused = false;
        later_links_shared = later_shared;
        std::thread(pass_ssh_messages, ssh_messages[0]).detach();
        std::thread(pass_output, output[0], watch_for_control_socket).detach();

        while (waitpid(ssh_pid, &wait_status, 0) < 0) {
        }
        ssh_pid = 0;
        // What ssh said last may still be on its way (a proxy command can hold
        // the pipe open a moment longer).
        for (int i = 0; i < 50 && !(messages_done && output_done); ++i)
            usleep(10000);
        const bool failed = WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == SSH_FAILED;
        const int refused = refused_link;
        if (ended_by_signal || (!failed && refused == 0))
            break;
        if (refused > 0 && size_t(refused) < tunnel.links && !tunnel.tcp[size_t(refused)]) {
            // A host that does not forward sockets: that link listens on TCP
            // port P instead, for this run and the session on this port.
            tunnel.tcp[size_t(refused)] = true;
            std::string links;
            for (size_t link = 1; link < tunnel.links; ++link)
                if (tunnel.tcp[link])
                    links += std::to_string(link) + " ";
            write_note(prefix + "-tcp-links", links);
            if (!port_test)
                say_tcp_links();
        } else if (watch_for_control_socket && no_control_socket) {
            // A hop could not make the control socket for its link, and ssh gave
            // up there: once more, with nothing shared beyond the first host.
            write_note(alone_note, std::string());
            later_shared = false;
        } else {
            break;
        }
        rewrite();
        command.resize(args_start);
        command.insert(command.end(), args.begin(), args.end());
    }
    if (ssh_input >= 0)
        close(ssh_input);
    // Only a test that passed leaves the connection for the session to come.
    const bool passed = WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0 && !ended_by_signal && !port_refused;
    // The shared connection's own messages go nowhere we can read; that it is
    // gone says enough: the link to the first host ended under the session.
    const bool shared_lost = took_over && !ended_by_signal && WIFEXITED(wait_status) &&
                             WEXITSTATUS(wait_status) == SSH_FAILED && !run_quietly(ssh, control("check"));
    // The sockets sshd made on the hosts stay behind it: the session (or a
    // test that failed) removes them and ends the shared connections; a test
    // that passed leaves all that to the session. A test of a launch that
    // failed leaves the connections to the launch's next test: each host logs
    // in once per launch, however many ports it tries (and a launch that gives
    // up leaves them to end by themselves a few seconds later).
    // Ended by the client, or the launch's last try: the launch is over.
    const char* last_try = getenv(RDC_LAST_TRY_VARIABLE);
    // A test that failed for another reason than the port ends the launch too.
    const bool launch_goes_on = port_test && one_launch && port_refused && !ended_by_signal &&
                                !(last_try && std::string(last_try) == "1");
    // The launch gives up on the port: whether the last host refused it because
    // the port is taken there, or because its ssh server forwards nothing, ssh
    // does not say; the host does.
    if (port_test && port_refused && !launch_goes_on && !ended_by_signal && !tunnel.port.empty() && !sharing.empty() &&
        std::count(tunnel.tcp.begin(), tunnel.tcp.end(), true) == 0 && run_quietly(ssh, control("check"))) {
        std::vector<std::string> line = through_first({"-o", "ControlMaster=no", "-o", "LogLevel=QUIET", "-T"});
        line.push_back(on_last_host(1, tunnel, hosts, port_listened_on(tunnel.port)));
        std::string said;
        run_capturing(ssh, line, &said);
        char place[1024];
        snprintf(place, sizeof place, RDC_FINAL_HOST_PLACE, hosts.empty() ? host.c_str() : hosts.back().c_str());
        if (said == "in use\n")
            fprintf(stdout, RDC_PORT_IN_USE "\n", tunnel.port.c_str(), place);
        else if (said == "free\n")
            fprintf(stdout, RDC_PORT_NOT_IN_USE "\n", tunnel.port.c_str(), place);
        fflush(stdout);
    }
    if (launch_goes_on && !tunnel.port.empty() && !refused_note.empty())
        write_note(refused_note, refused_before + tunnel.port + " ");
    if (!(port_test && passed)) {
        if (!sharing.empty() && !launch_goes_on) {
            std::vector<std::string> line = through_first({"-o", "ControlMaster=no", "-o", "LogLevel=QUIET", "-T"});
            std::vector<std::string> ids;
            if (!tunnel.id.empty())
                ids.push_back(tunnel.id);
            line.push_back(removal_on_host(1, tunnel, ids, hosts, later_shared, !port_test));
            // Only through the shared connection: never a new login for this.
            if ((!ids.empty() || later_shared || !port_test) && run_quietly(ssh, control("check")))
                run_quietly(ssh, line, 10);
            run_quietly(ssh, control("exit"));
        }
        if (!prefix.empty() && !launch_goes_on) {
            unlink((prefix + "-sockets").c_str());
            unlink((prefix + "-tcp-links").c_str());
            unlink(refused_note.c_str());
        }
    }
    if (!alone_note.empty() && !(port_test && passed) && !launch_goes_on)
        unlink(alone_note.c_str());
    if (!WIFEXITED(wait_status))
        return 128 + WTERMSIG(wait_status);
    // A test whose last link went on without its forwarding failed all the same.
    const int status = port_test && port_refused ? SSH_FAILED : WEXITSTATUS(wait_status);

    // Ended on purpose (the session is over): ssh's 255 then says nothing about the hosts.
    if (ended_by_signal)
        return 128 + ended_by_signal;
    if (status == SSH_FAILED && !port_refused) {
        // Where the chain stopped, in the client's words (see chain_words.h):
        // what went wrong at the first host, or that it went wrong beyond it.
        std::string lost;
        {
            const std::lock_guard<std::mutex> lock(lost_host_mutex);
            lost = lost_host;
        }
        char first[1024];
        if (hosts.empty())
            snprintf(first, sizeof first, RDC_FINAL_HOST_PLACE, host.c_str());
        else
            snprintf(first, sizeof first, RDC_HOP_PLACE, 1, host.c_str());
        if (!lost.empty())
            fprintf(stdout, RDC_CONNECTION_LOST "%s: it stopped answering.\n", first);
        else if (shared_lost)
            fprintf(stdout, RDC_CONNECTION_LOST "%s.\n", first);
        else if (!logged_in)
            fprintf(stdout, RDC_CANNOT_CONNECT "%s.\n", first);
        else if (!hosts.empty())
            fprintf(stdout, RDC_NO_FURTHER "%s.\n", first);
        fflush(stdout);
    }
    return status;
}
