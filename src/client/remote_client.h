#pragma once
// The controller of the user interface: builds the main window from its form,
// binds the widgets by object name, keeps the profiles and the hop table, and
// launches and ends sessions through the engine.

#include "session/remote_data.h"
#include "client/profile_filter.h"
#include "settings/profile.h"

#include <QIcon>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

class QComboBox;
class QDialog;
class QFileSystemWatcher;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPlainTextEdit;
class session_output_t;
class QPoint;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;
class QTimer;
class QToolButton;
class about_dialog_t;
class batch_definitions_t;
class profile_store_t;
class help_client_t;
class remote_engine_t;
class remote_main_window_t;

class remote_client_t : public QObject
{
    Q_OBJECT

public:
    remote_client_t();
    ~remote_client_t() override;

    bool confirm_exit();
    void execute(const QString& profile);
    // Ends the session as "End Debug Session" does, then the program.
    void stop_on_signal();

    // What a session goes through; it changes only through set_session_state.
    enum class session_state_t {
        no_session,
        // The engine is searching the port and starting the viewer and the chain.
        launching,
        running,
        // The user ends the session.
        ending,
        // The engine gave the launch up, or the launch was refused before it started.
        launch_failed,
        // The program is on its way out.
        exiting,
    };
    session_state_t session_state() const { return _session_state; }

    // Settings file
    void load_remote_client_settings();
    // Profiles
    bool load_profile(const QString& name);
    bool write_profile(QString& name);
    bool save_current_profile();
    void update_profile_list();
    // The profile as the window shows it.
    profile_t profile_from_window();
    // Looks at the settings file: when something else changed it, the list
    // and the shown profile follow (see outside_changes.cpp).
    void check_outside_changes();
    // Viewer definitions
    void update_vncviewer_list();
    void write_default_vncviewers();
    void load_vncviewer_info(remote_data_t* data);
    // Batch queue definitions
    QString batch_definitions_path() const;
    void init_batch_settings();
    void customize_batch_labels(const QString& system);
    // Profile list
    void enable_profile_buttons(bool enable);
    void clear_profile_widgets();
    bool select_profile_by_name(const QString& name);
    void select_first_profile();
    // Hop table
    void fill_authentication_combobox(QComboBox* box);
    void add_host_table_combobox(int row);
    void reset_host_table_comboboxes();
    void add_host_table_row(int row, const QString& host_name, int auth_type, const QString& auth_value,
                            const QString& commands);
    QVector<host_data_t> build_remote_host_path();
    // Sessions
    void start_debug_session(remote_data_t* request, const QString& product_name);
    void end_debug_session(bool user_requested);
    bool validate_remote_host();

    bool setup_product_tab_widgets();
    bool setup_menus_and_actions();
    // Opens the help on `entry` ("troubleshooting.html#access-denied").
    void open_help(const QString& entry);

