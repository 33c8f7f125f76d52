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

// The request for one product tab: its path, arguments, program to debug and,
// unless "Not Applicable" is chosen, its batch submission.
remote_data_t* remote_client_t::make_request(int product, QLineEdit* path, QLineEdit* args, QLineEdit* exe,
                                             QLineEdit* exe_args, QComboBox* batch, QLineEdit* batch_cmd,
                                             QLineEdit* batch_script, QLineEdit* batch_options)
{
    auto* request = new remote_data_t;
    request->_host_list = build_remote_host_path();
    request->_product = product;
    request->set_mrd_path(path->text());
    request->_mrd_arguments = args->text();
    request->_target_location = exe->text();
    request->_target_arguments = exe_args->text();
    request->set_batch_system(batch->currentText());
    if (batch->currentText() != QLatin1String(NOT_APPLICABLE)) {
        request->_batch_submit_command = batch_cmd->text();
        request->_batch_script = batch_script->text();
        request->_batch_options = batch_options->text();
    }
    return request;
}

void remote_client_t::launch_hx()
{
    if (!validate_remote_host())
        return;
    if (!_no_gui)
        save_current_profile();
    remote_data_t* request = make_request(PRODUCT_HALVEX, _hx_path, _hx_args, _hx_exe, _hx_exe_args,
                                          _hx_batch_combobox, _hx_batch_cmd, _hx_batch_script, _hx_batch_options);
    request->dump();
    start_debug_session(request, "Halvex");
}

void remote_client_t::launch_lm()
{
    if (!validate_remote_host())
        return;
    if (!_no_gui)
        save_current_profile();
    start_debug_session(make_request(PRODUCT_LUMORA, _lm_path, _lm_args, _lm_exe, _lm_exe_args, _lm_batch_combobox,
                                     _lm_batch_cmd, _lm_batch_script, _lm_batch_options),
                        "Lumora");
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
