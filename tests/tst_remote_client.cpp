// The main window's controller: building the window from its form, the hop
// table, and launching and ending sessions from the window.

#include "app/remote_main_window.h"
#include "app/user_messages.h"
#include "client/hop_questions.h"
#include "client/session_output.h"
#include "client_fixture.h"
#include "engine/remote_engine.h"
#include "test_support.h"

#include <QAction>
#include <QAccessible>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QDialog>
#include <QRegularExpression>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>
#include <csignal>
#include <sys/stat.h>

// Qt Test class for the client's controller. QTest calls init before and cleanup after every test
// function and every data row. Each *_data slot supplies the rows for the test of the same name,
// and the private helpers build or read the client that the fixture owns.
class tst_remote_client : public QObject
{
    Q_OBJECT

private slots:
    // Gives every test and every data row a new fixture, so no client, settings or recorded
    // programs carry over from the previous one.
    void init();
    // Dropping the fixture destroys the client. Debug output is switched off again because
    // default_user_name turns it on.
    void cleanup();

    // Construction: a form lacking one object, no form file, a complete build, and the default
    // user name taken from the environment.
    void missing_object_data();
    void missing_object();
    void missing_form_file();
    void good_construction();
    void default_user_name_data();
    void default_user_name();

    // Hop table: enabling the move buttons, moving rows, turning rows into hops, and reaching the
    // window by keyboard and screen reader.
    void move_buttons_data();
    void move_buttons();
    void moving_rows_data();
    void moving_rows();
    void hop_list_from_table();
    void labels_have_letters();
    void tab_walks_the_window();
    void ctrl_tab_leaves_the_table_data();
    void ctrl_tab_leaves_the_table();
    void cell_editor_is_named();
    void tab_stops_follow_the_hops_data();
    void tab_stops_follow_the_hops();
    void cells_are_named();

    // Sessions: launching and ending them, the output window, refused and lost launches, closing,
    // the question socket, the progress step, and the sizes and words of dialogs.
    void launch_and_engine_end();
    void launch_and_user_end();
    void session_output_data();
    void session_output();
    void session_output_of_a_launch_data();
    void session_output_of_a_launch();
    void launch_without_remote_host();
    void lumora_launch_without_batch_system();
    void closing_asks_while_a_session_runs();
    void lost_session_launches_again_data();
    void lost_session_launches_again();
    void question_socket_is_private_data();
    void question_socket_is_private();
    void launch_shows_its_step();
    void host_key_in_plain_words();
    void titles_fit_data();
    void titles_fit();

private:
    // Returns the fixture's client and builds it on the first call. UI_PATH and the environment
    // must therefore be set before that call.
    remote_client_t* client();
    // Sets the row count to hosts.size(), resets the comboboxes, then fills row i with auth kind i
    // % 3, value "value <host>" and commands "cmd <host>". Every field then shows which row it
    // came from: "third" at row 2 gets kind 2, "value third" and "cmd third".
    void fill_rows(const QStringList& hosts);
    // Reads column 0 of each row through the fixture's client, which must already exist. A row
    // without an item reads as an empty string.
    QStringList table_hosts() const;
    // Describes the focus as a screen reader would announce it; a focused host table also gets its
    // current cell, as in "Hops(0,2)".
    QString focus_name() const;
    // Stores profile alpha with a remote host and one hop, then builds a client with two table
    // rows and shows and activates its window. Returns nullptr if the window never becomes active,
    // so callers QVERIFY the result before sending keys.
    remote_client_t* shown_client();
    // Tells whether the process whose pid a recording program wrote to the named file is still
    // running.
    bool pid_alive(const QString& name) const;

    std::unique_ptr<client_fixture_t> _fixture;
    QStringList _saved_user_entries;
};

void tst_remote_client::init()
{
    _fixture.reset(new client_fixture_t);
}

void tst_remote_client::cleanup()
{
    _fixture.reset();
    set_debug_output(false);
}

remote_client_t* tst_remote_client::client()
{
    // Reuses the client already built in this test; otherwise the fixture makes one, so the first
    // call runs the constructor.
    return _fixture->client ? _fixture->client.get() : _fixture->make_client();
}

void tst_remote_client::missing_object_data()
{
    // object_name is the form object to leave out; line is the exact text the constructor must
    // print to stdout before it gives up.
    QTest::addColumn<QString>("object_name");
    QTest::addColumn<QString>("line");
    // The rows cover lookups made in the constructor, in setup_product_tab_widgets and in
    // setup_menus_and_actions. Each expected line names the function that stopped and ends with "
    // \n".
    QTest::newRow("profile frame") << "profile_browser_frame"
                                   << "remote_client_t::remote_client_t Error - Failed to find profile browser frame. \n";
    QTest::newRow("final host value") << "remote_value_lineEdit"
                                      << "remote_client_t::remote_client_t Error - Failed to find remote_value. \n";
    QTest::newRow("launch button") << "launch_button"
                                   << "remote_client_t::remote_client_t Error - Failed to find _launch_button. \n";
    QTest::newRow("export button") << "export_profile_button"
                                   << "remote_client_t::remote_client_t Error - Failed to find export_profile_button. \n";
    QTest::newRow("host table") << "host_access_tableWidget"
                                << "remote_client_t::remote_client_t Error - Failed to find _host_table. \n";
    QTest::newRow("down button") << "host_down_btn"
                                 << "remote_client_t::remote_client_t Error - Failed to find host_down_button. \n";
    QTest::newRow("halvex path") << "hx_path_LineEdit"
                                 << "remote_client_t::setup_product_tab_widgets Error - Failed to find hx_path. \n";
    QTest::newRow("halvex batch combobox")
        << "hx_batch_ComboBox" << "remote_client_t::setup_product_tab_widgets Error - Failed to find _hx_batch_combobox. \n";
    QTest::newRow("lumora batch label")
        << "lm_batch_cmd_label"
        << "remote_client_t::setup_product_tab_widgets Error - Failed to find _lm_batch_cmd_label. \n";
    QTest::newRow("forgeline arguments") << "fl_args_LineEdit"
                                         << "remote_client_t::setup_product_tab_widgets Error - Failed to find fl_args. \n";
    QTest::newRow("exit action") << "actionExit"
                                 << "remote_client_t::setup_menus_and_actions Error - Failed to find exit_action. \n";
    QTest::newRow("about action")
        << "actionHelp_About" << "remote_client_t::setup_menus_and_actions Error - Failed to find help_about_action. \n";
}

// The shipped form with one object renamed: construction stops at that object.
void tst_remote_client::missing_object()
{
    QFETCH(QString, object_name);
    QFETCH(QString, line);

    QTemporaryDir ui_dir;
    // Writes a copy of remote_client.ui without that object into the temporary directory. UI_PATH
    // needs the trailing slash because the file name is appended to it, as the path in
    // missing_form_file's message shows.
    QVERIFY(write_form_without("remote_client.ui", object_name, ui_dir.path()));
    UI_PATH = ui_dir.path() + "/";

    // The capture starts before the client exists so the constructor's output is caught; finish()
    // returns everything printed since.
    stdout_capture_t capture;
    remote_client_t* c = client();
    QCOMPARE(capture.finish(), line);
    // A failed build leaves no main window and no settings object, and writes no settings file.
    QVERIFY(!c->_initialized);
    QVERIFY(!c->_main_window);
    QVERIFY(!c->_client_settings);
    QVERIFY(!QFile::exists(_fixture->settings_path()));
}

void tst_remote_client::missing_form_file()
{
    QTemporaryDir ui_dir;
    // An empty directory holds no form file at all.
    UI_PATH = ui_dir.path() + "/";
    stdout_capture_t capture;
    remote_client_t* c = client();
    // The message gives the full path that was tried.
    QCOMPARE(capture.finish(), "remote_client_t::remote_client_t - Failed to find central_widget .ui file: " +
                                   ui_dir.path() + "/remote_client.ui\n");
    QVERIFY(!c->_initialized);
    QVERIFY(!c->_client_settings);
}

