// The per-user settings file: opened once, the window and the last choices
// restored at start and stored at exit.

#include "app/debug_log.h"
#include "app/remote_main_window.h"
#include "client/remote_client.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QPoint>
#include <QSettings>

static const char ORGANIZATION[] = "meridane.com";
static const char APPLICATION[] = "RemoteClient";

void remote_client_t::load_remote_client_settings()
{
    // Runs once: a later call finds the settings already open and returns, so the window position
    // and last choices are restored only at start.
    if (_client_settings)
        return;
    _client_settings = new QSettings(QSettings::IniFormat, QSettings::UserScope, ORGANIZATION, APPLICATION);
    // With fallbacks off, values come only from this per-user file, not from the system-wide or
    // organization-wide files.
    _client_settings->setFallbacksEnabled(false);
    debug_print("remote_client_t::load_remote_client_settings _client_settings->fallbacksEnabled() %s  "
                "filename: %s \n",
                _client_settings->fallbacksEnabled() ? "true" : "false", L8(_client_settings->fileName()));

    // The list is filled before select_profile_by_name runs at the end with the stored name.
    if (_profile_list_widget)
        update_profile_list();

    _client_settings->beginGroup("MainWindow");
    // The window goes to (200, 200) when no position was stored.
    _main_window->move(_client_settings->value("pos", QPoint(200, 200)).toPoint());
    const QString last_profile = _client_settings->value("last_profile", QString()).toString();
    _selected_vncviewer = _client_settings->value("last_vncviewer", QString()).toString();
    debug_print("remote_client_t::load_remote_client_settings(): last_profile=%s last_vncviewer=%s\n",
                L8(last_profile), L8(_selected_vncviewer));
    _client_settings->endGroup();

    select_profile_by_name(last_profile);
}

void remote_client_t::exit_app()
{
    // The flag makes a second call do nothing, so the settings are stored and deleteLater is
    // requested once.
    if (_exiting)
        return;
    _exiting = true;
    debug_print("remote_client_t::exit_app Exiting...  \n");

    // A run without a window stores no settings; its exit code is 1 when the launch failed and 0
    // otherwise.
    if (_no_gui) {
        const int exit_code = _launch_failed ? 1 : 0;
        // The event loop may not run yet when a no-window run ends during start-up.
        QMetaObject::invokeMethod(qApp, [exit_code] { QCoreApplication::exit(exit_code); },
                                  Qt::QueuedConnection);
        deleteLater();
        return;
    }

    _client_settings->beginGroup("MainWindow");
    _client_settings->setValue("pos", _main_window->pos());
    _client_settings->endGroup();

    QListWidgetItem* current = _profile_list_widget->currentItem();
    // The name is remembered only when the list has entries and its current item is also selected;
    // that profile is saved first. In every other case an empty name is stored.
    if (_profile_list_widget->count() > 0 && current && current->isSelected()) {
        save_current_profile();
        _client_settings->setValue("MainWindow/last_profile", current->text());
    } else {
        _client_settings->setValue("MainWindow/last_profile", QString(""));
    }
    // The viewer choice is stored in every windowed exit, whatever happened to the profile.
    _client_settings->setValue("MainWindow/last_vncviewer", _selected_vncviewer);
    deleteLater();
}
