/*
 * Locates programs beside this executable or on PATH, runs them by replacing the process or as a
 * child, and manages Unix sockets in a per-user private directory. start_child ties the child to
 * the parent's lifetime on Linux and sets its standard streams before exec_program.
 * private_directory supplies the base for viewer_socket_path, and a directory to sweep with
 * clear_stale_control_sockets. clear_stale_socket decides a socket is stale only when a connect
 * attempt to it fails.
 */
#include "stand_ins/exec_util.h"

#include "common/chain_words.h"

#include <cerrno>
#include <dirent.h>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <strings.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

std::string own_directory()
{
#ifdef __linux__
    char buffer[PATH_MAX];
    // readlink writes no terminating null, so the string is built from the returned count n.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0)
        return ".";
    std::string path(buffer, size_t(n));
    // For example "/opt/rdc/bin/plinkw" gives "/opt/rdc/bin".
    return path.substr(0, path.rfind('/'));
#else
    return ".";
#endif
}

static bool is_executable_file(const std::string& path)
{
    struct stat info;
    // access alone would accept a searchable directory; S_ISREG limits matches to regular files.
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

static bool same_file(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    // Matching device and inode recognises one file reached through a symlink or a differently
    // spelled path.
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string find_program(const std::string& name, const std::string& skip)
{
    // A name containing '/' is checked as given and never searched for.
    if (name.find('/') != std::string::npos)
        return is_executable_file(name) ? name : std::string();

    // The program's own directory comes before every PATH entry.
    std::vector<std::string> dirs{own_directory()};
    const char* path = getenv("PATH");
    std::string rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // Using "<=" lets a trailing ':' yield a last empty entry; empty entries mean the current
    // directory, so "/usr/bin::/bin" gives "/usr/bin", ".", "/bin".
    while (start <= rest.size()) {
        const size_t end = rest.find(':', start);
        const std::string dir = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        dirs.push_back(dir.empty() ? "." : dir);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    for (const std::string& dir : dirs) {
        const std::string candidate = dir + "/" + name;
        if (is_executable_file(candidate) && (skip.empty() || !same_file(candidate, skip)))
            return candidate;
    }
    return std::string();
}

void exec_program(const std::string& path, const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // On success execv never returns; on failure control comes back with errno set.
    execv(path.c_str(), argv.data());
}

bool equals_ignoring_case(const std::string& a, const char* b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

void end_with_parent()
{
#ifdef __linux__
    prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
}

pid_t start_child(const std::string& path, const std::vector<std::string>& args, const child_setup_t& setup)
{
    // Taken before fork so the child can tell whether its parent changed in between.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    // The parent gets the child's pid here, or -1 when fork failed.
    if (pid != 0)
        return pid;
#ifdef __linux__
    // Even SIGKILL, which we cannot pass on, ends the child with us. Had we
    // ended before this, the child would already belong to another process.
    prctl(PR_SET_PDEATHSIG, setup.end_signal);
    if (getppid() != parent)
        _exit(setup.exec_failed_status);
#else
    (void)parent;
#endif
    // A signal we ignore would stay ignored across exec.
    signal(SIGPIPE, SIG_DFL);
    // A value of -1 leaves the inherited stream in place.
    if (setup.input >= 0)
        dup2(setup.input, STDIN_FILENO);
    if (setup.output >= 0)
        dup2(setup.output, STDOUT_FILENO);
    if (setup.errors >= 0)
        dup2(setup.errors, STDERR_FILENO);
    exec_program(path, args);
    perror(path.c_str());
    // _exit keeps the child from running the parent's exit handlers or flushing its copied stdio
    // buffers.
    _exit(setup.exec_failed_status);
}

std::string private_directory()
{
    const uid_t uid = geteuid();
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    const std::string dir = runtime && runtime[0] == '/' ? std::string(runtime) + "/rdc-ssh"
                                                         : "/tmp/rdc-ssh-" + std::to_string(uid);
    // An existing directory makes mkdir fail harmlessly; lstat then rejects a symlink, another
    // owner, or any group or other permission bit.
    mkdir(dir.c_str(), 0700);
    struct stat info;
    if (lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != uid || (info.st_mode & 077) != 0)
        return std::string();
    return dir;
}

std::string viewer_socket_path(const std::string& port)
{
    const std::string dir = private_directory();
    // Named after the launch where there is one: the same whatever port the
    // launch's tests try.
    const char* launch = getenv(RDC_LAUNCH_VARIABLE);
    const std::string key = launch ? launch : "";
    // Only exactly 16 lowercase hex digits count as a launch name; anything else falls back to the
    // port.
    const bool one_launch = key.size() == 16 && key.find_first_not_of("0123456789abcdef") == std::string::npos;
    return dir.empty() ? std::string() : dir + "/" + (one_launch ? key : port) + ".viewer";
}

bool write_all(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        // Interrupted writes are retried; a zero count or any other error gives false.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

int connect_to_client()
{
    const char* socket_path = getenv(RDC_QUESTION_SOCKET_VARIABLE);
    sockaddr_un address = {};
    // The path and its terminating null must fit in sun_path.
    if (!socket_path || strlen(socket_path) >= sizeof(address.sun_path))
        return -1;
    address.sun_family = AF_UNIX;
    strcpy(address.sun_path, socket_path);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool clear_stale_socket(const std::string& path)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return false;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    struct stat info;
    // A path with nothing at it counts as already cleared.
    if (lstat(path.c_str(), &info) != 0)
        return errno == ENOENT;
    if (!S_ISSOCK(info.st_mode))
        return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A successful connect means something still listens, so the socket stays and false is
    // returned.
    const bool alive = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return !alive && unlink(path.c_str()) == 0;
}

void clear_stale_control_sockets(const std::string& directory)
{
    DIR* dir = opendir(directory.c_str());
    if (!dir)
        return;
    const std::string viewer = ".viewer";
    // Non-socket files are refused by clear_stale_socket itself; here only dot entries and viewer
    // sockets are filtered out.
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // Never a viewer's: it takes the first connection for the desktop's.
        if (name[0] != '.' && (name.size() < viewer.size() ||
                               name.compare(name.size() - viewer.size(), viewer.size(), viewer) != 0))
            clear_stale_socket(directory + "/" + name);
    }
    closedir(dir);
}