void tst_remote_client::good_construction()
{
    stdout_capture_t capture;
    remote_client_t* c = client();
    // A successful build prints nothing.
    QCOMPARE(capture.finish(), QString());
    QVERIFY(c->_initialized);
    QVERIFY(c->_main_window);
    QCOMPARE(c->_main_window->windowTitle(), QString("Halvex Remote Display Client"));
    QCOMPARE(c->_product_tab_widget->count(), 2);
    QCOMPARE(c->_product_tab_widget->tabText(0), QString("Halvex"));
    QCOMPARE(c->_product_tab_widget->tabText(1), QString("Lumora"));
    QCOMPARE(c->_product_tab_widget->currentIndex(), 0);
    // The add and remove host buttons and both batch frames start hidden.
    QVERIFY(c->_add_host_button->isHidden());
    QVERIFY(c->_remove_host_button->isHidden());
    QVERIFY(c->_hx_batch_frame->isHidden());
    QVERIFY(c->_lm_batch_frame->isHidden());
    QCOMPARE(c->_status_label->text(), QString("No session running"));
    // The compiled-in icons are there for the code and for the form.
    QVERIFY(!c->_play_icon->isNull());
    QVERIFY(!c->_stop_icon->isNull());
    QVERIFY(!c->_main_window->windowIcon().isNull());
    QVERIFY(!c->_save_profile_button->icon().isNull());

    // Turns each menu into "title:entries". A submenu appears as its text with its actions' object
    // names in brackets; any other entry appears as its object name.
    QStringList menus;
    for (QAction* menu_action : c->_main_window->menuBar()->actions()) {
        QStringList entries;
        for (QAction* action : menu_action->menu()->actions())
            entries << (action->menu() ? action->text() + "[" + [&] {
                QStringList sub;
                for (QAction* a : action->menu()->actions())
                    sub << a->objectName();
                return sub.join(',');
            }() + "]"
                                       : action->objectName());
        menus << menu_action->text() + ":" + entries.join(' ');
    }
    QCOMPARE(menus, (QStringList{
                        "&File:&Profile[actionNew_Profile,actionSave_Profile,actionDelete_Profile,"
                        "actionImport_Profile,actionExport_Profile] actionImport_Batch_Definitions actionExit",
                        "&Session:actionLaunch_Session actionSession_Output",
                        "&Help:actionHelp_Help actionHelp_Open_Log_Folder actionHelp_About"}));
    // Every entry of every menu has a letter of its own there.
    QList<QMenu*> open_menus;
    for (QAction* menu_action : c->_main_window->menuBar()->actions())
        open_menus << menu_action->menu();
    // Walks the menus breadth first, submenus included. A mnemonic is the character after the
    // first '&', compared in lower case. Letters only have to differ within one menu, not between
    // menus.
    while (!open_menus.isEmpty()) {
        QMenu* menu = open_menus.takeFirst();
        QSet<QChar> letters;
        for (QAction* action : menu->actions()) {
            const int amp = action->text().indexOf('&');
            QVERIFY2(amp >= 0, qPrintable(action->text() + " has no mnemonic"));
            const QChar letter = action->text().at(amp + 1).toLower();
            QVERIFY2(!letters.contains(letter), qPrintable(action->text() + " repeats a letter"));
            letters << letter;
            if (action->menu())
                open_menus << action->menu();
        }
    }

    // Both batch choices list the shipped definitions after "Not Applicable".
    QCOMPARE(c->_hx_batch_combobox->itemText(0), QString("Not Applicable"));
    // More than one entry means at least one definition follows "Not Applicable", and the second
    // product's batch combobox has the same number of entries.
    QVERIFY(c->_hx_batch_combobox->count() > 1);
    QCOMPARE(c->_lm_batch_combobox->count(), c->_hx_batch_combobox->count());
    // The loop runs over a one-element list, so it checks only that the remote key combobox has
    // three choices.
    for (QComboBox* box : {c->_remote_key_combobox})
        QCOMPARE(box->count(), 3);
}

void tst_remote_client::default_user_name_data()
{
    // entry is a NAME=VALUE environment assignment, or empty to set nothing; name is the default
    // user name the client should pick.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("name");
    // The rows show that the key is matched without regard to case, the value is split at the
    // first '=' only, and a variable whose name ends in USER also counts.
    QTest::newRow("upper case") << "USER=alice" << "alice";
    QTest::newRow("mixed case") << "uSeR=alice" << "alice";
    QTest::newRow("value with equals") << "USER=al=ice" << "al=ice";
    QTest::newRow("name ending in user") << "BATCH_USER=bob" << "bob";
    QTest::newRow("none") << "" << "";
}

void tst_remote_client::default_user_name()
{
    QFETCH(QString, entry);
    QFETCH(QString, name);

    // Leave only the entry under test among those that mention a user.
    QList<QPair<QByteArray, QByteArray>> removed;
    // Removes and saves every environment entry with "user=" in it, in any case, whether in its
    // name or its value. Only the row's own variable is then left for the client to find.
    for (const QString& e : QProcess::systemEnvironment()) {
        if (e.contains("user=", Qt::CaseInsensitive)) {
            const QByteArray key = e.section('=', 0, 0).toLocal8Bit();
            removed.append({key, qgetenv(key)});
            qunsetenv(key);
        }
    }
    if (!entry.isEmpty())
        qputenv(entry.section('=', 0, 0).toLocal8Bit(), entry.section('=', 1).toLocal8Bit());

    // Debug output has to be on for the constructor to log the user name it chose.
    set_debug_output(true);
    stdout_capture_t capture;
    remote_client_t* c = client();
    const QString log = capture.finish();
    set_debug_output(false);

    // The environment is put back before the comparisons, so a failing QCOMPARE does not leave it
    // changed for later tests.
    if (!entry.isEmpty())
        qunsetenv(entry.section('=', 0, 0).toLocal8Bit());
    for (const auto& pair : removed)
        qputenv(pair.first, pair.second);

    // The chosen name is the default, fills the remote value field, and the key combobox shows
    // "User Name".
    QCOMPARE(c->_default_user_name, name);
    QCOMPARE(c->_remote_value->text(), name);
    QCOMPARE(c->_remote_key_combobox->currentText(), QString("User Name"));
    // An empty name must produce no log line at all; the second check rules out any other wording.
    QCOMPARE(log.contains("remote_client_t::remote_client_t default username: " + name + " \n"), !name.isEmpty());
    QCOMPARE(log.contains("default username"), !name.isEmpty());
}

void tst_remote_client::fill_rows(const QStringList& hosts)
{
    remote_client_t* c = client();
    // The rows are created first, then the comboboxes reset, before add_host_table_row fills each
    // row.
    c->_host_table->setRowCount(hosts.size());
    c->reset_host_table_comboboxes();
    for (int i = 0; i < hosts.size(); ++i)
        c->add_host_table_row(i, hosts[i], i % 3, "value " + hosts[i], "cmd " + hosts[i]);
}

QStringList tst_remote_client::table_hosts() const
{
    QStringList hosts;
    QTableWidget* table = _fixture->client->_host_table;
    for (int r = 0; r < table->rowCount(); ++r)
        hosts << (table->item(r, 0) ? table->item(r, 0)->text() : QString());
    return hosts;
}

void tst_remote_client::move_buttons_data()
{
    // rows and current set up the table; up and down are the expected enabled states of the move
    // buttons.
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("current");
    QTest::addColumn<bool>("up");
    QTest::addColumn<bool>("down");
    QTest::newRow("first of three") << 3 << 0 << false << true;
    QTest::newRow("middle of three") << 3 << 1 << true << true;
    QTest::newRow("last of three") << 3 << 2 << true << false;
    // The rows record what the handler decides: one row gives down enabled and up disabled, and an
    // empty table gives up enabled and down disabled.
    QTest::newRow("only row") << 1 << 0 << false << true;
    QTest::newRow("no current row") << 3 << -1 << false << false;
    QTest::newRow("no rows at all") << 0 << -1 << true << false;
}

void tst_remote_client::move_buttons()
{
    QFETCH(int, rows);
    QFETCH(int, current);
    QFETCH(bool, up);
    QFETCH(bool, down);
    remote_client_t* c = client();
    c->_host_table->setRowCount(rows);
    c->_host_table->setCurrentCell(current, 0);
    // The slot is called by name with two null items, so its result can come only from the table's
    // current row and row count.
    QMetaObject::invokeMethod(c, "handle_host_table_selection_changed", Q_ARG(QTableWidgetItem*, nullptr),
                              Q_ARG(QTableWidgetItem*, nullptr));
    QCOMPARE(c->_host_up_button->isEnabled(), up);
    QCOMPARE(c->_host_down_button->isEnabled(), down);
}

