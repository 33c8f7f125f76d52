// Launching and ending a session, from the window and in no-window mode.

#include "app/debug_log.h"
#include "app/remote_main_window.h"
#include "app/user_messages.h"
#include "client/hop_questions.h"
#include "client/remote_client.h"
#include "client/session_output.h"
#include "engine/remote_engine.h"
#include "settings/batch_definitions.h"
#include "settings/profile_store.h"

#include <QDateTime>
#include <QLabel>
#include <QPointer>
#include <QApplication>
#include <QProgressDialog>
#include <QTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <cstdio>
#include <memory>

static const char* state_name(remote_client_t::session_state_t state)
{
    switch (state) {
    case remote_client_t::session_state_t::no_session: return "no session";
    case remote_client_t::session_state_t::launching: return "launching";
    case remote_client_t::session_state_t::running: return "running";
    case remote_client_t::session_state_t::ending: return "ending";
    case remote_client_t::session_state_t::launch_failed: return "launch failed";
    case remote_client_t::session_state_t::exiting: return "exiting";
    }
    return "?";
}

void remote_client_t::set_session_state(session_state_t state)
{
    if (state == _session_state)
        return;
    debug_print("%s::%s %s -> %s\n", "remote_client_t", "set_session_state", state_name(_session_state),
                state_name(state));
    _session_state = state;
}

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
    show_warning("Meridane Software", "You must enter a Remote Host.");
    return false;
}

// A product submitted through a batch system the definitions no longer know
// would start on the login node instead: the launch is refused.
bool remote_client_t::refuse_missing_batch_system(const profile_t& profile, int product)
{
    if (product == PRODUCT_FORGELINE)
        return false;
    const QString system = chosen_batch_system(product == PRODUCT_HALVEX ? profile.halvex : profile.lumora);
    if (system.isEmpty() || (_batch_settings && _batch_settings->names().contains(system)))
        return false;
    show_critical("Batch System Missing",
                  "The profile submits the product through the batch system \"" + system +
                      "\", which the batch queue definitions do not describe.\n"
                      "Choose a batch system, or install definitions that describe it.");
    return true;
}

void remote_client_t::launch_product(int product, const QString& product_name)
{
    // A selected profile that the store refuses (its hop count is damaged) was
    // not loaded: the window does not show it, and is not stored over it.
    const QString selected = launched_profile_name();
    profile_t stored;
    if (!_no_gui && !selected.isEmpty() && selected != _shown_profile && _client_settings->contains(selected) &&
        !_client_settings->profile(selected, stored)) {
        show_critical("Profile Not Loaded", _client_settings->error());
        return;
    }
    if (!validate_remote_host())
        return;
    if (!_no_gui && !save_current_profile())
        return;
    const profile_t profile = profile_from_window();
    if (refuse_missing_batch_system(profile, product))
        return;
    remote_data_t* request = make_session_request(profile, product, launched_profile_name());
    if (product == PRODUCT_HALVEX)
        request->dump();
    start_debug_session(request, product_name);
}

void remote_client_t::launch_hx()
{
    launch_product(PRODUCT_HALVEX, "Halvex");
}

void remote_client_t::launch_lm()
{
    launch_product(PRODUCT_LUMORA, "Lumora");
}

void remote_client_t::launch_fl()
{
    launch_product(PRODUCT_FORGELINE, "Forgeline");
}

// The profile a launch runs: in the window the one selected in the list (a new
// one was just stored under its name), in no-window mode the one named.
QString remote_client_t::launched_profile_name() const
{
    if (_no_gui)
        return _shown_profile;
    QListWidgetItem* current = _profile_list_widget->currentItem();
    return current ? current->text() : QString();
}

// Takes the request over: it is released once the engine's launch has returned.
// The launch's progress comes up with its first step, never over a question a
// host asks meanwhile: both are modal, and the later one would take the
// keyboard and the mouse from the question.
static void show_progress(QProgressDialog* progress)
{
    if (!progress->isVisible() && !QApplication::activeModalWidget())
        progress->show();
}

