#pragma once
// The options that come on top of the classic ones (-no_gui, -encoding, -q731,
// which main() scans itself): --help, --version and profile files to import.

#include <QString>
#include <QStringList>

struct extra_options_t
{
    bool help = false;
    bool version = false;
    // Arguments ending in ".prf": profile files to import at start.
    QStringList profile_files;
};

// Reads the arguments that the classic scan left alone. Qt's own options
// (-display, -platform ...) are among them; they are Qt's to judge, so an
// option unknown here is no error.
extra_options_t parse_extra_options(const QStringList& arguments);

// What --help prints.
QString help_text();
// What --version prints.
QString version_text();
