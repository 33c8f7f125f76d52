#include "app/command_line.h"
#include "app/debug_log.h"
#include "app/log_file.h"
#include "app/program_search.h"
#include "app/remote_main_window.h"
#include "app/version.h"
#include "client/message_boxes.h"
#include "client/remote_client.h"
#include "client/stop_signals.h"
#include "client/profile_files.h"
#include "client/window_handover.h"
#include "settings/profile_store.h"

#include "engine/remote_engine.h"

#include <QApplication>
#include <cstdio>
#include <cstring>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

// What was wrong with the command line, and how the option is used.
static int usage_error(const QString& problem, const char* usage)
{
    printf("%s\n\t Usage: remote_display_client.sh %s\n", L8(problem), usage);
    return 1;
}

// The options that need a value, what is said when it is missing or empty, and their usage.
struct valued_option_t
{
    const char* name;
    const char* missing;
    const char* usage;
};
static const valued_option_t valued_options[] = {
    {"-no_gui", "No profile name specified.", "-no_gui <profile name>"},
    {"-encoding", "No encoding specified.", "-encoding <encoding type>"},
    // Qt's: with an empty one it could not start at all.
    {"-display", "No display specified.", "-display <display>"},
    {"-platform", "No platform specified.", "-platform <platform>"},
};

static bool known_encoding(const QString& type)
{
    for (int i = 0; i < encoding_type_count; ++i)
        if (type == QLatin1String(encoding_type_names[i]))
            return true;
    return false;
}

int main(int argc, char** argv)
{
#if defined(__GLIBC__)
    // A chatty session's output arrives in pieces of a quarter megabyte, each
    // in memory of its own for a moment: freed, that memory stays for the next
    // pieces rather than going back to the system to be faulted in again,
    // which cost more than everything else the client does with the output.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 2 * 1024 * 1024);
#endif
    set_debug_output(false);

    QString profile_name;
    QString encoding_type;
    QStringList other_arguments;
    bool window_system_named = false;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && argv[i][0] == '\0')
            return usage_error("An argument is empty.", "[-no_gui <profile name>] [-encoding <encoding type>] "
                                                        "[-q731] [FILE.prf ...]");
        for (const valued_option_t& option : valued_options)
            if (strcmp(argv[i], option.name) == 0 && (i + 1 >= argc || argv[i + 1][0] == '\0'))
                return usage_error(option.missing, option.usage);
        if (strcmp(argv[i], "-display") == 0 || strcmp(argv[i], "-platform") == 0) {
            window_system_named = true;
            continue;
        } else if (strcmp(argv[i], "-q731") == 0) {
            set_debug_output(true);
        } else if (strcmp(argv[i], "-no_gui") == 0) {
            profile_name = QString::fromLocal8Bit(argv[++i]);
        } else if (strcmp(argv[i], "-encoding") == 0) {
            encoding_type = QString::fromLocal8Bit(argv[++i]);
        } else if (i > 0) {
            other_arguments << QString::fromLocal8Bit(argv[i]);
        }
    }
    if (!encoding_type.isEmpty() && !known_encoding(encoding_type))
        return usage_error("Unknown encoding type \"" + encoding_type +
                               "\": it is one of Tight, HexTile, Zlib, CopyRect, CoRRE, RRE and Raw.",
                           "-encoding <encoding type>");

    const extra_options_t extra = parse_extra_options(other_arguments);
    if (extra.help || extra.version) {
        fputs(L8(extra.help ? help_text() : version_text()), stdout);
        return 0;
    }

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // A no-window run shows nothing, so it needs no window system: it works
    // where there is no display at all (over ssh, from cron), and where there
    // is one it starts sooner without connecting to it. The window needs one.
    if (!window_system_named && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        if (profile_name.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY") &&
            qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            return usage_error("No display to show the window on (DISPLAY is not set).", "-no_gui <profile name>");
        if (!profile_name.isEmpty())
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }
#endif

    // The log is not essential: without it the program runs as before.
    if (open_log_file())
        log_text(QByteArray("remote_display_client " RDC_VERSION_TEXT " starts\n"));

    set_program_paths(argv[0]);
    prefer_programs_beside(EXECUTABLE_PATH);

    // Nobody can answer a message box in a no-window run: it is printed instead.
    if (profile_name.isEmpty())
        install_message_boxes();

    QApplication* application = new QApplication(argc, argv);
    QApplication::setApplicationVersion(RDC_VERSION_TEXT);

    // One window per user: a window that runs already takes the files and
    // comes to the front. A no-window run is not a window.
    window_handover_t* handover = nullptr;
    if (profile_name.isEmpty()) {
        handover = new window_handover_t(profile_store_t().file_name());
        if (handover->hand_over(extra.profile_files)) {
            delete handover;
            delete application;
            return 0;
        }
    }

    remote_client_t* client = new remote_client_t;
    if (!client->_initialized) {
        delete application;
        return -1;
    }
    if (!encoding_type.isEmpty())
        client->_encoding_type = encoding_type;
    if (!client->_main_window) {
        printf("An error has occurred in the remote debugging client, please report this to Meridane Software \n");
        delete application;
        return 1;
    }

    end_client_on_stop_signals(client);
    if (profile_name.isEmpty())
        client->_main_window->show();
    for (const QString& file : extra.profile_files)
        import_profile_file(*client, file);
    if (handover) {
        handover->setParent(client);
        handover->take_with([client](const QStringList& files) {
            if (!client->_main_window)
                return;
            client->_main_window->setWindowState(client->_main_window->windowState() & ~Qt::WindowMinimized);
            client->_main_window->show();
            client->_main_window->raise();
            client->_main_window->activateWindow();
            for (const QString& file : files)
                import_profile_file(*client, file);
        });
    }
    if (!profile_name.isEmpty()) {
        client->_no_gui = true;
        client->execute(profile_name);
    }
    return application->exec();
}
