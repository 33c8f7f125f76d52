#pragma once
// What the fields of a session request may hold, so that each reaches its
// program as what it says: a field that names one thing (a host, a user name,
// a key file, a path on the final host) arrives as exactly that word, and the
// submit options as they were typed. A launch checks its request; a stored
// profile is checked by the same rules when it is loaded or imported.
//
// The "Other SSH Options", the hops' commands, the submit command and the
// arguments of the product and of the program to debug are the user's own text
// for ssh and the shells, and are left alone.

#include <QString>

class remote_data_t;

struct field_problem_t
{
    // Empty when there is no problem.
    QString title;
    QString text;
};

enum class field_check_t {
    // A launch: what is missing (a host, a user name, a key file) is refused too.
    launch,
    // A stored profile, which may not be finished yet: only what it holds is checked.
    stored,
};

// The first field of `request` that cannot be sent as it stands, named with the
// request's profile, the field's label in the window and its hop.
field_problem_t check_request_fields(const remote_data_t& request, field_check_t check);

// The item of the ssh chain's command line for a public key file of hop
// `hop_index` (0 for the first): the path, with its blanks quoted for the way
// it goes. The first link's ssh runs here and gets the path from the command
// line's quotes; the second link's ssh is started by the first host's shell,
// for which each blank is escaped. Later links do not take blanks (see
// check_request_fields).
QString key_file_item(const QString& path, int hop_index);
