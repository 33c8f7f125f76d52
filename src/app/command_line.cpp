/*
 * Reads the options this program adds (-h/--help and -v/--version) and the .prf profile files from
 * the arguments, and supplies the help and version texts. parse_extra_options only returns flags
 * and files in an extra_options_t and acts on none of them.
 */
#include "app/command_line.h"

#include "app/log_file.h"
#include "app/version.h"

#include <QCommandLineParser>

extra_options_t parse_extra_options(const QStringList& arguments)
{
    QCommandLineParser parser;
    // Like the classic options, ours may be written with one dash: -help, -version.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({"h", "help"}, "Show the help.");
    const QCommandLineOption version({"v", "version"}, "Show the version.");
    parser.addOption(help);
    parser.addOption(version);
    // QCommandLineParser takes the first element as the program name, so a name is put in front.
    // parse, unlike process, neither prints nor exits on an unknown option.
    parser.parse(QStringList{"remote_display_client"} + arguments);

    extra_options_t options;
    options.help = parser.isSet(help);
    options.version = parser.isSet(version);
    // Other arguments stay ignored, as they always were; that includes the
    // values of Qt's options.
    for (const QString& argument : parser.positionalArguments())
        if (argument.endsWith(".prf", Qt::CaseInsensitive))
            options.profile_files << argument;
    return options;
}

QString help_text()
{
    // %1 is filled with log_file_path(), so the help names the log file in use.
    return QStringLiteral(
               "Usage: remote_display_client [options] [profile file.prf ...]\n"
               "Starts a debug session of Halvex or Lumora on a remote host, reached through a chain\n"
               "of ssh hops, and shows the product's display in a local VNC viewer.\n"
               "\n"
               "Options:\n"
               "  -no_gui <profile name>     Run the stored profile without the window and end\n"
               "                             with its session.\n"
               "  -encoding <encoding type>  The encoding the VNC viewer prefers: Tight, HexTile,\n"
               "                             Zlib, CopyRect, CoRRE, RRE or Raw (default Zlib).\n"
               "  -q731                      Write a diagnostic trace to standard output.\n"
               "  -display <display>         The X display for the window; Qt's other options\n"
               "                             work as well.\n"
               "  -h, --help                 Show this help and exit.\n"
               "  -v, --version              Show the version and exit.\n"
               "\n"
               "Arguments:\n"
               "  profile file.prf           Import the profiles in this file, as Import Profile\n"
               "                             in the window does, and select the first of them.\n"
               "\n"
               "Log file: %1\n")
        .arg(log_file_path());
}

QString version_text()
{
    // RDC_VERSION_TEXT must be a string literal, since it is joined to the literals around it at
    // compile time.
    return QStringLiteral("remote_display_client " RDC_VERSION_TEXT "\n");
}