void tst_remote_client::moving_rows_data()
{
    // current is the row that moves, down chooses the button, order is the resulting host column,
    // and moved_to is where the current row ends up.
    QTest::addColumn<int>("current");
    QTest::addColumn<bool>("down");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<int>("moved_to");
    // Example: the current row 1 moves down, giving first, third, second, with the current row at
    // 2. At either end the table and the current row stay as they were.
    QTest::newRow("second down") << 1 << true << QStringList{"first", "third", "second"} << 2;
    QTest::newRow("second up") << 1 << false << QStringList{"second", "first", "third"} << 0;
    QTest::newRow("first up does nothing") << 0 << false << QStringList{"first", "second", "third"} << 0;
    QTest::newRow("last down does nothing") << 2 << true << QStringList{"first", "second", "third"} << 2;
}

void tst_remote_client::moving_rows()
{
    QFETCH(int, current);
    QFETCH(bool, down);
    QFETCH(QStringList, order);
    QFETCH(int, moved_to);

    fill_rows({"first", "second", "third"});
    remote_client_t* c = _fixture->client.get();
    // The host and auth kind of the moving row are saved so the checks can show that every column
    // moved with it.
    const QString moved = table_hosts().at(current);
    const int kind = qobject_cast<QComboBox*>(c->_host_table->cellWidget(current, 1))->currentIndex();
    c->_host_table->setCurrentCell(current, 0);
    (down ? c->_host_down_button : c->_host_up_button)->click();

    QCOMPARE(table_hosts(), order);
    QCOMPARE(c->_host_table->rowCount(), 3);
    QCOMPARE(c->_host_table->currentRow(), moved_to);
    QCOMPARE(c->_host_table->item(moved_to, 0)->text(), moved);
    QCOMPARE(qobject_cast<QComboBox*>(c->_host_table->cellWidget(moved_to, 1))->currentIndex(), kind);
    QCOMPARE(c->_host_table->item(moved_to, 2)->text(), "value " + moved);
    QCOMPARE(c->_host_table->item(moved_to, 3)->text(), "cmd " + moved);
    // The commands cell keeps its tooltip after the move.
    QCOMPARE(c->_host_table->item(moved_to, 3)->toolTip(),
             QString("Enter commands to execute (in a comma separated list) when connection is established."));
    // Rows keep their numbers, and every combobox is named after the hop it is in now.
    for (int r = 0; r < 3; ++r) {
        // The vertical header still counts 1 to 3 after the move.
        QCOMPARE(c->_host_table->model()->headerData(r, Qt::Vertical).toString(), QString::number(r + 1));
        QCOMPARE(c->_host_table->cellWidget(r, 1)->accessibleName(), QString("Hop %1 authentication").arg(r + 1));
        // Read where a combobox's name is its value.
        QCOMPARE(c->_host_table->cellWidget(r, 1)->accessibleDescription(),
                 QString("Hop %1 authentication").arg(r + 1));
    }
}

void tst_remote_client::hop_list_from_table()
{
    remote_client_t* c = client();
    // Five rows. Rows 3 and 4 stay empty and must yield no hop.
    c->_host_table->setRowCount(5);
    c->reset_host_table_comboboxes();
    // Row 0 is a complete hop.
    c->add_host_table_row(0, "gate", 1, "/k", "a,b");
    c->add_host_table_row(1, "", 0, "orphan value", "x"); // no host: not a hop
    // Row 2 has a host and commands but no value item, and its auth kind is index 2.
    c->_host_table->setItem(2, 0, new QTableWidgetItem("bare"));
    c->_host_table->setItem(2, 3, new QTableWidgetItem("ignored")); // commands without a value item
    delete c->_host_table->takeItem(2, 2);
    qobject_cast<QComboBox*>(c->_host_table->cellWidget(2, 1))->setCurrentIndex(2);
    c->_remote_host->setText("node");
    c->_remote_key_combobox->setCurrentIndex(0);
    c->_remote_value->setText("me");
    c->_remote_commands->setText("cd /w");

    // Expected: gate, then bare with empty value and commands even though a commands item was set,
    // then the final host from the fields under the table, which always comes last.
    const QVector<host_data_t> hops = c->build_remote_host_path();
    QCOMPARE(hops.size(), 3);
    auto describe = [](const host_data_t& h) {
        // arg(a, b) fills %3 and %4 at once; the auth type is printed as its number.
        return QString("%1|%2|%3|%4").arg(h._host_name).arg(h._auth_type).arg(h._auth_value, h._commands);
    };
    QCOMPARE(describe(hops[0]), QString("gate|1|/k|a,b"));
    QCOMPARE(describe(hops[1]), QString("bare|2||"));
    QCOMPARE(describe(hops[2]), QString("node|0|me|cd /w"));

    // With no usable rows the final host alone makes the list.
    c->_host_table->clearContents();
    // The final host is still appended with an empty name, so the list is never empty.
    c->_remote_host->clear();
    const QVector<host_data_t> only_final = c->build_remote_host_path();
    QCOMPARE(only_final.size(), 1);
    QCOMPARE(describe(only_final[0]), QString("|0|me|cd /w"));
}

// Every label that stands for a field has a letter, and no two things one can
// reach by Alt and a letter share it (the menus included).
void tst_remote_client::labels_have_letters()
{
    remote_client_t* c = client();
    // The window is shown so that isVisibleTo leaves out labels in hidden frames.
    c->_main_window->show();
    QStringList texts;
    // Collects the menu bar titles, the texts of visible labels that have a buddy, and group box
    // titles with a '&'.
    for (QAction* menu_action : c->_main_window->menuBar()->actions())
        texts << menu_action->text();
    for (QLabel* label : c->_main_window->findChildren<QLabel*>())
        if (label->buddy() && label->isVisibleTo(c->_main_window))
            texts << label->text();
    for (QGroupBox* box : c->_main_window->findChildren<QGroupBox*>())
        if (box->title().contains('&'))
            texts << box->title();
    QStringList letters;
    for (const QString& text : texts) {
        const int amp = text.indexOf('&');
        QVERIFY2(amp >= 0 && amp + 1 < text.size(), qPrintable(text + " has no letter"));
        letters << text.at(amp + 1).toLower();
    }
    // removeDuplicates keeps first occurrences in order, so the joined strings match only if no
    // letter repeats: "fsf" becomes "fs".
    QStringList unique = letters;
    unique.removeDuplicates();
    QCOMPARE(letters.join(""), unique.join(""));
}

// Where the keyboard focus is, as a screen reader tells it: the widget and
// its accessible name; a table cell by its place.
QString tst_remote_client::focus_name() const
{
    // With no focus widget the walk has gone outside the application.
    QWidget* w = QApplication::focusWidget();
    if (!w)
        return "<none>";
    // The name the program gave it, or else the label that is its buddy (on
    // Linux a combobox's own name is its value).
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(w);
    // The name is looked up in this order: the widget's accessibleName, the first labelling
    // relation's name, then the interface's own Name.
    const auto labels = accessible->relations(QAccessible::Label);
    QString name = w->accessibleName();
    if (name.isEmpty() && !labels.isEmpty())
        name = labels.first().first->text(QAccessible::Name);
    if (name.isEmpty())
        name = accessible->text(QAccessible::Name);
    // Host table cells have no widget of their own, so the current row and column are appended.
    if (w == _fixture->client->_host_table)
        name += QString("(%1,%2)").arg(_fixture->client->_host_table->currentRow())
                    .arg(_fixture->client->_host_table->currentColumn());
    // An unnamed stop shows its class name, so a failure names the widget.
    return name.isEmpty() ? "<unnamed " + QString(w->metaObject()->className()) + ">" : name;
}

remote_client_t* tst_remote_client::shown_client()
{
    {
        // The settings object lives in its own scope, so it is closed before the client reads the
        // profile.
        auto s = _fixture->settings();
        s->setValue("profiles/alpha/remote_host", "node");
        s->setValue("profiles/alpha/host_path/1/host_name", "gate");
        s->setValue("profiles/alpha/host_path/size", 1);
    }
    remote_client_t* c = client();
    // Two rows: one hop in use, and an empty row after it where another can be typed.
    c->_host_table->setRowCount(2);
    c->reset_host_table_comboboxes();
    c->_main_window->show();
    c->_main_window->activateWindow();
    // Key clicks need an active window; on a timeout the caller gets nullptr and fails.
    if (!QTest::qWaitForWindowActive(c->_main_window))
        return nullptr;
    // The walk starts at the profile list, the first entry of the expected stops.
    c->_profile_list_widget->setFocus();
    return c;
}

