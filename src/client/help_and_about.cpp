// The help menu: the help viewer and the about box.

#include "app/about_dialog.h"
#include "app/debug_log.h"
#include "app/remote_main_window.h"
#include "app/version.h"
#include "client/help_client.h"
#include "client/remote_client.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>

static const char CLASS_NAME[] = "remote_client_t";
static const char VERSION_TEXT[] = RDC_VERSION_TEXT;

void remote_client_t::handle_help_help_clicked()
{
    debug_print("%s::%s\n", CLASS_NAME, "handle_help_help_clicked");
    if (help_client_t* help = help_client())
        help->openAssistant();
}

void remote_client_t::open_help(const QString& entry)
{
    debug_print("%s::%s %s\n", CLASS_NAME, "open_help", L8(entry));
    if (help_client_t* help = help_client())
        help->open_page(entry);
}

// Creates the help client on first use and keeps it in _assistant_client. While the help file is
// missing it prints to standard output and returns null without creating anything, so a later call
// checks again. Callers must test the result.
help_client_t* remote_client_t::help_client()
{
    // The messages name the help button's handler whoever the caller is.
    const char* op = "handle_help_help_clicked";
    if (!_assistant_client) {
        debug_print("%s::%s applicationDirPath(): %s\n", CLASS_NAME, op, L8(QCoreApplication::applicationDirPath()));
        const QString help_file = EXECUTABLE_PATH + QDir::separator() + "help/html/remote_display_client.adp";
        if (!QFile::exists(help_file)) {
            printf("%s::%s Error Help file not found: %s\n", CLASS_NAME, op, L8(help_file));
            fflush(stdout);
            return nullptr;
        }
        // The application owns the client; it outlives the window.
        _assistant_client = new help_client_t(EXECUTABLE_PATH, QCoreApplication::instance());
        // The help file goes after "-profile"; help_client_t reads it back to find the running
        // viewer's socket.
        _assistant_client->setArguments(QStringList{"-profile", help_file});
        // A failed connect is only printed: the help still opens, and viewer errors are not passed
        // to handle_assistant_error.
        if (!connect(_assistant_client, SIGNAL(error(const QString&)), this,
                     SLOT(handle_assistant_error(const QString&)))) {
            printf("%s::%s - Failed to connect _assistant_client to handle_assistant_error. \n", CLASS_NAME, op);
            fflush(stdout);
        }
    }
    return _assistant_client;
}

void remote_client_t::handle_assistant_error(QString message)
{
    printf("%s::handle_assistant_error Error: %s\n", CLASS_NAME, L8(message));
    fflush(stdout);
}

void remote_client_t::handle_help_about_clicked()
{
    // The about box is built once and kept. A box that fails to initialise is deleted and not
    // stored, so the next click tries again.
    if (!_about_box) {
        auto* about_box = new about_dialog_t(_main_window);
        if (!about_box->_initialized) {
            printf("remote_client_t::handle_help_about_clicked Error creating about dialog\n");
            fflush(stdout);
            delete about_box;
            return;
        }
        _about_box = about_box;
        _about_box->set_version_text(VERSION_TEXT);
    }
    _about_box->show_dialog();
}
