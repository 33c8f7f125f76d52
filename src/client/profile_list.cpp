// The profile list of the main window and the profile name dialog.

#include "app/debug_log.h"
#include "app/forms.h"
#include "app/remote_main_window.h"
#include "client/remote_client.h"
#include "settings/profile_store.h"

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>
#include <QToolButton>
#include <cstdio>

// Loads the list's current item into the form when it is also selected. Otherwise it empties the
// form, forgets the shown profile with its stored record and window values, and disables the
// buttons that need a selection.
void remote_client_t::handle_profile_selected()
{
    debug_print("%s::handle_profile_selected   \n", "remote_client_t");
    QListWidgetItem* item = _profile_list_widget->currentItem();
    if (item && item->isSelected()) {
        const QString name = item->text();
        debug_print("%s::handle_profile_selected isSelected %s  Loading Profile: %s\n", "remote_client_t", "true",
                    L8(name));
        // The window may still hold the profile being left: store it before it is replaced.
        if (!_updating_profile_list && _shown_profile != name)
            store_shown_profile();
        clear_profile_widgets();
        reset_host_table_comboboxes();
        // Cleared before loading and set again only when load_profile succeeds. After a failed
        // load the form holds no profile, so leaving the row later stores nothing over it.
        _shown_profile.clear();
        if (load_profile(name))
            _shown_profile = name;
        enable_profile_buttons(true);
    } else {
        clear_profile_widgets();
        reset_host_table_comboboxes();
        _shown_profile.clear();
        _shown_record = profile_t();
        _shown_values = profile_t();
        enable_profile_buttons(false);
    }
}

// Stores the profile being left when the current row moves. While update_profile_list refills the
// list, its clear and refill move the current row too, and those moves store nothing.
void remote_client_t::handle_profile_selected_changed(QListWidgetItem* current, QListWidgetItem* previous)
{
    if (current && previous)
        debug_print("%s::handle_profile_selected_changed   \n", "remote_client_t");
    if (!previous || _updating_profile_list)
        return;
    debug_print("%s::handle_profile_selected_changed  Saving previous Profile: %s  isSelected %s \n",
                "remote_client_t", L8(previous->text()), previous->isSelected() ? "true" : "false");
    // Only the values of the profile the window shows are stored: a profile that
    // was deselected before left blank fields behind, which must not replace it.
    if (previous->text() != _shown_profile)
        return;
    store_shown_profile();
}

void remote_client_t::enable_profile_buttons(bool enable)
{
    debug_print("%s::enable_profile_buttons   \n", "remote_client_t");
    // Delete and export act on the selected rows, so they are enabled only while a profile is
    // selected.
    _delete_profile_button->setEnabled(enable);
    _export_profile_button->setEnabled(enable);
}

void remote_client_t::clear_profile_widgets()
{
    _remote_host->clear();
    _remote_value->clear();
    // Index 0 of each combo box is its first entry; for the batch boxes that is "Not Applicable".
    // The host table keeps its rows, and only their contents go.
    _remote_key_combobox->setCurrentIndex(0);
    _remote_commands->clear();
    _host_table->clearContents();
    for (QLineEdit* edit : {_hx_path, _hx_args, _hx_exe, _hx_exe_args})
        edit->clear();
    _hx_batch_combobox->setCurrentIndex(0);
    for (QLineEdit* edit : {_hx_batch_cmd, _hx_batch_script, _hx_batch_options, _lm_path, _lm_args, _lm_exe,
                            _lm_exe_args})
        edit->clear();
    _lm_batch_combobox->setCurrentIndex(0);
    for (QLineEdit* edit : {_lm_batch_cmd, _lm_batch_script, _lm_batch_options, _fl_path, _fl_args})
        edit->clear();
}

// Setting the current row runs the selection handlers, which store the profile left and load the
// one found. With no match the first row is chosen instead and false is returned, so callers can
// report it; an empty list selects nothing.
bool remote_client_t::select_profile_by_name(const QString& name)
{
    for (int row = 0; row < _profile_list_widget->count(); ++row) {
        if (_profile_list_widget->item(row)->text() == name) {
            _profile_list_widget->setCurrentRow(row);
            return true;
        }
    }
    select_first_profile();
    return false;
}

void remote_client_t::select_first_profile()
{
    if (_profile_list_widget->count() > 0)
        _profile_list_widget->setCurrentRow(0);
}

void remote_client_t::handle_save_profile_clicked(bool checked)
{
    debug_print("%s::%s checked: %s \n", "remote_client_t", "handle_save_profile_clicked",
                checked ? "true" : "false");
    // The dialog is loaded from its .ui file on first use and kept for later saves. A form that is
    // not a QDialog is deleted, and nothing is saved.
    if (!_profile_name_dialog) {
        const QString path = UI_PATH + "profile_name_dialog.ui";
        QWidget* widget = load_form(path, _main_window);
        debug_print("ui_file: %s \n", L8(path));
        _profile_name_dialog = qobject_cast<QDialog*>(widget);
        if (!_profile_name_dialog) {
            delete widget;
            printf("%s::%s - Failed to find profile_name_dialog .ui file.\n", "remote_client_t",
                   "handle_save_profile_clicked");
            return;
        }
    }
    QLineEdit* name_edit = _profile_name_dialog->findChild<QLineEdit*>("profile_name_lineEdit");
    if (!name_edit) {
        printf("%s::%s Error - Failed to find save profile edit. \n", "remote_client_t", "handle_save_profile_clicked");
        return;
    }
    QListWidgetItem* current = _profile_list_widget->currentItem();
    // The name starts as the selected profile's, so accepting the dialog unchanged stores over
    // that profile.
    if (current && current->isSelected())
        name_edit->setText(current->text());
    else
        name_edit->clear();

    if (_profile_name_dialog->exec() != QDialog::Accepted)
        return;

    QString name = name_edit->text();
    debug_print("%s::%s about to save profile: %s \n", "remote_client_t", "handle_save_profile_clicked", L8(name));
    // An empty name is stored as "Default"; write_profile hands that name back through `name`, so
    // the lookups below use it.
    if (!write_profile(name))
        return;
    // The window's values are now stored under the new name: that is the profile it shows.
    _shown_profile = name;
    // Record and window values are set before the list is refilled. handle_profile_selected then
    // finds _shown_profile equal to the new row's name, stores nothing more and reloads it.
    _client_settings->profile(name, _shown_record);
    _shown_values = profile_from_window();
    update_profile_list();
    if (!select_profile_by_name(name))
        printf("%s::%s Error - Failed to find new profile in profile list \n", "remote_client_t",
               "handle_save_profile_clicked");
}

void remote_client_t::handle_new_profile_clicked(bool checked)
{
    debug_print("%s::%s checked: %s \n", "remote_client_t", "handle_new_profile_clicked", checked ? "true" : "false");
    // What the window shows of the profile being left is kept, as a change of selection keeps it.
    store_shown_profile();
    // With no current item and no selection, handle_profile_selected takes its clearing branch.
    _profile_list_widget->setCurrentItem(nullptr);
    _profile_list_widget->clearSelection();
    // The selection handler cleared the form; a new profile starts as the window does.
    if (!_default_user_name.isEmpty()) {
        // The user name field is prefilled only when a default user name is known.
        _remote_key_combobox->setCurrentIndex(AUTH_USER_NAME);
        _remote_value->setText(_default_user_name);
    }
    // Focus goes to the first host cell, where a new profile's path begins.
    _host_table->setCurrentCell(0, 0);
    _host_table->setFocus(Qt::OtherFocusReason);
}
