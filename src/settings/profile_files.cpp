// Profile files (".prf"): profiles copied between the settings file and a file
// of their own, and the deletion of profiles.

#include "app/debug_log.h"
#include "app/remote_main_window.h"
#include "app/user_messages.h"
#include "client/remote_client.h"
#include "settings/profile_files.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QSettings>

// Two filters separated by ";;", as QFileDialog expects: profile files first, then any file.
static const char PROFILE_FILTER[] = "Profiles (*.prf);;All Files (*.*)";

static const char* yes_no(bool value)
{
    return value ? "true" : "false";
}

// Copies each named profile from the "profiles" group of `source` into that of `destination`, key
// by key. Every key listed here is written, the older layout's user names included, and a missing
// key is written as its default (0 or an empty string). Keys of an existing profile that are not
// listed here stay as they are in `destination`.
void remote_client_t::copy_profile_settings(QSettings* source, QSettings* destination, const QStringList& names)
{
    static const char* const hop_strings[] = {"host_name", "auth_value", "commands", "username"};
    static const char* const string_keys[] = {
        "remote_host", "remote_auth_type", "remote_auth_value", "remote_username", "remote_commands",
        "hxd_path", "hxd_args", "hxd_exe", "hxd_exe_args", "hxd_batch_name", "hxd_batch_cmd",
        "hxd_batch_script", "hxd_batch_options", "lm_path", "lm_args", "lm_exe", "lm_exe_args",
        "lm_batch_name", "lm_batch_cmd", "lm_batch_script", "lm_batch_options", "fl_path", "fl_args"};

    destination->beginGroup("profiles");
    source->beginGroup("profiles");
    for (const QString& name : names) {
        debug_print("remote_client_t::copy_profile_settings profile_name:%s  \n", L8(name));
        destination->beginGroup(name);
        source->beginGroup(name);

        // The count is 0 when the source has no hop array, so the destination still gets a hop
        // array, an empty one. With two hops, indexes 0 and 1 are copied.
        const int hops = source->beginReadArray("host_path");
        destination->beginWriteArray("host_path");
        for (int j = 0; j < hops; ++j) {
            source->setArrayIndex(j);
            destination->setArrayIndex(j);
            destination->setValue("host_name", source->value("host_name", QString()).toString());
            destination->setValue("auth_type", source->value("auth_type", 0).toInt());
            // host_name was already written above, so this loop writes only auth_value, commands
            // and username.
            for (const char* key : hop_strings)
                if (qstrcmp(key, "host_name") != 0)
                    destination->setValue(key, source->value(key, QString()).toString());
        }
        destination->endArray();
        source->endArray();

        destination->setValue("product_tab", source->value("product_tab", 0).toInt());
        for (const char* key : string_keys) {
            // remote_auth_type is the one integer among these keys; every other key is copied as a
            // string.
            if (qstrcmp(key, "remote_auth_type") == 0)
                destination->setValue(key, source->value(key, 0).toInt());
            else
                destination->setValue(key, source->value(key, QString()).toString());
        }

        source->endGroup();
        destination->endGroup();
    }
    source->endGroup();
    destination->endGroup();
}

void remote_client_t::handle_import_profile_clicked(bool checked)
{
    debug_print("%s::%s checked: %s \n", "remote_client_t", "handle_import_profile_clicked", yes_no(checked));
    const QString file = QFileDialog::getOpenFileName(_main_window, "Import Profile from a .prf file",
                                                      QDir::homePath(), PROFILE_FILTER);
    // A null name means the dialog was cancelled.
    if (file.isNull())
        return;
    debug_print("%s::%s - filename selected: %s\n", "remote_client_t", "handle_import_profile_clicked", L8(file));
    import_profile_file(*this, file);
}

// Returns false only when the file is missing or its settings cannot be read. A file without
// profiles still returns true and selects nothing. A profile whose name is already in the client's
// settings has its keys written over.
bool import_profile_file(remote_client_t& client, const QString& file)
{
    // A file that is not there would read as one without profiles.
    QSettings profile_file(file, QSettings::IniFormat);
    // QSettings reports NoError and no keys for a missing path, so the file's existence is checked
    // on its own.
    if (!QFileInfo(file).isFile() || profile_file.status() != QSettings::NoError) {
        show_warning(client._main_window, "Error", "Error loading file:\n" + file);
        return false;
    }
    profile_file.beginGroup("profiles");
    const QStringList names = profile_file.childGroups();
    profile_file.endGroup();

    client.copy_profile_settings(&profile_file, client._client_settings, names);
    client.update_profile_list();
    // With several imported profiles, the first name QSettings lists is the one selected.
    if (!names.isEmpty())
        client.select_profile_by_name(names.first());
    return true;
}

void remote_client_t::handle_export_profile_clicked(bool checked)
{
    debug_print("%s::%s checked: %s \n", "remote_client_t", "handle_export_profile_clicked", yes_no(checked));
    QString file = QFileDialog::getSaveFileName(_main_window, "Export Profile", QDir::homePath(), PROFILE_FILTER);
    if (file.isNull())
        return;
    // The check is case-sensitive, so "a.PRF" becomes "a.PRF.prf".
    if (!file.endsWith(".prf"))
        file += ".prf";
    debug_print("%s::%s - filename selected: %s\n", "remote_client_t", "handle_export_profile_clicked", L8(file));

    QSettings profile_file(file, QSettings::IniFormat);
    QStringList names;
    for (QListWidgetItem* item : _profile_list_widget->selectedItems())
        names << item->text();
    // What the window shows of the exported profile may not be stored yet.
    if (!_shown_profile.isEmpty() && names.contains(_shown_profile)) {
        QString shown = _shown_profile;
        write_profile(shown);
    }
    // The export file is written to disk when `profile_file` is destroyed at the end of this
    // method.
    copy_profile_settings(_client_settings, &profile_file, names);
}

void remote_client_t::handle_delete_profile_clicked(bool checked)
{
    debug_print("%s::%s checked: %s \n", "remote_client_t", "handle_delete_profile_clicked", yes_no(checked));
    QStringList names;
    for (QListWidgetItem* item : _profile_list_widget->selectedItems())
        names << item->text();
    if (names.isEmpty())
        return;
    // Only a "No" answer stops the deletion; any other answer goes on.
    if (ask_question(_main_window, "Delete Profile", "Delete " + names.join(",") + "?") == QMessageBox::No)
        return;

    _client_settings->beginGroup("profiles");
    for (const QString& name : names) {
        _client_settings->beginGroup(name);
        // An empty key inside the group removes everything in it, which deletes the whole profile.
        _client_settings->remove("");
        _client_settings->endGroup();
    }
    _client_settings->endGroup();
    // The removal is written to disk before the list is rebuilt from the settings.
    _client_settings->sync();

    update_profile_list();
    // The first profile is selected because the selected profiles no longer exist.
    select_first_profile();
}