    remote_main_window_t* _main_window = nullptr;
    QStatusBar* _status_bar = nullptr;
    QLabel* _status_label = nullptr;
    QFrame* _profile_browser_frame = nullptr;
    QTabWidget* _product_tab_widget = nullptr;
    QListWidget* _profile_list_widget = nullptr;
    // Narrows the list to what is typed over it; owned by the list.
    QPointer<profile_filter_t> _profile_filter;
    profile_store_t* _client_settings = nullptr;
    batch_definitions_t* _batch_settings = nullptr;
    QTableWidget* _host_table = nullptr;
    QLineEdit* _remote_host = nullptr;
    QComboBox* _remote_key_combobox = nullptr;
    QLineEdit* _remote_value = nullptr;
    QLineEdit* _remote_commands = nullptr;
    QPushButton* _launch_button = nullptr;
    QIcon* _play_icon = nullptr;
    QIcon* _stop_icon = nullptr;
    QLineEdit* _hx_path = nullptr;
    QLineEdit* _hx_args = nullptr;
    QLineEdit* _hx_exe = nullptr;
    QLineEdit* _hx_exe_args = nullptr;
    QComboBox* _hx_batch_combobox = nullptr;
    QFrame* _hx_batch_frame = nullptr;
    QLabel* _hx_batch_cmd_label = nullptr;
    QLineEdit* _hx_batch_cmd = nullptr;
    QLabel* _hx_batch_script_label = nullptr;
    QLineEdit* _hx_batch_script = nullptr;
    QLabel* _hx_batch_options_label = nullptr;
    QLineEdit* _hx_batch_options = nullptr;
    QLineEdit* _lm_path = nullptr;
    QLineEdit* _lm_args = nullptr;
    QLineEdit* _lm_exe = nullptr;
    QLineEdit* _lm_exe_args = nullptr;
    QComboBox* _lm_batch_combobox = nullptr;
    QFrame* _lm_batch_frame = nullptr;
    QLabel* _lm_batch_cmd_label = nullptr;
    QLineEdit* _lm_batch_cmd = nullptr;
    QLabel* _lm_batch_script_label = nullptr;
    QLineEdit* _lm_batch_script = nullptr;
    QLabel* _lm_batch_options_label = nullptr;
    QLineEdit* _lm_batch_options = nullptr;
    QLineEdit* _fl_path = nullptr;
    QLineEdit* _fl_args = nullptr;
    QDialog* _profile_name_dialog = nullptr;
    QPushButton* _add_host_button = nullptr;
    QPushButton* _remove_host_button = nullptr;
    QPushButton* _host_up_button = nullptr;
    QPushButton* _host_down_button = nullptr;
    QToolButton* _save_profile_button = nullptr;
    QToolButton* _delete_profile_button = nullptr;
    QToolButton* _export_profile_button = nullptr;
    QToolButton* _import_profile_button = nullptr;
    help_client_t* _assistant_client = nullptr;
    bool _initialized = false;
    remote_engine_t* _remote_engine = nullptr;
    about_dialog_t* _about_box = nullptr;
    QString _default_user_name;
    QStringList _profile_list;
    bool _updating_profile_list = false;
    bool _selecting_saved_profile = false;
    bool _no_gui = false;
    QString _encoding_type;
    QStringList _vncviewer_list;
    QString _selected_vncviewer;

public slots:
    void exit_app();

private slots:
    void launch_session();
    void handle_engine_exit();
    void launch_hx();
    void launch_lm();
    void launch_fl();
    void handle_profile_selected();
    void handle_profile_selected_changed(QListWidgetItem* current, QListWidgetItem* previous);
    void handle_save_profile_clicked(bool checked);
    void handle_delete_profile_clicked(bool checked);
    void handle_export_profile_clicked(bool checked);
    void handle_import_profile_clicked(bool checked);
    void handle_import_batch_clicked();
    void handle_add_host_clicked(bool checked);
    void handle_remove_host_clicked(bool checked);
    void handle_host_up_clicked(bool checked);
    void handle_host_down_clicked(bool checked);
    void handle_host_table_selection_changed(QTableWidgetItem* current, QTableWidgetItem* previous);
    void handle_help_help_clicked();
    void handle_assistant_error(QString message);
    void handle_help_about_clicked();
    void handle_hx_batch_combobox_changed(QString text);
    void handle_lm_batch_combobox_changed(QString text);
    void handle_batch_combobox_changed(QString text, QFrame* batch_frame);
    void handle_new_profile_clicked(bool checked);

private:
    friend bool import_profile_file(remote_client_t& client, const QString& file);
    template <class T> bool bind(T*& member, const char* object_name, const char* operation, const char* message);
    bool fail_binding(const char* operation, const char* format);
    bool bind_main_form();
    void finish_no_gui_run(int exit_code);
    // The help client, made on first use; null when the help files are missing.
    help_client_t* help_client();
    void set_session_state(session_state_t state);
    void launch_product(int product, const QString& product_name);
    QString launched_profile_name() const;
    bool refuse_missing_batch_system(const profile_t& profile, int product);
    void fill_batch_comboboxes();
    // Stores what the window shows of the shown profile, when it was edited.
    bool store_shown_profile();
    void place_main_window(const QPoint& pos);
    // The window that shows what the port tests, the chain and the viewer print.
    void add_session_output_action(QMenu* menu);
    session_output_t* session_output();
    void show_session_output();

    session_state_t _session_state = session_state_t::no_session;
    // The profile whose values the window shows: it may be stored over when the
    // selection moves away. Empty when the window shows no stored profile.
    QString _shown_profile;
    // That profile as it was stored, and as the window showed it when loaded:
    // the window's values are stored only when they differ from the latter.
    profile_t _shown_record;
    profile_t _shown_values;
    // Made for the window's sessions only: a no-window run keeps no output.
    session_output_t* _session_output = nullptr;

    // Changes of the settings file by anything else: another window, the
    // client on another machine, an editor.
    void watch_settings_file();
    void refresh_profile_list();
    void follow_shown_profile();
    // Fills the form with `profile`, replacing what it showed; the field being
    // typed in keeps its cursor when its text stays.
    void show_profile_values(const profile_t& profile);
    void fill_profile_form(const profile_t& profile);
    QFileSystemWatcher* _settings_watcher = nullptr;
    QTimer* _outside_change_timer = nullptr;
    // What the store held when the window last followed it.
    quint64 _followed_generation = 0;
};