// Tab goes through the window from top to bottom and comes back to the start;
// Shift+Tab goes the same way back. Every stop has a name.
void tst_remote_client::tab_walks_the_window()
{
    remote_client_t* c = shown_client();
    QVERIFY(c);
    // The list starts and ends with "Profiles", so its 24 entries take 23 Tabs and prove that the
    // walk wraps round.
    const QStringList expected = {
        "Profiles", "Save Profile", "Delete Profile", "Export Profile", "Import Profile",
        // The hop in use, then the Host of the next row, where a further one is typed.
        "Hops(0,0)", "Hop 1 authentication", "Hops(0,2)", "Hops(0,3)", "Hops(1,0)",
        "Move Hop Up", "Host:", "Authentication:", "Value:", "Commands:",
        "Halvex", "Installation path:", "Arguments:", "Program to debug:", "Program arguments:",
        "Batch queue system:", "Launch Debug Session", "Filter profiles", "Profiles"};
    // Starts from the current focus and adds one name per Tab.
    QStringList forward{focus_name()};
    for (int i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        forward << focus_name();
    }
    QCOMPARE(forward, expected);

    // Shift+Tab starts where the forward walk ended; reversing the names must give the same list,
    // because both ends are "Profiles".
    QStringList back{focus_name()};
    for (int i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        back << focus_name();
    }
    std::reverse(back.begin(), back.end());
    QCOMPARE(back, expected);
}

void tst_remote_client::ctrl_tab_leaves_the_table_data()
{
    // row and column give the starting cell, backwards chooses Ctrl+Shift+Tab, and lands_on is the
    // expected focus name.
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("backwards");
    QTest::addColumn<QString>("lands_on");
    // Forward, the stop reached depends on the row: Move Hop Down from row 0, Move Hop Up from row
    // 1. Backwards always reaches Import Profile.
    QTest::newRow("from a cell") << 0 << 2 << false << "Move Hop Down";
    QTest::newRow("from a combobox") << 1 << 1 << false << "Move Hop Up";
    QTest::newRow("back from a combobox") << 0 << 1 << true << "Import Profile";
    QTest::newRow("back from a cell") << 1 << 3 << true << "Import Profile";
}

void tst_remote_client::ctrl_tab_leaves_the_table()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(bool, backwards);
    QFETCH(QString, lands_on);
    remote_client_t* c = shown_client();
    QVERIFY(c);
    c->_host_table->setFocus();
    c->_host_table->setCurrentCell(row, column);
    // Column 1 holds a combobox cell widget that takes the focus itself; other columns leave it on
    // the table.
    QCOMPARE(QApplication::focusWidget(), column == 1 ? c->_host_table->cellWidget(row, 1) : c->_host_table);
    if (backwards)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    else
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(focus_name(), lands_on);
}

// Tab walks the hops in use and the Host of the next row, and leaves the
// table there; a host typed into that row makes it a hop in use at once.
// Shift+Tab comes back in at the last stop.
void tst_remote_client::tab_stops_follow_the_hops_data()
{
    // hosts go into the first rows, and an empty string leaves its row blank; typed is entered at
    // Hops(1,0); stops is the expected list of names inside the table.
    QTest::addColumn<QStringList>("hosts");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("stops");
    const QString none;
    // With no hop, only the first row's host cell is a stop.
    QTest::newRow("no hop") << QStringList{} << none << QStringList{"Hops(0,0)"};
    QTest::newRow("two of five")
        << QStringList{"gw1", "gw2"} << none
        << QStringList{"Hops(0,0)", "Hop 1 authentication", "Hops(0,2)", "Hops(0,3)",
                       "Hops(1,0)", "Hop 2 authentication", "Hops(1,2)", "Hops(1,3)", "Hops(2,0)"};
    // A blank row before a filled one still counts as a hop, so the stops run through row 2 and
    // end at row 3's host.
    QTest::newRow("a gap") << QStringList{"gw1", "", "gw3"} << none
                           << QStringList{"Hops(0,0)", "Hop 1 authentication", "Hops(0,2)", "Hops(0,3)",
                                          "Hops(1,0)", "Hop 2 authentication", "Hops(1,2)", "Hops(1,3)",
                                          "Hops(2,0)", "Hop 3 authentication", "Hops(2,2)", "Hops(2,3)",
                                          "Hops(3,0)"};
    // With every row filled there is no next row, and the walk ends at the last commands cell.
    QTest::newRow("every row")
        << QStringList{"a", "b", "c", "d", "e"} << none
        << QStringList{"Hops(0,0)", "Hop 1 authentication", "Hops(0,2)", "Hops(0,3)", "Hops(1,0)",
                       "Hop 2 authentication", "Hops(1,2)", "Hops(1,3)", "Hops(2,0)", "Hop 3 authentication",
                       "Hops(2,2)", "Hops(2,3)", "Hops(3,0)", "Hop 4 authentication", "Hops(3,2)",
                       "Hops(3,3)", "Hops(4,0)", "Hop 5 authentication", "Hops(4,2)", "Hops(4,3)"};
    // Typing into row 1's host makes its stop the editor "Hop 2 host" and adds row 1's other cells
    // and row 2's host.
    QTest::newRow("a host typed")
        << QStringList{"gw1"} << "gw2"
        << QStringList{"Hops(0,0)", "Hop 1 authentication", "Hops(0,2)", "Hops(0,3)", "Hop 2 host",
                       "Hop 2 authentication", "Hops(1,2)", "Hops(1,3)", "Hops(2,0)"};
}

void tst_remote_client::tab_stops_follow_the_hops()
{
    QFETCH(QStringList, hosts);
    QFETCH(QString, typed);
    QFETCH(QStringList, stops);
    remote_client_t* c = shown_client();
    QVERIFY(c);
    // Five rows, emptied and reset, then only the rows with a host are filled, each with kind 0
    // and empty value and commands.
    c->_host_table->setRowCount(5);
    c->clear_profile_widgets();
    c->reset_host_table_comboboxes();
    for (int row = 0; row < hosts.size(); ++row)
        if (!hosts[row].isEmpty())
            c->add_host_table_row(row, hosts[row], 0, "", "");

    // In from the profile tools.
    c->_import_profile_button->setFocus(Qt::TabFocusReason);
    QStringList forward;
    // Tabs until the focus name stops starting with "Hop", which means the table has been left.
    for (;;) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        const QString name = focus_name();
        if (!name.startsWith("Hop"))
            break;
        forward << name;
        // At row 1's host each character is sent as a key; the first one starts the editor, whose
        // name replaces the entry just recorded.
        if (!typed.isEmpty() && name == "Hops(1,0)") {
            // Typing starts the cell's editor.
            for (QChar key : typed)
                QTest::keyClick(QApplication::focusWidget(), key.toLatin1());
            forward.last() = focus_name();
        }
        // Stops a walk that never leaves the table, and prints the names gathered so far.
        QVERIFY2(forward.size() < 40, qPrintable(forward.join(", ")));
    }
    QCOMPARE(forward, stops);
    // The typed text is committed to the item, not left only in the editor.
    if (!typed.isEmpty())
        QCOMPARE(c->_host_table->item(1, 0)->text(), typed);
    // The box of the kind shows it has the focus: it has it, from the keyboard.
    QVERIFY(c->_main_window->testAttribute(Qt::WA_KeyboardFocusChange));

    // Back in from the first widget after the table, at the last stop.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    // The first Shift+Tab from the widget after the table must land on the last stop of the
    // forward walk.
    QCOMPARE(focus_name(), stops.last().startsWith("Hop 2 host") ? QString("Hops(2,0)") : stops.last());
}

