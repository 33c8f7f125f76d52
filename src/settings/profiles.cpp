// Profiles: every field of the window stored by profile name in the settings file.

#include "app/debug_log.h"
#include "client/remote_client.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSettings>
#include <QTabWidget>
#include <QTableWidget>
#include <cstdio>

// Moves a profile between the window's fields and the "profiles" group of the client's settings.
// load_profile fills the host table and every field from the group named after the profile, and
// write_profile writes the same keys back and syncs. save_current_profile chooses the name to
// write under, and update_profile_list reads the names into _profile_list and the list widget.
// load_profile and write_profile open _client_settings on first use, but update_profile_list
// expects it open already. Every beginGroup is closed by an endGroup, so the settings are left at
// their root for the next caller.
static const char NOT_APPLICABLE_KEY[] = "0";

// Stored batch names: "0" (or nothing) is the first entry, "Not Applicable".
static void select_batch_entry(QComboBox* box, const QString& name)
{
    // A name the box does not list gives findText -1, and setCurrentIndex(-1) leaves the box with
    // no entry selected.
    if (name.isEmpty() || name == QLatin1String(NOT_APPLICABLE_KEY))
        box->setCurrentIndex(0);
    else
        box->setCurrentIndex(box->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

static QString stored_batch_name(const QComboBox* box)
{
    // Whatever text the first entry shows, choosing it stores "0", which select_batch_entry reads
    // back as that entry.
    return box->currentIndex() == 0 ? QString(NOT_APPLICABLE_KEY) : box->currentText();
}

void remote_client_t::load_profile(const QString& name)
{
    debug_print("remote_client_t::load_profile loading: %s \n", L8(name));
    if (!_client_settings)
        load_remote_client_settings();

    QSettings& s = *_client_settings;
    s.beginGroup("profiles");
    s.beginGroup(name);

    // beginReadArray returns the stored "host_path" count, 0 for a profile without one; rows are
    // added, each with its combobox, until the table has a row for every stored hop.
    const int hops = s.beginReadArray("host_path");
    while (_host_table->rowCount() < hops) {
        _host_table->insertRow(_host_table->rowCount());
        add_host_table_combobox(_host_table->rowCount() - 1);
    }
    for (int i = 0; i < hops; ++i) {
        s.setArrayIndex(i);
        const QString commands = s.value("commands").toString();
        const QString auth_value = s.value("auth_value").toString();
        // A hop stored without an auth type reads as type 0.
        const int auth_type = s.value("auth_type", 0).toInt();
        const QString host_name = s.value("host_name").toString();
        add_host_table_row(i, host_name, auth_type, auth_value, commands);
    }
    s.endArray();

    const int product_tab = s.value("product_tab", 0).toInt();
    // A negative stored tab index leaves the current tab as it is.
    if (product_tab >= 0)
        _product_tab_widget->setCurrentIndex(product_tab);

    _remote_host->setText(s.value("remote_host").toString());
    _remote_key_combobox->setCurrentIndex(s.value("remote_auth_type", 0).toInt());
    _remote_value->setText(s.value("remote_auth_value").toString());
    _remote_commands->setText(s.value("remote_commands").toString());

    _hx_path->setText(s.value("hxd_path").toString());
    // Moves the cursor to the end of the path without selecting it.
    _hx_path->end(false);
    _hx_args->setText(s.value("hxd_args").toString());
    _hx_exe->setText(s.value("hxd_exe").toString());
    _hx_exe_args->setText(s.value("hxd_exe_args").toString());
    select_batch_entry(_hx_batch_combobox, s.value("hxd_batch_name").toString());
    _hx_batch_cmd->setText(s.value("hxd_batch_cmd").toString());
    _hx_batch_script->setText(s.value("hxd_batch_script").toString());
    _hx_batch_options->setText(s.value("hxd_batch_options").toString());

    _lm_path->setText(s.value("lm_path").toString());
    _lm_args->setText(s.value("lm_args").toString());
    _lm_exe->setText(s.value("lm_exe").toString());
    _lm_exe_args->setText(s.value("lm_exe_args").toString());
    select_batch_entry(_lm_batch_combobox, s.value("lm_batch_name").toString());
    _lm_batch_cmd->setText(s.value("lm_batch_cmd").toString());
    _lm_batch_script->setText(s.value("lm_batch_script").toString());
    _lm_batch_options->setText(s.value("lm_batch_options").toString());

    _fl_path->setText(s.value("fl_path").toString());
    _fl_args->setText(s.value("fl_args").toString());

    // Profiles of the older layout kept the final host's user name under its own key.
    const QString old_user_name = s.value("remote_username").toString();
    // The old value wins over remote_auth_value; the removal reaches the file at the next sync of
    // these settings, such as the one write_profile makes.
    if (!old_user_name.isEmpty()) {
        _remote_value->setText(old_user_name);
        s.remove("remote_username");
    }

    s.endGroup();
    s.endGroup();
}

// `name` is changed in place: an empty one becomes "Default", and the caller sees the name
// actually written.
void remote_client_t::write_profile(QString& name)
{
    if (!_client_settings)
        load_remote_client_settings();
    if (name.isEmpty())
        name = "Default";

    QSettings& s = *_client_settings;
    s.beginGroup("profiles");
    s.beginGroup(name);
    // Removing everything under "host_path", its size key included, keeps a profile that now has
    // fewer hops from keeping the old extra entries.
    s.beginGroup("host_path");
    s.remove("");
    s.endGroup();

    const QVector<host_data_t> hops = build_remote_host_path();
    // Every hop but the last goes into the array: three hops store a count of 2 at indices 0 and
    // 1, while one hop or none stores no array and load_profile reads a count of 0.
    if (hops.size() > 1) {
        s.beginWriteArray("host_path", int(hops.size() - 1));
        for (int i = 0; i < hops.size() - 1; ++i) {
            s.setArrayIndex(i);
            s.setValue("host_name", hops[i]._host_name);
            s.setValue("auth_type", hops[i]._auth_type);
            s.setValue("auth_value", hops[i]._auth_value);
            s.setValue("commands", hops[i]._commands);
        }
        s.endArray();
    }

    s.setValue("product_tab", _product_tab_widget->currentIndex());
    s.setValue("remote_host", _remote_host->text());
    s.setValue("remote_auth_type", _remote_key_combobox->currentIndex());
    s.setValue("remote_auth_value", _remote_value->text());
    s.setValue("remote_commands", _remote_commands->text());
    s.setValue("hxd_path", _hx_path->text());
    s.setValue("hxd_args", _hx_args->text());
    s.setValue("hxd_exe", _hx_exe->text());
    s.setValue("hxd_exe_args", _hx_exe_args->text());
    s.setValue("hxd_batch_name", stored_batch_name(_hx_batch_combobox));
    s.setValue("hxd_batch_cmd", _hx_batch_cmd->text());
    s.setValue("hxd_batch_script", _hx_batch_script->text());
    s.setValue("hxd_batch_options", _hx_batch_options->text());
    s.setValue("lm_path", _lm_path->text());
    s.setValue("lm_args", _lm_args->text());
    s.setValue("lm_exe", _lm_exe->text());
    s.setValue("lm_exe_args", _lm_exe_args->text());
    s.setValue("lm_batch_name", stored_batch_name(_lm_batch_combobox));
    s.setValue("lm_batch_cmd", _lm_batch_cmd->text());
    s.setValue("lm_batch_script", _lm_batch_script->text());
    s.setValue("lm_batch_options", _lm_batch_options->text());
    s.setValue("fl_path", _fl_path->text());
    s.setValue("fl_args", _fl_args->text());

    s.endGroup();
    s.endGroup();
    // Writes the profile to the file now, not at some later sync.
    s.sync();
}

void remote_client_t::save_current_profile()
{
    // With a profile selected, its stored values are overwritten under the same name.
    if (QListWidgetItem* current = _profile_list_widget->currentItem()) {
        QString name = current->text();
        write_profile(name);
        return;
    }

    debug_print("remote_client_t::save_current_profile _profile_list count before add profile: %d \n",
                int(_profile_list.size()));
    // A new profile is named after its remote host; "host (2)", "host (3)", ...
    // keep it apart from profiles that already carry that name.
    const QString base = _remote_host->text();
    QString name = base;
    // Example: base "web" with "web" and "web (2)" stored tries "web (2)", then settles on "web
    // (3)". An empty base becomes "Default (2)" when "Default" exists; otherwise it stays empty
    // and write_profile names it "Default".
    for (int n = 2; _profile_list.contains(name, Qt::CaseSensitive) ||
                    (name.isEmpty() && _profile_list.contains("Default", Qt::CaseSensitive));
         ++n)
        name = QString("%1 (%2)").arg(base.isEmpty() ? QString("Default") : base).arg(n);
    // write_profile may have turned an empty name into "Default", so the selection below looks for
    // the name it wrote.
    write_profile(name);
    update_profile_list();
    // A profile that cannot be found is only reported; nothing is selected.
    if (!select_profile_by_name(name))
        printf("%s::%s Error - Failed to find new profile in profile list: %s \n", "remote_client_t",
               "save_current_profile", L8(name));
    debug_print("remote_client_t::save_current_profile _profile_list count after add profile: %d \n",
                int(_profile_list.size()));
}

void remote_client_t::update_profile_list()
{
    _client_settings->beginGroup("profiles");
    // The profile names are the child groups of "profiles".
    _profile_list = _client_settings->childGroups();
    _client_settings->endGroup();
    debug_print("%s::%s   Profiles found: %d\n", "remote_client_t", "update_profile_list", int(_profile_list.size()));
    for (const QString& name : _profile_list)
        debug_print("%s::%s   Profile: %s\n", "remote_client_t", "update_profile_list", L8(name));

    // The flag is true exactly while the widget is cleared and refilled.
    _updating_profile_list = true;
    _profile_list_widget->clear();
    _profile_list_widget->addItems(_profile_list);
    _updating_profile_list = false;
    // A shown profile whose name is no longer stored stops counting as shown.
    if (!_profile_list.contains(_shown_profile))
        _shown_profile.clear();
}
