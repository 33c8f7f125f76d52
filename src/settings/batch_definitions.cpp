// Batch queue systems, described in a definitions file beside the program.

#include "app/debug_log.h"
#include "app/remote_main_window.h"
#include "app/user_messages.h"
#include "client/remote_client.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTabWidget>
#include <cstdio>

static const char NOT_APPLICABLE[] = "Not Applicable";

QString remote_client_t::batch_definitions_path() const
{
    return EXECUTABLE_PATH + QDir::separator() + "mrd_batch_defs.ini";
}

void remote_client_t::init_batch_settings()
{
    delete _batch_settings;
    _batch_settings = new QSettings(batch_definitions_path(), QSettings::IniFormat);
    if (_batch_settings->status() != QSettings::NoError) {
        show_warning(_main_window, "Error", "Error loading file:\n" + batch_definitions_path());
        return;
    }
    debug_print("%s::%s  filename: %s \n", "remote_client_t", "init_batch_settings",
                L8(QFileInfo(_batch_settings->fileName()).fileName()));

    _batch_settings->beginGroup("batch-defs");
    const QStringList systems = _batch_settings->childGroups();
    _batch_settings->endGroup();

    debug_print("%s::%s  Before clear, combo count %d \n", "remote_client_t", "init_batch_settings",
                _lm_batch_combobox->count());
    _hx_batch_combobox->clear();
    _lm_batch_combobox->clear();
    _hx_batch_combobox->addItem(QIcon(), NOT_APPLICABLE);
    _lm_batch_combobox->addItem(QIcon(), NOT_APPLICABLE);
    for (int i = 0; i < systems.size(); ++i) {
        _batch_settings->beginGroup("batch-defs");
        _batch_settings->beginGroup(systems[i]);
        const QString name = _batch_settings->value("name").toString();
        debug_print("%s::%s  Group: %s Inserting name: %s \n", "remote_client_t", "init_batch_settings",
                    L8(systems[i]), L8(name));
        _hx_batch_combobox->insertItem(i + 1, name);
        _lm_batch_combobox->insertItem(i + 1, name);
        _batch_settings->endGroup();
        _batch_settings->endGroup();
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

void remote_client_t::handle_batch_combobox_changed(QString text, QFrame* batch_frame)
{
    if (!_initialized)
        return;
    debug_print(" remote_client_t::handle_batch_combobox_changed to %s\n", L8(text));
    if (text == QLatin1String(NOT_APPLICABLE)) {
        batch_frame->hide();
    } else {
        batch_frame->show();
        customize_batch_labels(text);
    }
}

void remote_client_t::customize_batch_labels(const QString& system)
{
    if (!_batch_settings) {
        printf("remote_client_t::customize_batch_labels - Error - Batch queue definitions not initialized.\n");
        return;
    }
    const QString title = _product_tab_widget->tabText(_product_tab_widget->currentIndex());
    _batch_settings->beginGroup("batch-defs");
    _batch_settings->beginGroup(system);
    auto value = [this](const char* key) { return _batch_settings->value(key, QString()).toString(); };
    if (title == QLatin1String("Halvex")) {
        _hx_batch_cmd_label->setText(value("submit_cmd_label"));
        _hx_batch_cmd->setText(value("submit_default_cmd"));
        _hx_batch_script_label->setText(value("hx_script_label"));
        _hx_batch_script->setText(value("hx_default_script"));
        _hx_batch_options_label->setText(value("batch_options_label"));
    } else if (title == QLatin1String("Lumora")) {
        _lm_batch_cmd_label->setText(value("submit_cmd_label"));
        _lm_batch_cmd->setText(value("submit_default_cmd"));
        _lm_batch_script_label->setText(value("hx_script_label"));
        _lm_batch_script->setText(value("hx_default_script"));
        _lm_batch_options_label->setText(value("batch_options_label"));
    }
    _batch_settings->endGroup();
    _batch_settings->endGroup();
}

void remote_client_t::handle_import_batch_clicked()
{
    const QString file = QFileDialog::getOpenFileName(_main_window, "Import Batch Queue Definitions .ini file",
                                                      QDir::homePath(), "Init Files (*.ini);;All Files (*.*)");
    if (file.isNull())
        return;
    debug_print("%s::%s - filename selected: %s\n", "remote_client_t", "handle_import_batch_clicked", L8(file));

    {
        QSettings chosen(file, QSettings::IniFormat);
        if (chosen.status() != QSettings::NoError) {
            show_warning(_main_window, "Error", "Error loading file:\n" + file);
            return;
        }
        chosen.beginGroup("batch-defs");
        const bool has_definitions = !chosen.childGroups().isEmpty();
        chosen.endGroup();
        if (!has_definitions) {
            show_warning(_main_window, "Error",
                         "Error loading file:\n" + file + "\n File does not contain batch queueing system definitions.");
            return;
        }
    }

    const QString target = batch_definitions_path();
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser |
                                      QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther);

    QString backup;
    for (int n = 0; n <= 10; ++n) {
        const QString candidate = target + ".BAK" + QString::number(n);
        if (!QFile::exists(candidate)) {
            if (n <= 9)
                backup = candidate;
            break;
        }
        if (n > 9)
            break;
        debug_print("%s::%s - Backup file exists: %s\n", "remote_client_t", "handle_import_batch_clicked",
                    L8(candidate));
    }
    if (backup.isEmpty() || !QFile::rename(target, backup)) {
        show_warning(_main_window, "Error",
                     "Unable to back up :\n" + target + "\n If .BAK file exists, try removing it.");
        return;
    }

    if (!QFile::copy(file, target)) {
        // Never leave the program without definitions: the old file comes back.
        QFile::rename(backup, target);
        show_warning(_main_window, "Error", "Unable to copy imported file:\n" + file + "\n to file:\n" + target);
        return;
    }
    QFile::setPermissions(target, QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther);
    init_batch_settings();
}
