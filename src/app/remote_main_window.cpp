/*
 * Lets the main window close only when its client confirms, and refuses every close while no
 * client is set.
 */
#include "app/remote_main_window.h"

#include "app/debug_log.h"
#include "client/remote_client.h"

#include <QCloseEvent>

remote_main_window_t::remote_main_window_t() : QMainWindow(nullptr) {}

remote_main_window_t::~remote_main_window_t() = default;

void remote_main_window_t::closeEvent(QCloseEvent* event)
{
    debug_print("remote_main_window::closeEvent - Found Close event  \n");
    if (_client && _client->confirm_exit())
        event->accept();
    else
        event->ignore();
}
