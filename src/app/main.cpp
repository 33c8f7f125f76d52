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

#include <QApplication>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    set_debug_output(false);

    QString profile_name;
    QString encoding_type;
    QStringList other_arguments;
    for (int i = 0; i < argc; ++i) {
        if (strcmp(argv[i], "-display") == 0) {
            continue;
        } else if (strcmp(argv[i], "-q731") == 0) {
            set_debug_output(true);
        } else if (strcmp(argv[i], "-no_gui") == 0) {
            if (i + 1 >= argc) {
                printf("No profile name specified.\n\t Usage: remote_display_client.sh -no_gui <profile name>\n");
                return 1;
            }
            profile_name = QString::fromLocal8Bit(argv[++i]);
        } else if (strcmp(argv[i], "-encoding") == 0) {
            if (i + 1 >= argc) {
                printf("No encoding specified.\n\t Usage: remote_display_client.sh -encoding <encoding type>\n");
                return 1;
            }
            encoding_type = QString::fromLocal8Bit(argv[++i]);
        } else if (i > 0) {
            other_arguments << QString::fromLocal8Bit(argv[i]);
        }
    }

    const extra_options_t extra = parse_extra_options(other_arguments);
    if (extra.help || extra.version) {
        fputs(L8(extra.help ? help_text() : version_text()), stdout);
        return 0;
    }

    // The log is not essential: without it the program runs as before.
    if (open_log_file())
        log_text(QByteArray("remote_display_client " RDC_VERSION_TEXT " starts\n"));

    set_program_paths(argv[0]);
    prefer_programs_beside(EXECUTABLE_PATH);

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // A no-window run must also work where there is no display at all (over
    // ssh, from cron): it then needs no window system.
    if (!profile_name.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    // Nobody can answer a message box in a no-window run: it is printed instead.
    if (profile_name.isEmpty())
        install_message_boxes();

    QApplication* application = new QApplication(argc, argv);
    QApplication::setApplicationVersion(RDC_VERSION_TEXT);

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
    if (!profile_name.isEmpty()) {
        client->_no_gui = true;
        client->execute(profile_name);
    }
    return application->exec();
}