void remote_client_t::start_debug_session(remote_data_t* request, const QString& product_name)
{
    std::unique_ptr<remote_data_t> owned_request(request);
    if (_remote_engine)
        return;
    _remote_engine = new remote_engine_t;
    if (_no_gui)
        connect(_remote_engine, SIGNAL(session_exit()), _main_window, SLOT(close()));
    // A session that was lost may be launched again at once, once it is gone.
    connect(_remote_engine, &remote_engine_t::launch_again, this,
            [this] { QTimer::singleShot(0, this, &remote_client_t::launch_session); });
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
    const QString profile_name = launched_profile_name();
    const QString running = "Profile <b>" + profile_name + "/" + product_name + "</b> debug session is running... ";
    _status_label->setText(_no_gui ? running
                                   : "Profile <b>" + profile_name + "/" + product_name +
                                         "</b> debug session is starting... ");
    if (!_encoding_type.isEmpty())
        _remote_engine->set_encoding_type(_encoding_type);

    // The session's output, after what earlier sessions printed; a run without
    // a window has no window to show it in (it is on standard output and in the log).
    if (!_no_gui) {
        session_output_t* output = session_output();
        output->start_section(QString("--- %1: profile %2, %3 ---")
                                  .arg(QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss"), profile_name,
                                       product_name));
        connect(_remote_engine, &remote_engine_t::output, output, &session_output_t::append);
    }

    // While the launch waits for the chain, the window says what it waits for
    // and the launch can be cancelled.
    QPointer<QProgressDialog> progress;
    if (!_no_gui) {
        // How long the search takes is not known beforehand: a busy bar and the step it is at.
        progress = new QProgressDialog("Launching...", "Cancel", 0, 0, _main_window);
        progress->setObjectName("launch_progressDialog");
        progress->setWindowTitle("Launching " + product_name);
        progress->setWindowModality(Qt::ApplicationModal);
        progress->setAutoClose(false);
        progress->setAutoReset(false);
        progress->setMinimumDuration(0);
        progress->hide();
        connect(progress, &QProgressDialog::canceled, _remote_engine, &remote_engine_t::cancel_launch);
        connect(_remote_engine, &remote_engine_t::launch_step, progress,
                [progress](const QString& text) {
                    progress->setLabelText(text);
                    show_progress(progress);
                });
        QTimer::singleShot(400, progress, [progress] { show_progress(progress); });
    }

    // Whatever a host of the chain asks reaches the user.
    if (!request->_host_list.isEmpty())
        new hop_questions_t(_remote_engine, request->_host_list.first()._host_name);

    set_session_state(session_state_t::launching);
    _remote_engine->launch(request);
    // The keyboard goes back to the window the progress dialog stood over.
    const bool progress_shown = progress && progress->isVisible();
    delete progress;
    if (progress_shown && _main_window) {
        _main_window->raise();
        _main_window->activateWindow();
    }
    if (_session_state == session_state_t::launching) {
        set_session_state(session_state_t::running);
        _status_label->setText(running);
    }
}

void remote_client_t::end_debug_session(bool user_requested)
{
    if (!_remote_engine || _session_state == session_state_t::ending)
        return;
    // The engine is inside its launch: the launch is cancelled, and ends the session itself.
    if (user_requested && _session_state == session_state_t::launching) {
        _remote_engine->cancel_launch();
        return;
    }
    if (user_requested)
        set_session_state(session_state_t::ending);
    disconnect(_remote_engine, SIGNAL(session_exit()), this, SLOT(handle_engine_exit()));
    if (user_requested)
        delete _remote_engine;
    else
        _remote_engine->deleteLater(); // it is still emitting session_exit()
    _remote_engine = nullptr;
    _launch_button->setText("Launch Debug Session");
    _launch_button->setIcon(*_play_icon);
    _status_label->setText("No session running");
    if (_session_state == session_state_t::running || _session_state == session_state_t::ending ||
        (!_no_gui && _session_state == session_state_t::launch_failed))
        set_session_state(session_state_t::no_session);
}

void remote_client_t::handle_engine_exit()
{
    // A launch that stopped, or a session that ended with a failure: a no-window
    // run then ends with exit code 1.
    const bool failed = _remote_engine && !_remote_engine->failure_title().isEmpty();
    if (_session_state == session_state_t::launching || failed)
        set_session_state(session_state_t::launch_failed);
    end_debug_session(false);
    if (_no_gui)
        exit_app();
}

void remote_client_t::execute(const QString& profile)
{
    debug_print("remote_client_t::execute executing...  \n");
    if (!_client_settings->contains(profile)) {
        printf("The profile \"%s\" does not exist in the settings file %s.\n", L8(profile),
               L8(_client_settings->file_name()));
        finish_no_gui_run(1);
        return;
    }
    // Exactly the named profile is launched, whatever the window showed before.
    profile_t record;
    if (!_client_settings->profile(profile, record)) {
        show_critical("Profile Not Loaded", _client_settings->error());
        finish_no_gui_run(1);
        return;
    }
    if (!_client_settings->error().isEmpty())
        show_critical("Settings Not Saved", _client_settings->error());
    _shown_profile = profile;
    if (record.remote_host.isEmpty()) {
        show_warning("Meridane Software", "You must enter a Remote Host.");
        finish_no_gui_run(1);
        return;
    }
    if (refuse_missing_batch_system(record, PRODUCT_HALVEX)) {
        finish_no_gui_run(1);
        return;
    }
    remote_data_t* request = make_session_request(record, PRODUCT_HALVEX, profile);
    request->dump();
    start_debug_session(request, "Halvex");
    // A launch that stopped at its own checks never started a session.
    if (!_remote_engine && _session_state != session_state_t::exiting)
        finish_no_gui_run(1);
}

void remote_client_t::stop_on_signal()
{
    if (_remote_engine && _session_state == session_state_t::launching) {
        // Inside the launch's wait: the launch ends first, then the program.
        _remote_engine->cancel_launch();
        QMetaObject::invokeMethod(this, &remote_client_t::stop_on_signal, Qt::QueuedConnection);
        return;
    }
    end_debug_session(true);
    if (_no_gui)
        exit_app();
    else
        _main_window->close();
}

void remote_client_t::finish_no_gui_run(int exit_code)
{
    if (exit_code != 0)
        set_session_state(session_state_t::launch_failed);
    exit_app();
}