// Every cell is named after its hop and column, and says what it holds; the
// names follow a row that moves.
void tst_remote_client::cells_are_named()
{
    remote_client_t* c = client();
    // Three rows with the first two filled, so row 2 shows how an empty row is named.
    c->_host_table->setRowCount(3);
    c->reset_host_table_comboboxes();
    c->add_host_table_row(0, "gw1", 0, "alice", "");
    c->add_host_table_row(1, "gw2", 1, "/k", "cd /tmp");
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(c->_host_table);
    QVERIFY(table && table->tableInterface());
    auto cell = [&](int row, int column) {
        QAccessibleInterface* cell = table->tableInterface()->cellAt(row, column);
        return cell ? cell->text(QAccessible::Name) + '|' + cell->text(QAccessible::Description) : QString("<none>");
    };
    QCOMPARE(cell(0, 0), QString("Hop 1 host|gw1"));
    // The combobox cell reads its chosen kind as its description; kind index 1 reads "Public Key
    // File".
    QCOMPARE(cell(1, 1), QString("Hop 2 authentication|Public Key File"));
    QCOMPARE(cell(1, 2), QString("Hop 2 value|/k"));
    QCOMPARE(cell(1, 3), QString("Hop 2 commands|cd /tmp"));
    // An empty row still has names, with empty descriptions.
    QCOMPARE(cell(2, 0), QString("Hop 3 host|"));
    QCOMPARE(cell(2, 3), QString("Hop 3 commands|"));

    // What the screen reader's cell reads, once the rows moved.
    c->_host_table->setCurrentCell(1, 0);
    // Row 1 is made current and the up handler called directly with the bool a click passes, so
    // rows 0 and 1 swap.
    QMetaObject::invokeMethod(c, "handle_host_up_clicked", Q_ARG(bool, false));
    // Reads the model's accessible roles directly, which is what a screen reader is given for each
    // cell.
    auto moved = [&](int row, int column) {
        const QModelIndex index = c->_host_table->model()->index(row, column);
        return index.data(Qt::AccessibleTextRole).toString() + '|' +
               index.data(Qt::AccessibleDescriptionRole).toString();
    };
    // The names keep to the row position while the contents move; the combobox now in row 0 is
    // renamed too.
    QCOMPARE(moved(0, 0), QString("Hop 1 host|gw2"));
    QCOMPARE(moved(1, 0), QString("Hop 2 host|gw1"));
    QCOMPARE(moved(1, 2), QString("Hop 2 value|alice"));
    QCOMPARE(c->_host_table->cellWidget(0, 1)->accessibleName(), QString("Hop 1 authentication"));
}

// A cell being edited says which hop and column it is.
void tst_remote_client::cell_editor_is_named()
{
    remote_client_t* c = shown_client();
    QVERIFY(c);
    c->_host_table->setFocus();
    // Row 1 is the empty row after the stored hop, and column 3 is its last cell.
    c->_host_table->setCurrentCell(1, 3);
    // F2 opens the cell's editor, which takes the focus.
    QTest::keyClick(c->_host_table, Qt::Key_F2);
    QCOMPARE(focus_name(), QString("Hop 2 commands"));
    QTest::keyClicks(QApplication::focusWidget(), "cd /tmp");
    // Tab from the last cell's editor keeps what was typed and leaves the table.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(focus_name(), QString("Move Hop Up"));
    QCOMPARE(c->_host_table->item(1, 3)->text(), QString("cd /tmp"));
}

