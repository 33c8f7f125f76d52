/*
 * Builds and tears down the client's main window. The constructor loads the form, then binds its
 * widgets by object name in three stages (main form, product tabs, menus), connecting each widget
 * to the client's slots as soon as it is found. Every lookup goes through bind, and every failed
 * lookup or connect goes through fail_binding, which prints, clears _main_window and _initialized,
 * and returns false so the stage stops at once. A later stage runs only when the earlier ones
 * succeeded, and the settings are loaded only after all three. The destructor releases what the
 * client allocated itself and leaves the bound widgets to the window that holds them.
 */
#include "client/remote_client.h"

#include "app/debug_log.h"
#include "app/forms.h"
#include "app/remote_main_window.h"
#include "app/user_messages.h"
#include "client/help_client.h"
#include "client/host_table_keys.h"
#include "client/log_folder_action.h"
#include "client/message_boxes.h"
#include "client/profile_filter.h"
#include "engine/remote_engine.h"
#include "settings/batch_definitions.h"
#include "settings/profile_store.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <cstdio>
#include <iterator>

// Prefix of every printed message. The constructor also passes it as the operation name, so its
// messages read remote_client_t::remote_client_t.
static const char CLASS_NAME[] = "remote_client_t";

// The icons live in the client's library; a static library's resources are
// registered only when asked for.
static void register_icons()
{
    // Must run before any ":/images/..." path is opened, which is why the constructor calls it
    // before creating the icons.
    Q_INIT_RESOURCE(images);
}

// _initialized ends true only when the form loaded and all three binding stages succeeded. On a
// missing form the constructor returns with _main_window still set. On a missing widget
// fail_binding has already cleared it.
remote_client_t::remote_client_t()
{
    register_icons();
    // Heap icons owned by the client and deleted in the destructor.
    _play_icon = new QIcon(":/images/images/media_play_green-16x16.png");
    _stop_icon = new QIcon(":/images/images/media_stop_red-16x16.png");

    _main_window = new remote_main_window_t;
    // Gives the window a pointer back to the client that drives it.
    _main_window->_client = this;
    set_message_boxes_parent(_main_window);
    // The callback captures this, which is why the destructor clears it before anything else.
    set_message_boxes_help([this](const QString& entry) { open_help(entry); });

    const QString form_path = UI_PATH + "remote_client.ui";
    // The form is loaded without a parent; setCentralWidget below hands it to the window.
    QWidget* central_widget = load_form(form_path, nullptr);
    if (!central_widget) {
        // The class name fills both %s slots, as the constructor's operation is its own name.
        printf("%s::%s - Failed to find central_widget .ui file: %s\n", CLASS_NAME, CLASS_NAME, L8(form_path));
        return;
    }
    // The window opens at the size the form was drawn for.
    _main_window->resize(central_widget->size());
    _main_window->setCentralWidget(central_widget);
    _main_window->setWindowIcon(QIcon(":/images/images/meridane_16.png"));
    _main_window->setWindowTitle("Halvex Remote Display Client");

    // statusBar() creates the bar when the window has none yet.
    _status_bar = _main_window->statusBar();
    _status_label = new QLabel;
    _status_label->setIndent(3);
    _status_label->setText("No session running");
    // Stretch 1 lets the label take the bar's free width, so long status texts are not cut short
    // by other status widgets.
    _status_bar->addWidget(_status_label, 1);

    // Takes the first environment entry that contains "user=" in any case. For example, "USER=dev"
    // has '=' at index 4, so mid(5) yields "dev". This must run before bind_main_form, which reads
    // _default_user_name.
    const QStringList user_entries =
        QProcess::systemEnvironment().filter(QStringLiteral("user="), Qt::CaseInsensitive);
    if (!user_entries.isEmpty()) {
        const QString& entry = user_entries.first();
        // Only the first '=' splits the entry, so "USER=a=b" yields "a=b".
        _default_user_name = entry.mid(entry.indexOf('=') + 1);
        debug_print("%s::%s default username: %s \n", CLASS_NAME, CLASS_NAME, L8(_default_user_name));
    }

    // On failure fail_binding has already printed and cleared the state; nothing further is set
    // up.
    if (!bind_main_form())
        return;
    // Runs the selection handler once with no current cell, so the hop controls start as they
    // would with nothing selected.
    handle_host_table_selection_changed(nullptr, nullptr);

    // Short-circuit: the menus are built only when the product tabs bound, and the settings are
    // loaded only when both succeeded.
    if (setup_product_tab_widgets() && setup_menus_and_actions()) {
        _initialized = true;
        load_remote_client_settings();
    }
}

