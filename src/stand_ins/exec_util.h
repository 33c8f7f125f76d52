#pragma once
// Shared pieces of the small programs that stand in for the Windows helpers.

#include <csignal>
#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

// Directory that holds the running program ("." where the system does not tell).
std::string own_directory();

// Full path of `name`: beside this program first, then on PATH; empty if not found.
// `skip` names a file to pass over (a stand-in must not find itself).
std::string find_program(const std::string& name, const std::string& skip = std::string());

// Replaces this process with `path` and `args` (args[0] included). Returns only on failure.
void exec_program(const std::string& path, const std::vector<std::string>& args);

// How a child of ours starts (see start_child).
struct child_setup_t
{
    // What the child gets when we end, however we end (on Linux; elsewhere
    // only the signals we pass on reach it).
    int end_signal = SIGTERM;
    // Its standard streams; -1: ours.
    int input = -1;
    int output = -1;
    int errors = -1;
    // Its exit status when `path` cannot be run (after saying why on its
    // standard error).
    int exec_failed_status = 127;
};

// Starts `path` with `args` (args[0] included) as our child, with SIGPIPE at
// its default whatever ours is. Gives its pid, or -1 (errno says why).
pid_t start_child(const std::string& path, const std::vector<std::string>& args,
                  const child_setup_t& setup = child_setup_t());

bool equals_ignoring_case(const std::string& a, const char* b);

// Writes all `size` bytes of `data` to `fd`, however many writes it takes;
// false when it cannot.
bool write_all(int fd, const char* data, size_t size);

// Asks for SIGTERM when the process that started us ends, however it ends (a
// client killed outright cannot end its session itself). Linux only: elsewhere
// we end when the client ends us.
void end_with_parent();

// The directory for the sockets of our sessions on this computer: only the
// user may enter it ($XDG_RUNTIME_DIR/rdc-ssh, else /tmp/rdc-ssh-UID). Empty
// when there is none we can trust.
std::string private_directory();

// Where the viewer waits for the desktop of the session on tunnel port `port`
// (or of the launch named in the environment, see chain_words.h): a socket in
// the private directory; empty when there is no such directory.
std::string viewer_socket_path(const std::string& port);

// A connection to the client's socket for the hosts' questions (see
// chain_words.h), or -1.
int connect_to_client();

// A socket left at `path` by a program that was killed is removed (nothing
// listens on it any more); one that something still listens on is not, and
// then false. True when nothing is at `path` now.
bool clear_stale_socket(const std::string& path);

// Removes the stale control sockets of shared connections (see
// clear_stale_socket) in `directory`; other files, and viewers' sockets, stay.
void clear_stale_control_sockets(const std::string& directory);
