// Profile files (".prf"): profiles copied between the settings file and a file
// of their own, and the deletion of profiles.

#include "app/debug_log.h"
#include "app/remote_main_window.h"
#include "app/user_messages.h"
#include "client/profile_files.h"
#include "client/remote_client.h"
#include "settings/profile_store.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QStatusBar>

static const char PROFILE_FILTER[] = "Profiles (*.prf);;All Files (*.*)";
// How long the status bar says what an import or export did.
static const int REPORT_MS = 5000;

// "profile "alpha"" or "2 profiles", for the status bar.
static QString describe_profiles(const QStringList& names)
{
    if (names.size() == 1)
        return "profile \"" + names.first() + "\"";
    return QString("%1 profiles").arg(names.size());
}

static const char* yes_no(bool value)
{
    return value ? "true" : "false";
}

void remote_client_t::handle_import_profile_clicked(bool checked)
{
    debug_print("%s::%s checked: %s \n", "remote_client_t", "handle_import_profile_clicked", yes_no(checked));
    const QString file = QFileDialog::getOpenFileName(_main_window, "Import Profile from a .prf file",
                                                      QDir::homePath(), PROFILE_FILTER);
    if (file.isNull())
        return;
    debug_print("%s::%s - filename selected: %s\n", "remote_client_t", "handle_import_profile_clicked", L8(file));
    import_profile_file(*this, file);
}

bool import_profile_file(remote_client_t& client, const QString& file)
{
    QStringList names;
    // A profile of the same name is replaced only when the user says so.
    auto ask = [](const QString& name, const QString& other_name) {
        return ask_question("Import Profile", "A profile named \"" + name +
                                                  "\" exists already.\nReplace it with the one from the file?\n\n"
                                                  "Choose No to keep both: the imported profile is then called \"" +
                                                  other_name + "\".")
                   ? profile_store_t::clash_t::replace
                   : profile_store_t::clash_t::keep_both;
    };
    if (!client._client_settings->import_profiles(file, &names, ask)) {
        show_warning("Error", client._client_settings->error());
        return false;
    }
    // The window shows what is now stored under an imported name.
    if (names.contains(client._shown_profile))
        client._shown_profile.clear();
    client.update_profile_list();
    if (!names.isEmpty())
        client.select_profile_by_name(names.first());
    // A profile stored already as the file has it was not imported again.
    const QStringList unchanged = client._client_settings->unchanged_imports();
    QStringList imported = names;
    for (const QString& name : unchanged)
        imported.removeAll(name);
    QString report;
    if (!imported.isEmpty())
        report = "Imported " + describe_profiles(imported) + " from " + QDir::toNativeSeparators(file);
    if (!unchanged.isEmpty())
        report += QString(report.isEmpty() ? "" : "; ") + describe_profiles(unchanged) +
                  (unchanged.size() == 1 ? " was" : " were") + " stored already as " +
                  QDir::toNativeSeparators(file) + " has " + (unchanged.size() == 1 ? "it" : "them");
    client._status_bar->showMessage(report, REPORT_MS);
    return true;
}

void remote_client_t::handle_export_profile_clicked(bool checked)
{
    debug_print("%s::%s checked: %s \n", "remote_client_t", "handle_export_profile_clicked", yes_no(checked));
    QStringList names;
    for (QListWidgetItem* item : _profile_list_widget->selectedItems())
        names << item->text();
    // The file is named after the profile; a name cannot hold a folder's separator.
    QString suggested = names.size() == 1 ? names.first() : QStringLiteral("profiles");
    suggested.replace('/', '_');
    QString file = QFileDialog::getSaveFileName(_main_window, names.size() > 1 ? "Export Profiles" : "Export Profile",
                                                QDir::home().filePath(suggested + ".prf"), PROFILE_FILTER);
    if (file.isNull())
        return;
    if (!file.endsWith(".prf"))
        file += ".prf";
    debug_print("%s::%s - filename selected: %s\n", "remote_client_t", "handle_export_profile_clicked", L8(file));

    // What the window shows of an exported profile may not be stored yet.
    if (names.contains(_shown_profile) && !store_shown_profile())
        return;
    if (!_client_settings->export_profiles(file, names)) {
        show_critical("Export Failed", _client_settings->error());
        return;
    }
    _status_bar->showMessage("Exported " + describe_profiles(names) + " to " + QDir::toNativeSeparators(file),
                             REPORT_MS);
}

void remote_client_t::handle_delete_profile_clicked(bool checked)
{
    debug_print("%s::%s checked: %s \n", "remote_client_t", "handle_delete_profile_clicked", yes_no(checked));
    QStringList names;
    for (QListWidgetItem* item : _profile_list_widget->selectedItems())
        names << item->text();
    if (names.isEmpty())
        return;
    if (!ask_question("Delete Profile", "Delete " + names.join(",") + "?"))
        return;

    if (!_client_settings->remove_profiles(names)) {
        show_critical("Profiles Not Deleted", _client_settings->error());
        return;
    }
    if (names.contains(_shown_profile))
        _shown_profile.clear();
    update_profile_list();
    select_first_profile();
}