bool tst_remote_client::pid_alive(const QString& name) const
{
    // Reads the pid that a recording program wrote into the fixture's programs directory; if there
    // is no such file, no process is counted.
    QFile file(_fixture->programs.filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The third space-separated field of /proc/<pid>/stat is the process state. "1234 (sleep) S
    // ..." gives "S", alive. A zombie "Z", or no /proc entry at all, counts as ended.
    QFile status(QString("/proc/%1/stat").arg(file.readAll().trimmed().toInt()));
    return status.open(QIODevice::ReadOnly) && status.readAll().split(' ').value(2) != "Z";
}

// Reads an argument list that was written as NUL-terminated strings.
static QStringList recorded(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A final NUL leaves an empty last piece, which removeLast drops: "a\0b\0" gives ["a","b",""],
    // then ["a","b"]. An empty file gives [""], then an empty list.
    QStringList arguments = QString::fromLocal8Bit(file.readAll()).split(QChar(0));
    arguments.removeLast();
    return arguments;
}

void tst_remote_client::launch_and_engine_end()
{
    _fixture->install_recording_programs();
    // An empty viewer_quits file is created in the programs directory before the launch; this test
    // then waits for the session to end on its own.
    QFile(_fixture->programs.filePath("viewer_quits")).open(QIODevice::WriteOnly);
    remote_client_t* c = client();
    c->_remote_host->setText("node");
    c->_remote_value->setText("me");
    c->_hx_path->setText("/opt/hx");

    // The button acts when pressed down. The session comes up, then ends when
    // the viewer ends, and the window goes back to its idle state.
    c->_launch_button->pressed();
    // Waits up to 30 seconds for the engine to go, which marks the end of the session.
    QTRY_VERIFY_WITH_TIMEOUT(!c->_remote_engine, 30000);
    QCOMPARE(c->_launch_button->text(), QString("Launch Debug Session"));
    QCOMPARE(c->_status_label->text(), QString("No session running"));
    // The launch stored the window under a new profile named after the host.
    QCOMPARE(c->_profile_list, QStringList{"node"});
    QCOMPARE(c->_profile_list_widget->currentItem()->text(), QString("node"));
    // The first argument the viewer received was "/listen".
    QCOMPARE(recorded(_fixture->programs.filePath("viewer.args")).value(0), QString("/listen"));
}

void tst_remote_client::launch_and_user_end()
{
    _fixture->install_recording_programs();
    {
        // Profile alpha is stored before the client exists, so it is the current item once the
        // client is built.
        auto s = _fixture->settings();
        s->setValue("profiles/alpha/remote_host", "node");
        s->setValue("profiles/alpha/remote_auth_value", "me");
    }
    remote_client_t* c = client();
    QCOMPARE(c->_profile_list_widget->currentItem()->text(), QString("alpha"));

    c->_launch_button->pressed();
    // The engine exists as soon as pressed() returns, before either program has started.
    QVERIFY(c->_remote_engine);
    QCOMPARE(c->_launch_button->text(), QString("End Debug Session"));
    // The status names the profile and the product tab in bold.
    QCOMPARE(c->_status_label->text(), QString("Profile <b>alpha/Halvex</b> debug session is running... "));
    // The recording programs write their pids once they run, so the check is retried.
    QTRY_VERIFY(pid_alive("cmd.pid"));
    QTRY_VERIFY(pid_alive("viewer.pid"));

    // The product tab changed meanwhile: the button still ends the session.
    c->_product_tab_widget->setCurrentIndex(1);
    // Ending happens at once: the engine and both processes are gone when pressed() returns.
    c->_launch_button->pressed();
    QVERIFY(!c->_remote_engine);
    QCOMPARE(c->_launch_button->text(), QString("Launch Debug Session"));
    QCOMPARE(c->_status_label->text(), QString("No session running"));
    QVERIFY(!pid_alive("cmd.pid"));
    QVERIFY(!pid_alive("viewer.pid"));

    // A second end request finds nothing to end.
    QMetaObject::invokeMethod(c, "handle_engine_exit");
    QCOMPARE(c->_launch_button->text(), QString("Launch Debug Session"));
}

void tst_remote_client::session_output_data()
{
    // Two batches of output, each as pieces that arrive one by one, and the
    // text the window shows after each batch.
    QTest::addColumn<QList<QByteArray>>("first");
    QTest::addColumn<QString>("first_shown");
    QTest::addColumn<QList<QByteArray>>("then");
    QTest::addColumn<QString>("then_shown");

    // A '\r' goes back to the start of the line, and the next text replaces it; a '\r' with
    // nothing after it leaves the line as it is.
    QTest::newRow("progress rewrites one line")
        << QList<QByteArray>{"copying 10%\r", "copying 55%\r"} << "copying 55%"
        << QList<QByteArray>{"copying 100%\r", "\r"} << "copying 100%";
    // A "\r\n" ends one line even when its two bytes arrive in different pieces.
    QTest::newRow("carriage return and line feed end a line")
        << QList<QByteArray>{"one\r\ntwo\r", "\nthree"} << "one\ntwo\nthree"
        << QList<QByteArray>{"\r\n", "four\r\n"} << "one\ntwo\nthree\nfour\n";
    // "ready" then " now\rgo\n" gives "ready now", rewritten to "go", then a line end and "done".
    QTest::newRow("text after a return replaces the line")
        << QList<QByteArray>{"waiting...", "\r", "ready"} << "ready"
        << QList<QByteArray>{" now\rgo\n", "done"} << "go\ndone";
    // cut is exactly MAX_LINE_BYTES long. Any line longer than that shows its first MAX_LINE_BYTES
    // bytes and one ellipsis, however many bytes follow, in one piece or several.
    const QByteArray cut(session_output_t::MAX_LINE_BYTES, 'x');
    QTest::newRow("a longer line is cut")
        << QList<QByteArray>{cut.left(10), cut.mid(10) + "yyy", "zzz"} << QString(cut) + "\u2026"
        << QList<QByteArray>{"zzz\nnext", "\r" + cut + cut + "\n"}
        << QString(cut) + "\u2026\n" + QString(cut) + "\u2026\n";
    // Each malformed or control byte shows as U+FFFD, while a two-byte character split across two
    // pieces is joined into one character.
    QTest::newRow("invalid text and binary bytes")
        << QList<QByteArray>{QByteArray("ok \xff\x01 \xc3", 7), QByteArray("\xa9 \0!\n", 5)}
        << QString("ok \ufffd\ufffd \u00e9 \ufffd!\n") << QList<QByteArray>{"\x1b[0m\x7f"}
        << QString("ok \ufffd\ufffd \u00e9 \ufffd!\n\ufffd[0m\ufffd");

    // More lines than are kept, and more than one batch of them at once.
    QByteArray many;
    for (int i = 1; i <= session_output_t::MAX_LINES + 10; ++i)
        many += "line " + QByteArray::number(i) + '\n';
    QStringList kept;
    for (int i = 12; i <= session_output_t::MAX_LINES + 10; ++i)
        kept << "line " + QString::number(i);
    QByteArray flood;
    for (int i = 1; i <= 50000; ++i)
        flood += "flood " + QByteArray::number(i) + '\n';
    QStringList flood_kept;
    // From 50000 - MAX_LINES + 2 up to 50000 is MAX_LINES - 1 lines; "end" fills the last block.
    for (int i = 50000 - session_output_t::MAX_LINES + 2; i <= 50000; ++i)
        flood_kept << "flood " + QString::number(i);
    // Offset 12345 falls inside a line, so that line spans two pieces.
    QTest::newRow("only the newest lines") << QList<QByteArray>{many} << kept.join('\n') + '\n'
                                          << QList<QByteArray>{flood.left(12345), flood.mid(12345), "end"}
                                          << flood_kept.join('\n') + "\nend";
    // The same in small pieces, and a progress display that goes on and on.
    QList<QByteArray> pieces;
    // 1000-byte pieces, most of which also cut a line in two.
    for (qsizetype at = 0; at < flood.size(); at += 1000)
        pieces << flood.mid(at, 1000);
    QByteArray progress;
    // 100000 updates separated by '\r', sent in 4096-byte pieces; only the last update stays on
    // screen.
    for (int i = 1; i <= 100000; ++i)
        progress += "progress " + QByteArray::number(i) + '\r';
    QList<QByteArray> progress_pieces;
    for (qsizetype at = 0; at < progress.size(); at += 4096)
        progress_pieces << progress.mid(at, 4096);
    QTest::newRow("a flood in small pieces") << QList<QByteArray>{many} << kept.join('\n') + '\n' << pieces
                                             << flood_kept.join('\n') + '\n';
    QTest::newRow("a long progress display") << progress_pieces << "progress 100000"
                                             << QList<QByteArray>{"\ndone"} << "progress 100000\ndone";
}

// What arrives shows as a terminal shows it, whether the window is open while
// it arrives or opened afterwards.
void tst_remote_client::session_output()
{
    QFETCH(QList<QByteArray>, first);
    QFETCH(QString, first_shown);
    QFETCH(QList<QByteArray>, then);
    QFETCH(QString, then_shown);

    QWidget parent;
    // live is shown before any output arrives, later only after all of it; both are given the same
    // pieces.
    session_output_t live(&parent, nullptr);
    live.show();
    session_output_t later(&parent, nullptr);
    for (const QByteArray& piece : first) {
        live.append(piece);
        later.append(piece);
    }
    // QTRY because the shown text may be updated after append returns.
    QTRY_COMPARE(live.view()->toPlainText(), first_shown);
    for (const QByteArray& piece : then) {
        live.append(piece);
        later.append(piece);
    }
    QTRY_COMPARE(live.view()->toPlainText(), then_shown);
    // later has no view until it is shown, so all its text is built from what it stored.
    QVERIFY(!later.view());
    later.show();
    QCOMPARE(later.view()->toPlainText(), then_shown);
    // The view never holds more than MAX_LINES blocks.
    QVERIFY(later.view()->document()->blockCount() <= session_output_t::MAX_LINES);
}

void tst_remote_client::session_output_of_a_launch_data()
{
    QTest::addColumn<bool>("no_gui");
    QTest::newRow("window") << false;
    QTest::newRow("no window") << true;
}

// A session's chain prints a progress display: the Session Output window shows
// it as one line after the session's heading. A run without a window makes no
// such window at all.
void tst_remote_client::session_output_of_a_launch()
{
    QFETCH(bool, no_gui);
    _fixture->install_recording_programs();
    // The recording cmd.exe is replaced: "/C" calls exit at once; any other call prints a line
    // ending in CRLF and ten progress updates ending in '\r', writes its pid, and sleeps.
    _fixture->write_program("cmd.exe", R"(#!/bin/sh
[ "$1" = "/C" ] && exit 0
printf 'connecting\r\n'
for i in 1 2 3 4 5 6 7 8 9 10; do printf 'progress %s0%%\r' $i; done
echo $$ > "$(dirname "$0")/cmd.pid"
exec sleep 300
)");
    {
        auto s = _fixture->settings();
        s->setValue("profiles/alpha/remote_host", "node");
        s->setValue("profiles/alpha/remote_auth_value", "me");
    }
    remote_client_t* c = client();
    // _no_gui is set before launching; that run starts the profile through execute() instead of
    // the button.
    c->_no_gui = no_gui;
    if (no_gui)
        c->execute("alpha");
    else
        c->_launch_button->pressed();
    QTRY_VERIFY(pid_alive("cmd.pid"));
    if (no_gui) {
        // Neither the output view nor its dialog was ever created.
        QVERIFY(!c->_main_window->findChild<QPlainTextEdit*>("session_output_textEdit"));
        QVERIFY(!c->_main_window->findChild<QDialog*>("session_output_dialog"));
        return;
    }
    // Triggering the menu action opens the window with the view named session_output_textEdit.
    c->_main_window->findChild<QAction*>("actionSession_Output")->trigger();
    auto* view = c->_main_window->findChild<QPlainTextEdit*>("session_output_textEdit");
    QVERIFY(view);
    // The updates collapse to their last value on the line after "connecting".
    QTRY_VERIFY2(view->toPlainText().endsWith("\nconnecting\nprogress 100%"), qPrintable(view->toPlainText()));
    const QStringList lines = view->toPlainText().split('\n');
    QCOMPARE(lines.size(), 3);
    // Three lines: heading, connecting, progress. The heading's start and end are checked; what
    // lies between them is not.
    QVERIFY2(lines[0].startsWith("--- ") && lines[0].endsWith(": profile alpha, Halvex ---"), qPrintable(lines[0]));
    // A second press ends the session so its programs do not outlive the test.
    c->_launch_button->pressed();
    QVERIFY(!c->_remote_engine);
}

void tst_remote_client::launch_without_remote_host()
{
    _fixture->install_recording_programs();
    remote_client_t* c = client();
    c->_remote_host->clear();
    // The driver records every message box shown while it exists.
    message_box_driver_t boxes;
    c->_launch_button->pressed();
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Warning);
    QCOMPARE(boxes.boxes[0].title, QString("Meridane Software"));
    QCOMPARE(boxes.boxes[0].text, QString("You must enter a Remote Host."));
    QVERIFY(!c->_remote_engine);
    // A refused launch stores no profile, and cmd-0.args is never written, so no program ran.
    QCOMPARE(c->_profile_list, QStringList());
    QVERIFY(!QFile::exists(_fixture->programs.filePath("cmd-0.args")));
}

