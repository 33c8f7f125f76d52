// The per-user settings file: opened once, the window and the last choices
// restored at start and stored at exit.

#include "app/debug_log.h"
#include "app/remote_main_window.h"
#include "app/user_messages.h"
#include "client/remote_client.h"
#include "settings/profile_store.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QListWidget>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <QStyle>

void remote_client_t::load_remote_client_settings()
{
    if (_client_settings)
        return;
    _client_settings = new profile_store_t;
    _client_settings->open();
    debug_print("remote_client_t::load_remote_client_settings _client_settings->fallbacksEnabled() %s  "
                "filename: %s \n",
                "false", L8(_client_settings->file_name()));

    if (_profile_list_widget)
        update_profile_list();

    place_main_window(_client_settings->window_pos());
    const QString last_profile = _client_settings->last_profile();
    _selected_vncviewer = _client_settings->last_vncviewer();
    debug_print("remote_client_t::load_remote_client_settings(): last_profile=%s last_vncviewer=%s\n",
                L8(last_profile), L8(_selected_vncviewer));

    if (!_client_settings->damage_report().isEmpty())
        show_warning("Settings File Damaged", _client_settings->damage_report());

    select_profile_by_name(last_profile);
    watch_settings_file();
}

// The window is placed, and its place stored, by the top left corner of its
// content: where its frame goes, and how large Qt believes the frame to be, is
// up to the window manager, and a position read from one and applied to the
// other moves the window a little at every start.
//
// The window always comes back on a screen, whole: on the screen that holds the
// stored place (or the primary one), no larger than it, moved in as far as
// needed, whatever the scale and the screen's size are now.
void remote_client_t::place_main_window(const QPoint& pos)
{
    QScreen* screen = QGuiApplication::screenAt(pos);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen) {
        _main_window->setGeometry(QRect(pos, _main_window->size()));
        return;
    }
    const QRect area = screen->availableGeometry();
    // Room for the frame the window manager adds, which may put the content
    // below the place given by the height of its title bar.
    const int title = _main_window->style()->pixelMetric(QStyle::PM_TitleBarHeight) + 12;
    const QSize frame(8, title + 8);
    const QSize room = area.size() - frame;
    const QSize size =
        _main_window->size().boundedTo(room).expandedTo(_main_window->minimumSizeHint().boundedTo(room));
    QPoint at = pos;
    at.setX(qMax(area.left(), qMin(at.x(), area.right() + 1 - frame.width() - size.width())));
    at.setY(qMax(area.top(), qMin(at.y(), area.bottom() + 1 - frame.height() - size.height())));
    _main_window->setGeometry(QRect(at, size));
}

void remote_client_t::exit_app()
{
    if (_session_state == session_state_t::exiting)
        return;
    const bool failed = _session_state == session_state_t::launch_failed;
    set_session_state(session_state_t::exiting);
    debug_print("remote_client_t::exit_app Exiting...  \n");

    if (_no_gui) {
        const int exit_code = failed ? 1 : 0;
        // The event loop may not run yet when a no-window run ends during start-up.
        QMetaObject::invokeMethod(qApp, [exit_code] { QCoreApplication::exit(exit_code); },
                                  Qt::QueuedConnection);
        deleteLater();
        return;
    }

    QString last_profile("");
    QListWidgetItem* current = _profile_list_widget->currentItem();
    if (_profile_list_widget->count() > 0 && current && current->isSelected()) {
        save_current_profile();
        last_profile = current->text();
    }
    if (!_client_settings->save_window_state(_main_window->geometry().topLeft(), last_profile, _selected_vncviewer))
        show_critical("Settings Not Saved", _client_settings->error());
    deleteLater();
}
