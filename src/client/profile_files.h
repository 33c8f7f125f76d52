#pragma once
// Profile files (".prf") given to the client from outside the window.

#include <QString>

class remote_client_t;

// Copies every profile in the file into the settings file and selects the
// first one, as the import in the window does. A file that cannot be read is
// reported to the user ("Error loading file:") and imports nothing.
bool import_profile_file(remote_client_t& client, const QString& file);