// The main form's widgets, in lookup order, each connected as soon as it is found.
bool remote_client_t::bind_main_form()
{
    // The operation is the class name, matching the constructor's own failure message.
    const char* op = CLASS_NAME;
    if (!bind(_profile_browser_frame, "profile_browser_frame", op,
              "%s::%s Error - Failed to find profile browser frame. \n") ||
        !bind(_product_tab_widget, "product_tabWidget", op, "%s::%s Error - Failed to find _product_tab_widget. \n") ||
        !bind(_remote_host, "remote_host_lineEdit", op, "%s::%s Error - Failed to find remote_host. \n") ||
        !bind(_remote_key_combobox, "remote_key_comboBox", op,
              "%s::%s Error - Failed to find remote_key_combobox. \n"))
        return false;
    fill_authentication_combobox(_remote_key_combobox);
    if (!bind(_remote_value, "remote_value_lineEdit", op, "%s::%s Error - Failed to find remote_value. \n") ||
        !bind(_remote_commands, "remote_commands_lineEdit", op, "%s::%s Error - Failed to find remote_commands. \n"))
        return false;
    // With no user entry in the environment, the authentication kind and value stay as the form
    // and the fill left them.
    if (!_default_user_name.isEmpty()) {
        _remote_key_combobox->setCurrentIndex(AUTH_USER_NAME);
        _remote_value->setText(_default_user_name);
    }

    if (!bind(_launch_button, "launch_button", op, "%s::%s Error - Failed to find _launch_button. \n"))
        return false;
    // String-based connect fails at run time on an unknown signal or slot, returning false.
    // pressed() fires on the mouse press, not on release.
    if (!connect(_launch_button, SIGNAL(pressed()), this, SLOT(launch_session())))
        return fail_binding(op, "%s::%s - Failed to connect _launch_button to control. \n");

    // One row per tool button: the member to fill, its object name, the message when it is
    // missing, the slot for clicked(bool), and the message when connecting fails.
    struct tool_button_t
    {
        QToolButton** member;
        const char* name;
        const char* missing;
        const char* slot;
        const char* refused;
    };
    const tool_button_t tool_buttons[] = {
        {&_save_profile_button, "save_profile_button", "%s::%s Error - Failed to find save_profile_button. \n",
         SLOT(handle_save_profile_clicked(bool)),
         "%s::%s - Failed to connect handle_save_profile_clicked to control. \n"},
        {&_delete_profile_button, "delete_profile_button",
         "%s::%s Error - Failed to find delete_profile_button. \n", SLOT(handle_delete_profile_clicked(bool)),
         "%s::%s - Failed to connect handle_delete_profile_clicked to control. \n"},
        {&_export_profile_button, "export_profile_button",
         "%s::%s Error - Failed to find export_profile_button. \n", SLOT(handle_export_profile_clicked(bool)),
         "%s::%s - Failed to connect handle_export_profile_clicked to control. \n"},
        {&_import_profile_button, "import_profile_button",
         "%s::%s Error - Failed to find import_profile_button. \n", SLOT(handle_import_profile_clicked(bool)),
         "%s::%s - Failed to connect handle_import_profile_clicked to control. \n"},
    };
    // Stops at the first failure; buttons bound before it keep their pointers.
    for (const tool_button_t& button : tool_buttons) {
        if (!bind(*button.member, button.name, op, button.missing))
            return false;
        if (!connect(*button.member, SIGNAL(clicked(bool)), this, button.slot))
            return fail_binding(op, button.refused);
    }

    if (!bind(_profile_list_widget, "profile_listWidget", op, "%s::%s Error - Failed to find profile_list_widget. \n"))
        return false;
    // Every entry is one line of text: the list lays out thousands of them without measuring each.
    _profile_list_widget->setUniformItemSizes(true);
    // Both the current-item change and the selection change are handled, each by its own slot.
    if (!connect(_profile_list_widget, SIGNAL(currentItemChanged(QListWidgetItem*, QListWidgetItem*)), this,
                 SLOT(handle_profile_selected_changed(QListWidgetItem*, QListWidgetItem*))))
        return fail_binding(op, "%s::%s - Failed to connect handle_profile_selected_changed to control. \n");
    // itemSelectionChanged also fires for multi-selection changes that leave the current item
    // where it was.
    if (!connect(_profile_list_widget, SIGNAL(itemSelectionChanged()), this, SLOT(handle_profile_selected())))
        return fail_binding(op, "%s::%s - Failed to connect handle_profile_selected to control. \n");
    // The filter over the list and the hint for a first start are optional parts of the form.
    _profile_filter = new profile_filter_t(_profile_list_widget,
                                           _main_window->findChild<QLineEdit*>("profile_filter_lineEdit"),
                                           _main_window->findChild<QFrame*>("profile_hint_frame"),
                                           _main_window->findChild<QLabel*>("profile_caption_label"));
    // Delete in the list deletes the selected profiles, asking first as the button does.
    auto* delete_key = new QShortcut(QKeySequence::Delete, _profile_list_widget, nullptr, nullptr, Qt::WidgetShortcut);
    // The shortcut is parented to the list and scoped with Qt::WidgetShortcut, so Delete typed in
    // other fields never reaches this handler.
    connect(delete_key, &QShortcut::activated, this, [this] { handle_delete_profile_clicked(false); });
    // The hint buttons are optional: when the form lacks them, nothing is connected and binding
    // goes on.
    if (auto* button = _main_window->findChild<QPushButton*>("new_profile_hint_button"))
        connect(button, &QPushButton::clicked, this, [this] { handle_new_profile_clicked(false); });
    if (auto* button = _main_window->findChild<QPushButton*>("import_profile_hint_button"))
        connect(button, &QPushButton::clicked, this, [this] { handle_import_profile_clicked(false); });

    if (!bind(_host_table, "host_access_tableWidget", op, "%s::%s Error - Failed to find _host_table. \n"))
        return false;
    // The fit to contents runs first; the resize modes set below then take over the section
    // widths.
    _host_table->resizeColumnsToContents();
    _host_table->horizontalHeader()->setStretchLastSection(true);
    // Host, value and commands share the width; the kind column fits its choices.
    _host_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Column 1 is the authentication kind; it keeps the width of its longest choice while the
    // other columns share the rest.
    _host_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // Rows are numbered by their place: a header item of the form's would move with its row.
    for (int row = 0; row < _host_table->rowCount(); ++row)
        delete _host_table->takeVerticalHeaderItem(row);
    drive_host_table_by_keys(_host_table);
    // Removes the form's items while keeping the row count, so reset_host_table_comboboxes works
    // on the same rows.
    _host_table->clearContents();
    reset_host_table_comboboxes();
    // Connected only after the table was emptied and refilled, so those steps cannot reach the
    // handler.
    if (!connect(_host_table, SIGNAL(currentItemChanged(QTableWidgetItem*, QTableWidgetItem*)), this,
                 SLOT(handle_host_table_selection_changed(QTableWidgetItem*, QTableWidgetItem*))))
        return fail_binding(op, "%s::%s - Failed to connect handle_host_table_selection_changed to control. \n");

    if (!bind(_add_host_button, "add_host_btn", op, "%s::%s Error - Failed to find add_host_button. \n"))
        return false;
    // The add and remove buttons must exist in the form, but they are hidden and never connected
    // here.
    _add_host_button->hide();
    if (!bind(_remove_host_button, "remove_host_btn", op, "%s::%s Error - Failed to find remove_host_button. \n"))
        return false;
    // Hidden like the add button; a missing button still aborts binding.
    _remove_host_button->hide();
    if (!bind(_host_up_button, "host_up_btn", op, "%s::%s Error - Failed to find host_up_button. \n"))
        return false;
    if (!connect(_host_up_button, SIGNAL(clicked(bool)), this, SLOT(handle_host_up_clicked(bool))))
        return fail_binding(op, "%s::%s - Failed to connect handle_host_up_clicked to control. \n");
    if (!bind(_host_down_button, "host_down_btn", op, "%s::%s Error - Failed to find host_down_button. \n"))
        return false;
    if (!connect(_host_down_button, SIGNAL(clicked(bool)), this, SLOT(handle_host_down_clicked(bool))))
        return fail_binding(op, "%s::%s - Failed to connect handle_host_down_clicked to control. \n");

    return true;
}

