#pragma once
// Shared pieces of the small programs that stand in for the Windows helpers.

#include <cstddef>
#include <string>
#include <vector>

// Directory that holds the running program.
std::string own_directory();

// Full path of `name`: beside this program first, then on PATH; empty if not found.
// `skip` names a file to pass over (a stand-in must not find itself).
std::string find_program(const std::string& name, const std::string& skip = std::string());

// Replaces this process with `path` and `args` (args[0] included). Returns only on failure.
void exec_program(const std::string& path, const std::vector<std::string>& args);

bool equals_ignoring_case(const std::string& a, const char* b);

// Writes all `size` bytes of `data` to `fd`, however many writes it takes;
// false when it cannot.
bool write_all(int fd, const char* data, size_t size);

// Asks for SIGTERM when the process that started us ends, however it ends (a
// client killed outright cannot end its session itself).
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