void tst_remote_client::lumora_launch_without_batch_system()
{
    _fixture->install_recording_programs();
    remote_client_t* c = client();
    // The second product tab.
    c->_product_tab_widget->setCurrentIndex(1);
    c->_remote_host->setText("node");
    c->_remote_value->setText("me");
    c->_lm_path->setText("/opt/lm");
    // Index 0 is "Not Applicable"; the batch command is filled in anyway, so the test can show
    // that it is not passed on.
    c->_lm_batch_combobox->setCurrentIndex(0);
    c->_lm_batch_cmd->setText("hidden command");
    c->_lm_exe->setText("/bin/app");
    c->_launch_button->pressed();
    QVERIFY(c->_remote_engine);
    QCOMPARE(c->_status_label->text(), QString("Profile <b>node/Lumora</b> debug session is running... "));
    QTRY_VERIFY(QFile::exists(_fixture->programs.filePath("cmd-1.args")));
    // The record is read only once it holds more than three arguments.
    QTRY_VERIFY(recorded(_fixture->programs.filePath("cmd-1.args")).size() > 3);
    const QStringList session = recorded(_fixture->programs.filePath("cmd-1.args"));
    // No batch option and no word of the hidden command appear among the arguments.
    QVERIFY2(!session.contains("-bq_subcmd") && !session.contains("hidden"), qPrintable(session.join(' ')));
    // The installation path with "/lumora" appended appears as an argument.
    QCOMPARE(session.mid(session.indexOf("/opt/lm/lumora")).mid(0, 1), QStringList{"/opt/lm/lumora"});
    QCOMPARE(session.last(), QString("/bin/app"));
    // Ends the session so its programs stop before the next test.
    c->end_debug_session(true);
}

void tst_remote_client::closing_asks_while_a_session_runs()
{
    _fixture->install_recording_programs();
    remote_client_t* c = client();
    // The window must be shown for close() to go through its close event.
    c->_main_window->show();
    c->_remote_host->setText("node");
    c->_remote_value->setText("me");
    c->_launch_button->pressed();
    QVERIFY(c->_remote_engine);
    QTRY_VERIFY(pid_alive("viewer.pid"));

    {
        // Answering No keeps the window open and the session running.
        message_box_driver_t boxes(QMessageBox::No);
        c->_main_window->close();
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Question);
        QCOMPARE(boxes.boxes[0].title, QString("Exiting..."));
        QCOMPARE(boxes.boxes[0].text,
                 QString("Warning: Exiting will shutdown all remote connections. \nDo you want to exit now?"));
    }
    QVERIFY(c->_main_window->isVisible());
    QVERIFY(c->_remote_engine);

    // Yes: the window closes, the controller goes, and the session with it. The
    // application reports its last window closed only from its event loop.
    QPointer<remote_client_t> guard(_fixture->client.release());
    message_box_driver_t boxes(QMessageBox::Yes);
    // The close is queued so it runs inside exec; exec returns 0 when the last window closes.
    QTimer::singleShot(0, c->_main_window, &QWidget::close);
    QCOMPARE(QApplication::exec(), 0);
    QCOMPARE(boxes.boxes.size(), 1);
    QTRY_VERIFY(guard.isNull());
    QVERIFY(!pid_alive("viewer.pid"));
    QVERIFY(!pid_alive("cmd.pid"));
    // Closing wrote the settings file.
    QVERIFY(QFile::exists(_fixture->settings_path()));
}

void tst_remote_client::lost_session_launches_again_data()
{
    // answer is the button the box driver presses: Retry for Launch Again, or Ok.
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::newRow("Launch Again") << QMessageBox::Retry;
    QTest::newRow("OK") << QMessageBox::Ok;
}

// A session whose connection was lost says so with a box that offers to launch
// again; Launch Again starts the same profile once more, OK leaves it.
void tst_remote_client::lost_session_launches_again()
{
    QFETCH(QMessageBox::StandardButton, answer);
    _fixture->install_recording_programs();
    // The first session loses its first host; the next one runs.
    _fixture->write_program("cmd.exe", R"sh(#!/bin/sh
dir=$(dirname "$0")
n=$(ls "$dir" | grep -c '^cmd-.*\.args$')
printf '%s\0' "$@" > "$dir/cmd-$n.args"
[ "$1" = "/C" ] && exit 0
if [ ! -e "$dir/lost" ]; then
    touch "$dir/lost"
    echo 'Lost the connection to hop 1 (gate): it stopped answering.'
    exit 255
fi
echo $$ > "$dir/cmd.pid"
exec sleep 300
)sh");
    {
        auto s = _fixture->settings();
        s->setValue("profiles/alpha/remote_host", "node");
        s->setValue("profiles/alpha/remote_auth_value", "me");
        // One hop, gate, in front of the remote host.
        s->setValue("profiles/alpha/host_path/size", 1);
        s->setValue("profiles/alpha/host_path/1/host_name", "gate");
        s->setValue("profiles/alpha/host_path/1/auth_value", "me");
    }
    remote_client_t* c = client();
    message_box_driver_t boxes(answer);
    c->_launch_button->pressed();
    QTRY_COMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].title, QString("Connection Lost"));
    // The box rewords the program's own message, names the hop and its host, and ends with the
    // exit code.
    QCOMPARE(boxes.boxes[0].text, QString("The connection to hop 1 (gate) was lost: it stopped answering. The "
                                          "session has ended.\nCheck the network to gate, then launch again."
                                          "\n\n(exit code 255)"));
    QCOMPARE(boxes.boxes[0].buttons, (QStringList{"Help", "Launch Again", "OK"}));
    if (answer == QMessageBox::Retry) {
        QTRY_VERIFY(pid_alive("cmd.pid"));
        QCOMPARE(c->_status_label->text(), QString("Profile <b>alpha/Halvex</b> debug session is running... "));
        // cmd-3.args is the fourth recorded call; its first argument is "/K".
        QCOMPARE(recorded(_fixture->programs.filePath("cmd-3.args")).value(0), QString("/K"));
        c->end_debug_session(true);
    } else {
        QTRY_VERIFY(!c->_remote_engine);
        // Events are processed once more so that any queued relaunch would show up; the engine
        // must still be gone.
        QCoreApplication::processEvents();
        QVERIFY(!c->_remote_engine);
        QCOMPARE(c->_status_label->text(), QString("No session running"));
        // No fifth... rather, no third call (cmd-2.args) was made after OK.
        QVERIFY(!QFile::exists(_fixture->programs.filePath("cmd-2.args")));
    }
    // Exactly one box in either case.
    QCOMPARE(boxes.boxes.size(), 1);
}

void tst_remote_client::question_socket_is_private_data()
{
    QTest::addColumn<bool>("runtime_directory"); // $XDG_RUNTIME_DIR is set
    QTest::newRow("in the runtime directory") << true;
    QTest::newRow("no runtime directory") << false;
}