// Clears the help callback first, since it captures this and could otherwise be called after the
// client is gone.
remote_client_t::~remote_client_t()
{
    debug_print("remote_client_t Destructor running...\n");
    set_message_boxes_help(nullptr);
    // The list's model says it is emptied as it goes; nobody is to hear it.
    delete _profile_filter;
    // Null after a failed binding. deleteLater defers the window's destruction to the event loop,
    // so its own pending events finish first.
    if (_main_window)
        _main_window->deleteLater();
    delete _client_settings;
    delete _remote_engine;
    // The help client belongs to the application; only its viewer goes with us.
    if (_assistant_client)
        _assistant_client->closeAssistant();
    delete _batch_settings;
    delete _play_icon;
    delete _stop_icon;
}

// Looks a widget of the main window up by object name and class; reports a
// missing one and gives the construction up.
template <class T>
bool remote_client_t::bind(T*& member, const char* object_name, const char* operation, const char* message)
{
    // findChild searches all descendants for the first object of type T with that name. On failure
    // member is left null.
    member = _main_window->findChild<T*>(QLatin1String(object_name));
    if (member)
        return true;
    // Returns false, so a chain of bind calls joined by || stops at the first missing widget.
    return fail_binding(operation, message);
}

bool remote_client_t::fail_binding(const char* operation, const char* format)
{
    // Each format expects two %s values: the class name, then the operation.
    printf(format, CLASS_NAME, operation);
    // Flushed at once so the message is visible even if the program ends soon after.
    fflush(stdout);
    // Clearing the window pointer also makes the destructor skip deleteLater for it.
    _main_window = nullptr;
    _initialized = false;
    return false;
}

