// Launching and ending a session, from the window and in no-window mode.

#include "app/debug_log.h"
#include "app/remote_main_window.h"
#include "app/user_messages.h"
#include "client/remote_client.h"
#include "engine/remote_engine.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <cstdio>
#include <memory>

static const char NOT_APPLICABLE[] = "Not Applicable";

void remote_client_t::launch_session()
{
    if (_remote_engine) {
        end_debug_session(true);
        return;
    }
    const QString title = _product_tab_widget->tabText(_product_tab_widget->currentIndex());
    if (title == QLatin1String("Halvex"))
        launch_hx();
    else if (title == QLatin1String("Lumora"))
        launch_lm();
    else if (title == QLatin1String("Forgeline"))
        launch_fl();
    else
        printf("remote_client_t::launch_session Error determining product");
}

bool remote_client_t::validate_remote_host()
{
    if (!_remote_host->text().isEmpty())
        return true;
    show_warning(_main_window, "Meridane Software", "You must enter a Remote Host.");
    return false;
}

void remote_client_t::launch_hx()
{
    if (!validate_remote_host())
        return;
    if (!_no_gui)
        save_current_profile();
    auto* request = new remote_data_t;
    request->_host_list = build_remote_host_path();
    request->_product = PRODUCT_HALVEX;
    request->set_mrd_path(_hx_path->text());
    request->_mrd_arguments = _hx_args->text();
    request->_target_location = _hx_exe->text();
    request->_target_arguments = _hx_exe_args->text();
    request->set_batch_system(_hx_batch_combobox->currentText());
    if (_hx_batch_combobox->currentText() != QLatin1String(NOT_APPLICABLE)) {
        request->_batch_submit_command = _hx_batch_cmd->text();
        request->_batch_script = _hx_batch_script->text();
        request->_batch_options = _hx_batch_options->text();
    }
    request->dump();
    start_debug_session(request, "Halvex");
}

void remote_client_t::launch_lm()
{
    if (!validate_remote_host())
        return;
    if (!_no_gui)
        save_current_profile();
    auto* request = new remote_data_t;
    request->_host_list = build_remote_host_path();
    request->_product = PRODUCT_LUMORA;
    request->set_mrd_path(_lm_path->text());
    request->_mrd_arguments = _lm_args->text();
    request->_target_location = _lm_exe->text();
    request->_target_arguments = _lm_exe_args->text();
    request->set_batch_system(_lm_batch_combobox->currentText());
    if (_lm_batch_combobox->currentText() != QLatin1String(NOT_APPLICABLE)) {
        request->_batch_submit_command = _lm_batch_cmd->text();
        request->_batch_script = _lm_batch_script->text();
        request->_batch_options = _lm_batch_options->text();
    }
    start_debug_session(request, "Lumora");
}

void remote_client_t::launch_fl()
{
    if (!validate_remote_host())
        return;
    if (!_no_gui)
        save_current_profile();
    auto* request = new remote_data_t;
    request->_host_list = build_remote_host_path();
    request->_product = PRODUCT_FORGELINE;
    request->set_mrd_path(_fl_path->text());
    request->_mrd_arguments = _fl_args->text();
    start_debug_session(request, "Forgeline");
}

// Takes the request over: it is released once the engine's launch has returned.
void remote_client_t::start_debug_session(remote_data_t* request, const QString& product_name)
{
    std::unique_ptr<remote_data_t> owned_request(request);
    if (_remote_engine)
        return;
    _remote_engine = new remote_engine_t;
    if (_no_gui)
        connect(_remote_engine, SIGNAL(session_exit()), _main_window, SLOT(close()));
    if (!connect(_remote_engine, SIGNAL(session_exit()), this, SLOT(handle_engine_exit()))) {
        printf("%s::%s - Error - Failed to connect _remote_engine to end_debug_session(). \n", "remote_client_t",
               "start_debug_session");
        delete _remote_engine;
        _remote_engine = nullptr;
        return;
    }
    load_vncviewer_info(request);
    debug_print("%s::%s About to give engine the following remote data:\n", "remote_client_t",
                "start_debug_session");
    request->dump();

    _launch_button->setText("End Debug Session");
    _launch_button->setIcon(*_stop_icon);
    QListWidgetItem* current = _profile_list_widget->currentItem();
    _status_label->setText("Profile <b>" + (current ? current->text() : QString()) + "/" + product_name +
                           "</b> debug session is running... ");
    if (!_encoding_type.isEmpty())
        _remote_engine->set_encoding_type(_encoding_type);

    _launching = true;
    _remote_engine->launch(request);
    _launching = false;
}

void remote_client_t::end_debug_session(bool user_requested)
{
    if (!_remote_engine || _ending_session)
        return;
    if (user_requested)
        _ending_session = true;
    disconnect(_remote_engine, SIGNAL(session_exit()), this, SLOT(handle_engine_exit()));
    if (user_requested)
        delete _remote_engine;
    else
        _remote_engine->deleteLater(); // it is still emitting session_exit()
    _remote_engine = nullptr;
    _launch_button->setText("Launch Debug Session");
    _launch_button->setIcon(*_play_icon);
    _status_label->setText("No session running");
    if (user_requested)
        _ending_session = false;
}

void remote_client_t::handle_engine_exit()
{
    if (_launching)
        _launch_failed = true;
    end_debug_session(false);
    if (_no_gui)
        exit_app();
}

void remote_client_t::execute(const QString& profile)
{
    debug_print("remote_client_t::execute executing...  \n");
    if (!_profile_list.contains(profile)) {
        printf("The profile \"%s\" does not exist in the settings file %s.\n", L8(profile),
               L8(_client_settings->fileName()));
        finish_no_gui_run(1);
        return;
    }
    load_profile(profile);
    launch_hx();
    // A launch that stopped at its own checks never started a session.
    if (!_remote_engine && !_exiting)
        finish_no_gui_run(1);
}

void remote_client_t::finish_no_gui_run(int exit_code)
{
    if (exit_code != 0)
        _launch_failed = true;
    exit_app();
}
