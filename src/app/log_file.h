#pragma once
// The log file a user can find: what the diagnostic trace and the children's
// output say also goes to $XDG_STATE_HOME/remote-display-client (by default
// ~/.local/state/remote-display-client), whether or not the trace is shown on
// standard output. The file is rotated before it grows past LOG_FILE_MAX_BYTES;
// LOG_FILES_KEPT older files are kept beside it. Anything that looks like a
// password or other secret is masked before it is written. Only the user may
// read the files (0600) or enter their directory (0700).

#include <QByteArray>
#include <QString>

constexpr qint64 LOG_FILE_MAX_BYTES = 1024 * 1024;
constexpr int LOG_FILES_KEPT = 3;

// The directory of the log files, whether or not it exists yet.
QString log_directory();
// The current log file in that directory.
QString log_file_path();

// Starts writing the log (creating its directory, and closing to others a
// directory or file that was left open to them); without it nothing is logged.
// Returns false when the file cannot be opened; the program then runs without a log.
bool open_log_file();
bool log_file_open();

// Appends text to the log, masked, each line stamped with the time it was
// logged. The text is written a moment later, with whatever else came
// meanwhile; of a flood, only the newest part is written (a line says how much
// was left out).
void log_text(const QByteArray& text);
// Writes what is waiting now (also done when the program ends).
void flush_log();

// Writes text to standard output and to the log.
void print_and_log(const QByteArray& text);

// The text with the values of password options and of secret-looking
// assignments (password=..., TOKEN: ...) replaced by asterisks.
QString mask_secrets(const QString& text);
