// The batch queue choice of the product tabs, filled from the batch queue
// definitions beside the program.

#include "app/debug_log.h"
#include "app/remote_main_window.h"
#include "app/user_messages.h"
#include "client/remote_client.h"
#include "settings/batch_definitions.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTabWidget>
#include <cstdio>

// The first entry of both batch combo boxes, and the text that handle_batch_combobox_changed
// compares against to hide the batch frame, so the two places always agree.
static const char NOT_APPLICABLE[] = "Not Applicable";

QString remote_client_t::batch_definitions_path() const
{
    return batch_definitions_t::installed_path();
}

// Replaces any earlier definitions object with a new one loaded from the installed path. When
// loading fails, the warning is shown and the combo boxes are not refilled, so they keep the
// entries they had.
void remote_client_t::init_batch_settings()
{
    delete _batch_settings;
    _batch_settings = new batch_definitions_t;
    if (!_batch_settings->load(batch_definitions_path())) {
        show_warning("Error", "Error loading file:\n" + batch_definitions_path());
        return;
    }
    debug_print("%s::%s  filename: %s \n", "remote_client_t", "init_batch_settings",
                L8(QFileInfo(_batch_settings->file_name()).fileName()));
    fill_batch_comboboxes();
}

// Both combo boxes get the same list: "Not Applicable" at index 0, then each definition name at
// index i + 1. Three groups give four entries, and a name's place in names() is its combo index
// minus one.
void remote_client_t::fill_batch_comboboxes()
{
    debug_print("%s::%s  Before clear, combo count %d \n", "remote_client_t", "init_batch_settings",
                _lm_batch_combobox->count());
    _hx_batch_combobox->clear();
    _lm_batch_combobox->clear();
    _hx_batch_combobox->addItem(QIcon(), NOT_APPLICABLE);
    _lm_batch_combobox->addItem(QIcon(), NOT_APPLICABLE);
    // names() must hold at least as many entries as groups(), because it is indexed by the number
    // of groups.
    const QStringList systems = _batch_settings->groups();
    const QStringList names = _batch_settings->names();
    for (int i = 0; i < systems.size(); ++i) {
        debug_print("%s::%s  Group: %s Inserting name: %s \n", "remote_client_t", "init_batch_settings",
                    L8(systems[i]), L8(names[i]));
        _hx_batch_combobox->insertItem(i + 1, names[i]);
        _lm_batch_combobox->insertItem(i + 1, names[i]);
    }
}

void remote_client_t::handle_hx_batch_combobox_changed(QString text)
{
    handle_batch_combobox_changed(text, _hx_batch_frame);
}

void remote_client_t::handle_lm_batch_combobox_changed(QString text)
{
    handle_batch_combobox_changed(text, _lm_batch_frame);
}

// Does nothing until _initialized is set, so a change that fires before then leaves the frame as
// it is.
void remote_client_t::handle_batch_combobox_changed(QString text, QFrame* batch_frame)
{
    if (!_initialized)
        return;
    debug_print(" remote_client_t::handle_batch_combobox_changed to %s\n", L8(text));
    // The placeholder entry hides that product's batch fields. Any other name shows them and loads
    // that definition's labels.
    if (text == QLatin1String(NOT_APPLICABLE)) {
        batch_frame->hide();
    } else {
        batch_frame->show();
        customize_batch_labels(text);
    }
}

// Which product's widgets are set depends on the current tab's text, not on which combo box
// changed. A tab titled neither "Halvex" nor "Lumora" changes nothing.
void remote_client_t::customize_batch_labels(const QString& system)
{
    if (!_batch_settings) {
        printf("remote_client_t::customize_batch_labels - Error - Batch queue definitions not initialized.\n");
        return;
    }
    const QString title = _product_tab_widget->tabText(_product_tab_widget->currentIndex());
    const batch_labels_t labels = _batch_settings->labels(system);
    if (title == QLatin1String("Halvex")) {
        _hx_batch_cmd_label->setText(labels.submit_cmd_label);
        _hx_batch_cmd->setText(labels.submit_default_cmd);
        _hx_batch_script_label->setText(labels.script_label);
        _hx_batch_script->setText(labels.default_script);
        _hx_batch_options_label->setText(labels.options_label);
    } else if (title == QLatin1String("Lumora")) {
        _lm_batch_cmd_label->setText(labels.submit_cmd_label);
        _lm_batch_cmd->setText(labels.submit_default_cmd);
        _lm_batch_script_label->setText(labels.script_label);
        _lm_batch_script->setText(labels.default_script);
        _lm_batch_options_label->setText(labels.options_label);
    }
}

// A cancelled dialog gives a null string and nothing happens. install returns an empty string on
// success and a message otherwise. Only on success are the definitions reloaded and both boxes
// refilled, with the confirmation shown in the status bar for 5000 ms.
void remote_client_t::handle_import_batch_clicked()
{
    const QString file = QFileDialog::getOpenFileName(_main_window, "Import Batch Queue Definitions .ini file",
                                                      QDir::homePath(), "Batch Queue Definitions (*.ini);;All Files (*.*)");
    if (file.isNull())
        return;
    debug_print("%s::%s - filename selected: %s\n", "remote_client_t", "handle_import_batch_clicked", L8(file));

    const QString failure = batch_definitions_t::install(file, batch_definitions_path());
    if (!failure.isEmpty()) {
        show_warning("Error", failure);
        return;
    }
    init_batch_settings();
    _status_bar->showMessage("Installed the batch queue definitions from " + QDir::toNativeSeparators(file), 5000);
}