// Binds the hx, lm and fl fields in three runs. Each batch combobox is connected and then its
// frame is hidden, so the frames start hidden whatever the combobox holds.
bool remote_client_t::setup_product_tab_widgets()
{
    const char* op = "setup_product_tab_widgets";
    if (!bind(_hx_path, "hx_path_LineEdit", op, "%s::%s Error - Failed to find hx_path. \n") ||
        !bind(_hx_args, "hx_args_LineEdit", op, "%s::%s Error - Failed to find hx_args. \n") ||
        !bind(_hx_exe, "hx_exe_LineEdit", op, "%s::%s Error - Failed to find hx_exe. \n") ||
        !bind(_hx_exe_args, "hx_exe_args_LineEdit", op, "%s::%s Error - Failed to find hx_exe_args. \n") ||
        !bind(_hx_batch_frame, "hx_batch_frame", op, "%s::%s Error - Failed to find _hx_batch_frame. \n") ||
        !bind(_hx_batch_combobox, "hx_batch_ComboBox", op, "%s::%s Error - Failed to find _hx_batch_combobox. \n"))
        return false;
    if (!connect(_hx_batch_combobox, SIGNAL(currentTextChanged(QString)), this,
                 SLOT(handle_hx_batch_combobox_changed(QString))))
        return fail_binding(op, "%s::%s - Failed to connect _hx_batch_combobox to control. \n");
    // This emits currentTextChanged only when the index actually changes; the frame is hidden
    // explicitly on the next line in any case.
    _hx_batch_combobox->setCurrentIndex(0);
    _hx_batch_frame->hide();
    // A tab widget may have no layout, so it is checked before use.
    if (_product_tab_widget->layout())
        _product_tab_widget->layout()->update();
    _product_tab_widget->updateGeometry();

    if (!bind(_hx_batch_cmd_label, "hx_batch_cmd_label", op, "%s::%s Error - Failed to find _hx_batch_cmd_label. \n") ||
        !bind(_hx_batch_cmd, "hx_batch_cmd_LineEdit", op, "%s::%s Error - Failed to find _hx_batch_cmd. \n") ||
        !bind(_hx_batch_script_label, "hx_batch_script_label", op,
              "%s::%s Error - Failed to find _hx_batch_script_label. \n") ||
        !bind(_hx_batch_script, "hx_batch_script_LineEdit", op, "%s::%s Error - Failed to find _hx_batch_script. \n") ||
        !bind(_hx_batch_options_label, "hx_batch_options_label", op,
              "%s::%s Error - Failed to find _hx_batch_options_label. \n") ||
        !bind(_hx_batch_options, "hx_batch_options_LineEdit", op,
              "%s::%s Error - Failed to find _hx_batch_options. \n") ||
        !bind(_lm_path, "lm_path_LineEdit", op, "%s::%s Error - Failed to find lm_path. \n") ||
        !bind(_lm_args, "lm_args_LineEdit", op, "%s::%s Error - Failed to find lm_args. \n") ||
        !bind(_lm_exe, "lm_exe_LineEdit", op, "%s::%s Error - Failed to find lm_exe. \n") ||
        !bind(_lm_exe_args, "lm_exe_args_LineEdit", op, "%s::%s Error - Failed to find lm_exe_args. \n") ||
        !bind(_lm_batch_frame, "lm_batch_frame", op, "%s::%s Error - Failed to find _lm_batch_frame. \n") ||
        !bind(_lm_batch_combobox, "lm_batch_ComboBox", op, "%s::%s Error - Failed to find _lm_batch_combobox. \n"))
        return false;
    if (!connect(_lm_batch_combobox, SIGNAL(currentTextChanged(QString)), this,
                 SLOT(handle_lm_batch_combobox_changed(QString))))
        return fail_binding(op, "%s::%s - Failed to connect _lm_batch_combobox to control. \n");
    _lm_batch_combobox->setCurrentIndex(0);
    _lm_batch_frame->hide();
    _product_tab_widget->updateGeometry();
    // Visiting the second tab and returning leaves the first tab current, whatever the form had
    // saved as current.
    _product_tab_widget->setCurrentIndex(1);
    _product_tab_widget->setCurrentIndex(0);

    if (!bind(_lm_batch_cmd_label, "lm_batch_cmd_label", op, "%s::%s Error - Failed to find _lm_batch_cmd_label. \n") ||
        !bind(_lm_batch_cmd, "lm_batch_cmd_LineEdit", op, "%s::%s Error - Failed to find _lm_batch_cmd. \n") ||
        !bind(_lm_batch_script_label, "lm_batch_script_label", op,
              "%s::%s Error - Failed to find _lm_batch_script_label. \n") ||
        !bind(_lm_batch_script, "lm_batch_script_LineEdit", op, "%s::%s Error - Failed to find _lm_batch_script. \n") ||
        !bind(_lm_batch_options_label, "lm_batch_options_label", op,
              "%s::%s Error - Failed to find _lm_batch_options_label. \n") ||
        !bind(_lm_batch_options, "lm_batch_options_LineEdit", op,
              "%s::%s Error - Failed to find _lm_batch_options. \n") ||
        !bind(_fl_path, "fl_path_LineEdit", op, "%s::%s Error - Failed to find fl_path. \n") ||
        !bind(_fl_args, "fl_args_LineEdit", op, "%s::%s Error - Failed to find fl_args. \n"))
        return false;

    // removeTab does not delete the page, so _fl_path and _fl_args stay valid after their tab is
    // gone.
    _product_tab_widget->removeTab(2);
    // Runs only after every hx and lm batch widget is bound.
    init_batch_settings();
    return true;
}