// The socket the hosts' questions come through lies in a directory of the
// launch's own that only the user may enter, in $XDG_RUNTIME_DIR where there is
// one; what a killed client left there is removed, a running client's is not.
void tst_remote_client::question_socket_is_private()
{
    QFETCH(bool, runtime_directory);
    // Both variables are saved, and the scope guard puts them back even when a check fails; a null
    // value means the variable was unset.
    const QByteArray saved_runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray saved_temp = qgetenv("TMPDIR");
    const auto restore = qScopeGuard([&] {
        for (const auto& [name, value] : {std::pair("XDG_RUNTIME_DIR", saved_runtime), std::pair("TMPDIR", saved_temp)})
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
    });
    QTemporaryDir runtime;
    QTemporaryDir temp;
    // The runtime directory is given mode 0700.
    QVERIFY(::chmod(QFile::encodeName(runtime.path()).constData(), 0700) == 0);
    if (runtime_directory)
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    else
        qunsetenv("XDG_RUNTIME_DIR");
    // TMPDIR points at a temporary directory of the test's own, where the socket goes when there
    // is no runtime directory.
    qputenv("TMPDIR", temp.path().toLocal8Bit());
    const QString base = runtime_directory ? runtime.path() : temp.path();

    // A client that is gone, and one that still runs (this test's parent).
    QProcess gone;
    // A started and killed sleep supplies the pid of a client that has ended.
    gone.start("sleep", {"10"});
    QVERIFY(gone.waitForStarted());
    const qint64 gone_pid = gone.processId();
    gone.kill();
    QVERIFY(gone.waitForFinished());
    // Both directories follow the name pattern rdc-questions-<pid>-<suffix>, and each gets a file
    // named socket.
    const QString stale = QString("%1/rdc-questions-%2-AbCdEf").arg(base).arg(gone_pid);
    const QString running = QString("%1/rdc-questions-%2-AbCdEf").arg(base).arg(getppid());
    for (const QString& dir : {stale, running}) {
        QVERIFY(QDir().mkpath(dir));
        QFile(dir + "/socket").open(QIODevice::WriteOnly);
    }

    QString socket;
    {
        // In their own scope, so the directory's removal after destruction can be checked.
        remote_engine_t engine;
        hop_questions_t questions(&engine, "gate");
        // Constructing hop_questions_t puts the socket path into the environment variable that the
        // hops read.
        socket = qEnvironmentVariable(hop_questions_t::SOCKET_VARIABLE);
        const QFileInfo directory(QFileInfo(socket).absolutePath());
        QCOMPARE(directory.absolutePath(), base);
        // The new directory carries this process's pid.
        QVERIFY2(directory.fileName().startsWith(QString("rdc-questions-%1-").arg(QCoreApplication::applicationPid())),
                 qPrintable(socket));
        struct stat info;
        QVERIFY(::stat(QFile::encodeName(directory.filePath()).constData(), &info) == 0);
        // Only the owner's permission bits are set: octal 700.
        QCOMPARE(QString::number(info.st_mode & 07777, 8), QString("700"));
        QVERIFY(QFileInfo(socket).exists());
        // The ended pid's directory has been removed; the running one's is left.
        QVERIFY(!QFileInfo::exists(stale));
        QVERIFY(QFileInfo::exists(running));
    }
    // The launch's directory goes with it.
    QVERIFY(!QFileInfo::exists(QFileInfo(socket).absolutePath()));
}

// While the port search waits, the window shows a busy bar (its length is not
// known) and the step; Cancel ends the launch.
void tst_remote_client::launch_shows_its_step()
{
    _fixture->install_recording_programs();
    // The port test hangs.
    _fixture->write_program("cmd.exe", "#!/bin/sh\n[ \"$1\" = \"/C\" ] && exec sleep 30\nexit 0\n");
    remote_client_t* c = client();
    c->_remote_host->setText("node");
    c->_remote_value->setText("me");
    c->_hx_path->setText("/opt/hx");
    c->_main_window->show();
    QString label;
    int maximum = -1;
    QTimer watch;
    // Every 50 ms, looks for a visible progress dialog, records its label and maximum, and clicks
    // its first push button.
    connect(&watch, &QTimer::timeout, [&] {
        auto* progress = c->_main_window->findChild<QProgressDialog*>("launch_progressDialog");
        if (!progress || !progress->isVisible())
            return;
        label = progress->labelText();
        maximum = progress->maximum();
        // Cancel, as the user presses it.
        if (auto* cancel = progress->findChild<QPushButton*>())
            cancel->click();
    });
    watch.start(50);
    message_box_driver_t boxes;
    c->_launch_button->pressed();
    QTRY_VERIFY_WITH_TIMEOUT(!c->_remote_engine, 30000);
    // Cancelling shows no message box.
    QCOMPARE(boxes.boxes.size(), 0);
    QVERIFY2(QRegularExpression("^Testing port \\d+ on node, try 1 of 20\\.\\.\\.$").match(label).hasMatch(),
             qPrintable(label));
    // A maximum of 0 is how QProgressDialog shows a busy bar with no known length.
    QCOMPARE(maximum, 0);
    QCOMPARE(c->_status_label->text(), QString("No session running"));
}

// A host ssh does not know: the question says so in plain words with the
// key's fingerprint, and its two answers are on the buttons; ssh's own words
// are in the details.
void tst_remote_client::host_key_in_plain_words()
{
    // The client is built only for what its construction sets up; the pointer is not needed.
    client();
    hop_question_t question;
    question.host = "gw2";
    question.kind = hop_question_t::host_key;
    // The prompt as ssh prints it for an unknown host.
    question.prompt = "The authenticity of host 'gw2 (<no hostip for proxy command>)' can't be established.\n"
                      "ED25519 key fingerprint is SHA256:Ab3dEf+gh/IJkl.\n"
                      "This key is not known by any other names.\n"
                      "Are you sure you want to continue connecting (yes/no/[fingerprint])? ";
    // Answers No first, then Yes.
    for (QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        QString title, text, details;
        QStringList buttons;
        int width = 0, title_width = 0;
        QTimer watch;
        // Every 20 ms, reads the visible modal box, keeps its buttons other than those with
        // ActionRole, and clicks the button for this answer.
        connect(&watch, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            title = box->windowTitle();
            text = box->text();
            details = box->detailedText();
            for (QAbstractButton* button : box->buttons())
                if (box->buttonRole(button) != QMessageBox::ActionRole)
                    buttons << button->text();
            width = box->width();
            title_width = box->fontMetrics().horizontalAdvance(title);
            box->button(answer)->click();
        });
        watch.start(20);
        QByteArray typed;
        // Blocks until the box is answered; typed receives the reply for the host.
        const hop_answer_t result = ask_hop_question(question, &typed);
        QCOMPARE(title, QString("Unknown Host gw2"));
        QCOMPARE(text, QString("This computer has not connected to gw2 before, so it cannot tell yet whether it is "
                               "really that host.\n\nThe host shows this key (ED25519):\nSHA256:Ab3dEf+gh/IJkl\n\n"
                               "Trust it only if that is the key your administrator gave you for gw2. Once trusted, "
                               "the host is added to your known hosts and this is not asked again."));
        buttons.sort();
        QCOMPARE(buttons, (QStringList{"&Cancel Launch", "&Trust and Connect"}));
        QVERIFY2(details.startsWith("gw2 asks:\n\nThe authenticity of host"), qPrintable(details));
        QVERIFY2(!details.contains("yes/no"), qPrintable(details));
        QVERIFY(width > title_width);
        // Yes gives answered with "yes" typed; No gives cancelled and types nothing.
        QCOMPARE(result, answer == QMessageBox::Yes ? hop_answer_t::answered : hop_answer_t::cancelled);
        QCOMPARE(typed, answer == QMessageBox::Yes ? QByteArray("yes") : QByteArray());
    }
}

// Small boxes are as wide as their titles need: the window manager shows the
// whole title.
void tst_remote_client::titles_fit_data()
{
    // kind chooses which dialog to open; title is its window title.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("title");
    QTest::newRow("question") << "question" << "Delete Profile";
    QTest::newRow("warning") << "warning" << "Settings Not Saved for a Long While";
    QTest::newRow("password") << "password" << "Question from gw2.cluster.example.org";
}

void tst_remote_client::titles_fit()
{
    QFETCH(QString, kind);
    QFETCH(QString, title);
    client();
    int width = 0;
    int needed = 0;
    QTimer watch;
    // Every 20 ms, measures the visible modal dialog and rejects it, so the call that opened it
    // returns.
    connect(&watch, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        QFont bold = dialog->font();
        bold.setBold(true);
        // The title, the window's icon and its three buttons.
        needed = QFontMetrics(bold).horizontalAdvance(dialog->windowTitle()) + 3 * 24 + 24;
        width = dialog->width();
        dialog->reject();
    });
    watch.start(20);
    if (kind == "question") {
        ask_question(title, "Delete a?");
    } else if (kind == "warning") {
        show_warning(title, "No.");
    } else {
        hop_question_t question;
        // The host is the title from its third word on, and the password prompt is built from that
        // host.
        question.host = title.section(' ', 2);
        question.kind = hop_question_t::password;
        question.prompt = "me@" + question.host + "'s password: ";
        QByteArray typed;
        ask_hop_question(question, &typed);
    }
    // A positive value shows the timer saw the dialog at all.
    QVERIFY(needed > 0);
    QVERIFY2(width >= needed, qPrintable(QString("%1 < %2").arg(width).arg(needed)));
}

// Creates the application and runs every test slot. The .moc include is needed because this
// Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(tst_remote_client)
#include "tst_remote_client.moc"
