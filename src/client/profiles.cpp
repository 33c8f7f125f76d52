// Profiles: the window's fields filled from the store, and stored back when
// they were edited.

#include "app/debug_log.h"
#include "app/user_messages.h"
#include "client/remote_client.h"
#include "settings/profile_store.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <cstdio>

static const char NOT_APPLICABLE_KEY[] = "0";

// Stored batch names: "0" (or nothing) is the first entry, "Not Applicable".
static void select_batch_entry(QComboBox* box, const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(NOT_APPLICABLE_KEY))
        box->setCurrentIndex(0);
    else
        box->setCurrentIndex(box->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

// A batch system the definitions do not know shows no entry; the profile keeps
// its name until the user chooses another.
static QString stored_batch_name(const QComboBox* box, const QString& shown)
{
    if (box->currentIndex() < 0)
        return shown;
    return box->currentIndex() == 0 ? QString(NOT_APPLICABLE_KEY) : box->currentText();
}

bool remote_client_t::load_profile(const QString& name)
{
    debug_print("remote_client_t::load_profile loading: %s \n", L8(name));
    if (!_client_settings)
        load_remote_client_settings();

    profile_t p;
    if (!_client_settings->profile(name, p)) {
        show_warning("Profile Not Loaded", _client_settings->error());
        return false;
    }
    if (!_client_settings->error().isEmpty())
        show_critical("Settings Not Saved", _client_settings->error());

    fill_profile_form(p);

    _shown_record = p;
    _shown_values = profile_from_window();

    // A field a launch would refuse: the profile is shown as it is stored, to be
    // corrected, and the user is told which field it is.
    const field_problem_t problem = check_profile_fields(name, p);
    if (!problem.title.isEmpty() && !_selecting_saved_profile)
        show_warning(problem.title,
                     problem.text + "\n\nThe profile is kept as it is; correct this before you launch it.");
    return true;
}

void remote_client_t::fill_profile_form(const profile_t& p)
{
    while (_host_table->rowCount() < p.hops.size()) {
        _host_table->insertRow(_host_table->rowCount());
        add_host_table_combobox(_host_table->rowCount() - 1);
    }
    for (int i = 0; i < p.hops.size(); ++i) {
        const profile_hop_t& hop = p.hops[i];
        add_host_table_row(i, hop.host_name, hop.auth_type, hop.auth_value, hop.commands);
    }

    if (p.product_tab >= 0)
        _product_tab_widget->setCurrentIndex(p.product_tab);

    _remote_host->setText(p.remote_host);
    _remote_key_combobox->setCurrentIndex(p.remote_auth_type);
    _remote_value->setText(p.remote_auth_value);
    _remote_commands->setText(p.remote_commands);

    _hx_path->setText(p.halvex.path);
    _hx_path->end(false);
    _hx_args->setText(p.halvex.args);
    _hx_exe->setText(p.halvex.exe);
    _hx_exe_args->setText(p.halvex.exe_args);
    select_batch_entry(_hx_batch_combobox, p.halvex.batch_name);
    _hx_batch_cmd->setText(p.halvex.batch_cmd);
    _hx_batch_script->setText(p.halvex.batch_script);
    _hx_batch_options->setText(p.halvex.batch_options);

    _lm_path->setText(p.lumora.path);
    _lm_args->setText(p.lumora.args);
    _lm_exe->setText(p.lumora.exe);
    _lm_exe_args->setText(p.lumora.exe_args);
    select_batch_entry(_lm_batch_combobox, p.lumora.batch_name);
    _lm_batch_cmd->setText(p.lumora.batch_cmd);
    _lm_batch_script->setText(p.lumora.batch_script);
    _lm_batch_options->setText(p.lumora.batch_options);

    _fl_path->setText(p.forgeline.path);
    _fl_args->setText(p.forgeline.args);
}

profile_t remote_client_t::profile_from_window()
{
    profile_t p;
    const QVector<host_data_t> hops = build_remote_host_path();
    for (int i = 0; i < hops.size() - 1; ++i) {
        profile_hop_t hop;
        hop.host_name = hops[i]._host_name;
        hop.auth_type = hops[i]._auth_type;
        hop.auth_value = hops[i]._auth_value;
        hop.commands = hops[i]._commands;
        p.hops << hop;
    }
    p.product_tab = _product_tab_widget->currentIndex();
    p.remote_host = _remote_host->text();
    p.remote_auth_type = _remote_key_combobox->currentIndex();
    p.remote_auth_value = _remote_value->text();
    p.remote_commands = _remote_commands->text();
    p.halvex = {_hx_path->text(),
                _hx_args->text(),
                _hx_exe->text(),
                _hx_exe_args->text(),
                stored_batch_name(_hx_batch_combobox, _shown_record.halvex.batch_name),
                _hx_batch_cmd->text(),
                _hx_batch_script->text(),
                _hx_batch_options->text()};
    p.lumora = {_lm_path->text(),
                _lm_args->text(),
                _lm_exe->text(),
                _lm_exe_args->text(),
                stored_batch_name(_lm_batch_combobox, _shown_record.lumora.batch_name),
                _lm_batch_cmd->text(),
                _lm_batch_script->text(),
                _lm_batch_options->text()};
    p.forgeline.path = _fl_path->text();
    p.forgeline.args = _fl_args->text();
    return p;
}

bool remote_client_t::write_profile(QString& name)
{
    if (!_client_settings)
        load_remote_client_settings();
    if (name.isEmpty())
        name = "Default";
    const profile_t p = profile_from_window();
    // Of the profile the window shows, only what the user changed is stored,
    // over what the file holds by now.
    const bool shown = name == _shown_profile && _client_settings->contains(name);
    if (!(shown ? _client_settings->save_profile_changes(name, _shown_values, p)
                : _client_settings->save_profile(name, p))) {
        show_critical("Profile Not Saved", _client_settings->error());
        return false;
    }
    if (name != _shown_profile)
        return true;
    profile_t stored;
    if (!_client_settings->profile(name, stored))
        return true;
    const bool outside_changes = stored != merge_profile_changes(_shown_values, p, _shown_record);
    _shown_record = stored;
    if (!outside_changes) {
        _shown_values = p;
        return true;
    }
    // What was changed elsewhere in the fields the user left came in with
    // the save: the window shows it too.
    show_profile_values(stored);
    _shown_values = profile_from_window();
    return true;
}

bool remote_client_t::store_shown_profile()
{
    if (_shown_profile.isEmpty() || profile_from_window() == _shown_values)
        return true;
    QString name = _shown_profile;
    return write_profile(name);
}

bool remote_client_t::save_current_profile()
{
    if (QListWidgetItem* current = _profile_list_widget->currentItem()) {
        if (current->text() == _shown_profile)
            return store_shown_profile();
        QString name = current->text();
        return write_profile(name);
    }

    debug_print("remote_client_t::save_current_profile _profile_list count before add profile: %d \n",
                int(_profile_list.size()));
    // A new profile is named after its remote host; "host (2)", "host (3)", ...
    // keep it apart from profiles that already carry that name.
    // A name holds no group separators: "/" and "\" become "-".
    QString base = _remote_host->text();
    base.replace(QLatin1Char('/'), QLatin1Char('-')).replace(QLatin1Char('\\'), QLatin1Char('-'));
    QString name = base;
    for (int n = 2; _client_settings->contains(name) || (name.isEmpty() && _client_settings->contains("Default"));
         ++n)
        name = QString("%1 (%2)").arg(base.isEmpty() ? QString("Default") : base).arg(n);
    if (!write_profile(name))
        return false;
    update_profile_list();
    // What it holds came from the window just now: whoever saved it (a launch,
    // say) says what is wrong with it, not the selection.
    _selecting_saved_profile = true;
    const bool selected = select_profile_by_name(name);
    _selecting_saved_profile = false;
    if (!selected)
        printf("%s::%s Error - Failed to find new profile in profile list: %s \n", "remote_client_t",
               "save_current_profile", L8(name));
    debug_print("remote_client_t::save_current_profile _profile_list count after add profile: %d \n",
                int(_profile_list.size()));
    return true;
}

void remote_client_t::update_profile_list()
{
    _profile_list = _client_settings->profile_names();
    debug_print("%s::%s   Profiles found: %d\n", "remote_client_t", "update_profile_list", int(_profile_list.size()));
    if (debug_output_enabled)
        for (const QString& name : std::as_const(_profile_list))
            debug_print("%s::%s   Profile: %s\n", "remote_client_t", "update_profile_list", L8(name));

    _updating_profile_list = true;
    _profile_list_widget->clear();
    _profile_list_widget->addItems(_profile_list);
    _updating_profile_list = false;
    if (!_client_settings->contains(_shown_profile))
        _shown_profile.clear();
}