// The File menu ends up holding Profile, then Import Batch Definitions when the form has it, then
// Exit. The Profile submenu holds New (when present), Save, Delete, Import and Export, in that
// order.
bool remote_client_t::setup_menus_and_actions()
{
    const char* op = "setup_menus_and_actions";
    QMenuBar* menu_bar = _main_window->menuBar();
    QMenu* file_menu = menu_bar->addMenu(tr("&File"));
    QMenu* profile_menu = file_menu->addMenu("&Profile");
    // A new profile starts from an empty form with no profile selected; saving names it.
    if (QAction* new_profile = _main_window->findChild<QAction*>("actionNew_Profile")) {
        profile_menu->addAction(new_profile);
        connect(new_profile, SIGNAL(triggered(bool)), this, SLOT(handle_new_profile_clicked(bool)));
    }

    // Each row carries its own receiver and signal because Exit connects the no-argument
    // triggered() to the window's close(), while the profile actions use triggered(bool).
    struct action_t
    {
        const char* name;
        QMenu* menu;
        const QObject* receiver;
        const char* signal;
        const char* slot;
        const char* missing;
        const char* refused;
    };
    const action_t file_actions[] = {
        {"actionExit", file_menu, _main_window, SIGNAL(triggered()), SLOT(close()),
         "%s::%s Error - Failed to find exit_action. \n", "%s::%s - Failed to connect exit_action to control. \n"},
        {"actionSave_Profile", profile_menu, this, SIGNAL(triggered(bool)), SLOT(handle_save_profile_clicked(bool)),
         "%s::%s Error - Failed to find save_action. \n", "%s::%s - Failed to connect save_action to control. \n"},
        {"actionDelete_Profile", profile_menu, this, SIGNAL(triggered(bool)),
         SLOT(handle_delete_profile_clicked(bool)), "%s::%s Error - Failed to find del_action. \n",
         "%s::%s - Failed to connect del_action to control. \n"},
        {"actionImport_Profile", profile_menu, this, SIGNAL(triggered(bool)),
         SLOT(handle_import_profile_clicked(bool)), "%s::%s Error - Failed to find import_action. \n",
         "%s::%s - Failed to connect import_action to control. \n"},
        {"actionExport_Profile", profile_menu, this, SIGNAL(triggered(bool)),
         SLOT(handle_export_profile_clicked(bool)), "%s::%s Error - Failed to find export_action. \n",
         "%s::%s - Failed to connect export_action to control. \n"},
    };
    // Each action is added to its menu before it is connected, so an action whose connect fails is
    // already in the menu when binding stops.
    auto add_actions = [&](const action_t* begin, const action_t* end) {
        for (const action_t* a = begin; a != end; ++a) {
            QAction* action = nullptr;
            if (!bind(action, a->name, op, a->missing))
                return false;
            a->menu->addAction(action);
            if (!connect(action, a->signal, a->receiver, a->slot))
                return fail_binding(op, a->refused);
        }
        return true;
    };
    // Installing other batch queue definitions sits in the File menu, before Exit.
    if (QAction* import_batch = _main_window->findChild<QAction*>("actionImport_Batch_Definitions")) {
        file_menu->addAction(import_batch);
        connect(import_batch, SIGNAL(triggered()), this, SLOT(handle_import_batch_clicked()));
    }
    if (!add_actions(std::begin(file_actions), std::end(file_actions)))
        return false;

    // lastWindowClosed fires when the last visible top-level window closes; exit_app then runs.
    if (!connect(qApp, SIGNAL(lastWindowClosed()), this, SLOT(exit_app())))
        return fail_binding(op, "%s::%s - Failed to connect exit_app to control. \n");

    // Launching and ending from the keyboard: the entry does what the launch button does
    // and reads as the button does when the menu opens.
    QMenu* session_menu = menu_bar->addMenu(tr("&Session"));
    if (QAction* launch = _main_window->findChild<QAction*>("actionLaunch_Session")) {
        session_menu->addAction(launch);
        connect(launch, SIGNAL(triggered()), this, SLOT(launch_session()));
        // Refreshed on each opening, so the entry follows the button's current text and icon. If
        // the button reads "Launch", the entry reads "&Launch" and Alt+L chooses it.
        connect(session_menu, &QMenu::aboutToShow, this, [this, launch] {
            launch->setText('&' + _launch_button->text());
            launch->setIcon(_launch_button->icon());
        });
    }
    add_session_output_action(session_menu);

    QMenu* help_menu = menu_bar->addMenu(tr("&Help"));
    const action_t help_actions[] = {
        {"actionHelp_Help", help_menu, this, SIGNAL(triggered()), SLOT(handle_help_help_clicked()),
         "%s::%s Error - Failed to find help_help_action. \n",
         "%s::%s - Failed to connect help_help_action to control. \n"},
        {"actionHelp_About", help_menu, this, SIGNAL(triggered()), SLOT(handle_help_about_clicked()),
         "%s::%s Error - Failed to find help_about_action. \n",
         "%s::%s - Failed to connect help_about_action to control. \n"},
    };
    // The help entries are bound like the File ones; a missing Help or About action aborts setup.
    if (!add_actions(std::begin(help_actions), std::end(help_actions)))
        return false;
    add_open_log_folder_action(help_menu, _main_window);
    return true;
}

bool remote_client_t::confirm_exit()
{
    // Asks only when there is a window to ask in and an engine exists. A no-window run, or one
    // with no engine, exits without asking.
    if (!_no_gui && _remote_engine) {
        return ask_question("Exiting...",
                            "Warning: Exiting will shutdown all remote connections. \nDo you want to exit now?");
    }
    return true;
}

