// The settings file changed by anything else while the window is open: the
// client on another machine that shares the home directory, another window, a
// script or an editor. The profile list follows at once; the profile the
// window shows follows too, unless the user has changed it, who is then asked.

#include "app/user_messages.h"
#include "client/remote_client.h"
#include "settings/profile_store.h"

#include <QApplication>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <QTimer>

// A burst of changes (a file replaced, its lock made and removed) is one change.
static const int SETTLE_MSECS = 100;
// A change made on another machine reaches no file watcher: the file is looked
// at this often, and whenever the window becomes active.
static const int POLL_MSECS = 3000;

void remote_client_t::watch_settings_file()
{
    if (_settings_watcher)
        return;
    _settings_watcher = new QFileSystemWatcher(this);
    _outside_change_timer = new QTimer(this);
    _outside_change_timer->setSingleShot(true);
    connect(_outside_change_timer, &QTimer::timeout, this, &remote_client_t::check_outside_changes);
    auto settle = [this] { _outside_change_timer->start(SETTLE_MSECS); };
    connect(_settings_watcher, &QFileSystemWatcher::fileChanged, this, settle);
    connect(_settings_watcher, &QFileSystemWatcher::directoryChanged, this, settle);
    auto* poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, &remote_client_t::check_outside_changes);
    poll->start(POLL_MSECS);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            check_outside_changes();
    });
    _followed_generation = _client_settings->generation();
    check_outside_changes();
}

void remote_client_t::check_outside_changes()
{
    if (_no_gui || !_client_settings || !_settings_watcher || _session_state == session_state_t::exiting)
        return;
    // A file that is replaced is watched anew; its folder sees it come back.
    const QFileInfo file(_client_settings->file_name());
    for (const QString& path : {file.absoluteFilePath(), file.absolutePath()}) {
        if (!_settings_watcher->files().contains(path) && !_settings_watcher->directories().contains(path) &&
            QFileInfo::exists(path))
            _settings_watcher->addPath(path);
    }
    // While a dialog or a question is open, the change waits for its answer.
    if (QApplication::activeModalWidget()) {
        _outside_change_timer->start(POLL_MSECS / 3);
        return;
    }
    _client_settings->refresh();
    if (_client_settings->generation() == _followed_generation)
        return;
    _followed_generation = _client_settings->generation();
    if (_client_settings->profile_names() != _profile_list)
        refresh_profile_list();
    follow_shown_profile();
}

// The list shows the profiles the file holds, with the same ones selected; the
// form is left as it is.
void remote_client_t::refresh_profile_list()
{
    QStringList selected;
    for (QListWidgetItem* item : _profile_list_widget->selectedItems())
        selected << item->text();
    const QString current = _profile_list_widget->currentItem() ? _profile_list_widget->currentItem()->text() : QString();
    _profile_list = _client_settings->profile_names();
    const QSignalBlocker blocker(_profile_list_widget);
    _profile_list_widget->clear();
    _profile_list_widget->addItems(_profile_list);
    for (int row = 0; row < _profile_list_widget->count(); ++row) {
        QListWidgetItem* item = _profile_list_widget->item(row);
        if (item->text() == current)
            _profile_list_widget->setCurrentItem(item, QItemSelectionModel::NoUpdate);
        if (selected.contains(item->text()))
            item->setSelected(true);
    }
}

void remote_client_t::follow_shown_profile()
{
    if (_shown_profile.isEmpty())
        return;
    const QString name = _shown_profile;
    const bool stored = _client_settings->contains(name);
    profile_t now;
    if (stored && (!_client_settings->profile(name, now) || now == _shown_record))
        return;

    // Changed by the user too: the user decides.
    enum { reload, keep_mine };
    int answer = reload;
    const profile_t mine = profile_from_window();
    if (mine != _shown_values) {
        const QString text =
            stored ? "The profile \"" + name + "\" was changed elsewhere while you were editing it.\n\n"
                     "Reload: show it as it is stored now; your changes are dropped.\n"
                     "Keep mine: keep your changes; the fields you did not change show what is stored now."
                   : "The profile \"" + name + "\" was deleted elsewhere while you were editing it.\n\n"
                     "Reload: let it go; your changes are dropped.\n"
                     "Keep mine: store it again, as the window shows it.";
        answer = ask_choice(stored ? "Profile Changed Elsewhere" : "Profile Deleted Elsewhere", text,
                            {"Reload", "Keep mine"}, keep_mine);
    }

    if (!stored && answer == keep_mine) {
        QString again = name;
        if (!write_profile(again))
            return;
        refresh_profile_list();
        for (int row = 0; row < _profile_list_widget->count(); ++row) {
            if (_profile_list_widget->item(row)->text() == name) {
                const QSignalBlocker blocker(_profile_list_widget);
                _profile_list_widget->setCurrentRow(row);
            }
        }
        _client_settings->profile(name, _shown_record);
        _shown_values = profile_from_window();
        return;
    }
    if (!stored) {
        _shown_profile.clear();
        _shown_record = profile_t();
        _shown_values = profile_t();
        clear_profile_widgets();
        reset_host_table_comboboxes();
        enable_profile_buttons(false);
        select_first_profile();
        return;
    }
    const profile_t before = _shown_values;
    show_profile_values(now);
    _shown_record = now;
    _shown_values = profile_from_window();
    // The user's changes go over what is stored now.
    if (answer == keep_mine)
        show_profile_values(merge_profile_changes(before, mine, _shown_values));
}

void remote_client_t::show_profile_values(const profile_t& profile)
{
    auto* typing = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    const QString text = typing ? typing->text() : QString();
    const int cursor = typing ? typing->cursorPosition() : 0;
    clear_profile_widgets();
    reset_host_table_comboboxes();
    fill_profile_form(profile);
    if (typing && typing->text() == text)
        typing->setCursorPosition(cursor);
}
