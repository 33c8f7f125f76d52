// Profiles and the settings file: what is stored, what is loaded back, and
// how the profile list, the save dialog and the batch choices behave.

#include "app/remote_main_window.h"
#include "client/profile_files.h"
#include "client_fixture.h"
#include "test_support.h"

#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QAction>
#include <QtTest>
#include <sys/inotify.h>
#include <unistd.h>

// Counts the times the settings file is written: each write replaces it.
class settings_writes_t
{
public:
    // The watch is on the folder, not the file, because replacing the file gives it a new inode
    // that a watch on the old one would not follow. The name is kept without its path because
    // inotify reports entries by their name in the watched folder.
    explicit settings_writes_t(const QString& file) : _name(QFileInfo(file).fileName().toLocal8Bit())
    {
        // IN_NONBLOCK makes read() fail with EAGAIN once the queue is empty, so count() takes what
        // has arrived and returns instead of waiting for the next write.
        _fd = inotify_init1(IN_NONBLOCK);
        inotify_add_watch(_fd, QFile::encodeName(QFileInfo(file).absolutePath()).constData(),
                          IN_MOVED_TO);
    }
    // Closing the inotify descriptor also removes the watch added on it.
    ~settings_writes_t() { close(_fd); }
    // Returns a running total. Each call drains the events queued since the last call and adds the
    // matching ones, so two calls with no write in between give the same number. The loop ends
    // when read() returns -1 on an empty non-blocking queue.
    int count()
    {
        // The buffer is aligned for inotify_event so the cast at its start is valid. The kernel
        // pads each name so that the record after it is aligned too.
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = read(_fd, buffer, sizeof buffer)) > 0) {
            // A read returns only whole records, each a fixed header followed by len bytes of
            // name. The walk therefore never reads a header that straddles the end of the data
            // read.
            for (char* p = buffer; p < buffer + n;) {
                auto* event = reinterpret_cast<inotify_event*>(p);
                // Events about the watched folder itself have len 0 and are skipped. Renames of
                // other files in the folder, such as a temporary file, fail the name test. The
                // name is NUL-terminated, so the QByteArray compares against it as a C string.
                if (event->len && _name == event->name)
                    ++_count;
                // len includes the padding bytes, so this lands exactly on the next record's
                // header.
                p += sizeof(inotify_event) + event->len;
            }
        }
        return _count;
    }

private:
    // Kept as bytes in the local 8-bit encoding, the form in which inotify hands back entry names.
    QByteArray _name;
    int _fd = -1;
    // Never reset, so a test reads totals and compares them with the count it expects so far.
    int _count = 0;
};

// QtTest calls init() before and cleanup() after each test function, and once per row for
// data-driven ones. Every row therefore starts with a new client_fixture_t and a client not yet
// built.
class tst_profiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void first_run();
    // Each X_data slot declares columns and rows; QtTest then runs X once per row, and X reads the
    // row with QFETCH.
    void last_profile_restored_and_saved_data();
    void last_profile_restored_and_saved();
    void no_gui_exit_writes_nothing();
    void default_viewers_on_first_launch();

    void every_key_round_trip_data();
    void every_key_round_trip();
    void older_layout_user_name();
    void profile_without_hops_keeps_rows();
    void more_rows_than_hops();
    void storing_without_hops_removes_old_ones();
    void batch_names_data();
    void batch_names();
    void new_profile_names_are_distinct();

    void switching_stores_edits();
    void switching_writes_only_edits();
    void unknown_batch_system_is_kept();
    void failed_save_is_shown();
    void clearing_selection_blanks_and_disables();
    void new_profile_keeps_the_left_one();
    void deselected_profile_is_not_blanked();
    void filter_narrows_the_list_data();
    void filter_narrows_the_list();
    void filter_keys();
    void save_dialog_data();
    void save_dialog();

    void batch_choice_relabels();

    void stored_fields_checked_alike_data();
    void stored_fields_checked_alike();
    void outside_changes_data();
    void outside_changes();
    void save_takes_in_outside_changes();

private:
    // Builds the client on first use only. Tests therefore write their profiles into the settings
    // first and call client() afterwards. Later calls return the same object until the fixture is
    // replaced or the client is released.
    remote_client_t* client() { return _fixture->client ? _fixture->client.get() : _fixture->make_client(); }
    void write_profile_values(const QString& name, const QMap<QString, QVariant>& values);
    // Owns the client and the settings file the client reads. Resetting it, as cleanup and
    // stored_fields_checked_alike do, starts over from nothing.
    std::unique_ptr<client_fixture_t> _fixture;
};

void tst_profiles::init()
{
    _fixture.reset(new client_fixture_t);
}

void tst_profiles::cleanup()
{
    _fixture.reset();
}

// Each key is written below "profiles/<name>/". A key with slashes, such as
// "host_path/1/host_name", therefore lands in nested groups, which is where the client reads
// settings arrays. The group is opened on this handle alone, which is dropped on return.
void tst_profiles::write_profile_values(const QString& name, const QMap<QString, QVariant>& values)
{
    auto s = _fixture->settings();
    s->beginGroup("profiles/" + name);
    for (auto it = values.begin(); it != values.end(); ++it)
        s->setValue(it.key(), it.value());
}

// With nothing stored, the window takes its default place at (200, 200). Only the buttons that
// need no selected profile, save and import, are enabled.
void tst_profiles::first_run()
{
    remote_client_t* c = client();
    QCOMPARE(c->_main_window->pos(), QPoint(200, 200));
    QCOMPARE(c->_profile_list_widget->count(), 0);
    QVERIFY(!c->_delete_profile_button->isEnabled());
    QVERIFY(!c->_export_profile_button->isEnabled());
    QVERIFY(c->_save_profile_button->isEnabled());
    QVERIFY(c->_import_profile_button->isEnabled());
}

// The stored name must match a profile exactly, letter case included. If it does not, the first
// profile, "alpha", is chosen. For example, "BETA" finds no profile and falls back to alpha, as
// does the empty name.
void tst_profiles::last_profile_restored_and_saved_data()
{
    QTest::addColumn<QString>("last_profile");
    QTest::addColumn<QString>("selected");
    QTest::newRow("named") << "beta" << "beta";
    QTest::newRow("gone") << "gamma" << "alpha";
    QTest::newRow("letter case") << "BETA" << "alpha";
    QTest::newRow("empty") << "" << "alpha";
}

void tst_profiles::last_profile_restored_and_saved()
{
    QFETCH(QString, last_profile);
    QFETCH(QString, selected);
    // Each host begins with its own profile's first letter. That lets the check below build the
    // expected host from whichever profile was chosen: "beta" gives "b-host".
    write_profile_values("alpha", {{"remote_host", "a-host"}});
    write_profile_values("beta", {{"remote_host", "b-host"}});
    {
        auto s = _fixture->settings();
        s->setValue("MainWindow/pos", QPoint(40, 60));
        s->setValue("MainWindow/last_profile", last_profile);
        s->setValue("MainWindow/last_vncviewer", "mine");
    }
    remote_client_t* c = client();
    QCOMPARE(c->_main_window->pos(), QPoint(40, 60));
    QCOMPARE(c->_profile_list_widget->currentItem()->text(), selected);
    QCOMPARE(c->_remote_host->text(), selected.left(1) + "-host");
    QCOMPARE(c->_selected_vncviewer, QString("mine"));
    QVERIFY(c->_delete_profile_button->isEnabled());

    // Leaving stores the window's edits, the selection and the viewer.
    c->_remote_host->setText("edited");
    c->_main_window->move(70, 80);
    // exit_app() alone is not the end: releasing the client hands it to deferred deletion, and
    // sendPostedEvents runs that deletion now. The client is gone before the file is read back.
    c->exit_app();
    _fixture->client.release()->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto s = _fixture->settings();
    // The window's edit, its new position and the selection are all stored. The viewer name read
    // at start is written back unchanged.
    QCOMPARE(s->value("MainWindow/last_profile").toString(), selected);
    QCOMPARE(s->value("MainWindow/last_vncviewer").toString(), QString("mine"));
    QCOMPARE(s->value("MainWindow/pos").toPoint(), QPoint(70, 80));
    QCOMPARE(s->value("profiles/" + selected + "/remote_host").toString(), QString("edited"));
}

void tst_profiles::no_gui_exit_writes_nothing()
{
    write_profile_values("alpha", {{"remote_host", "a-host"}});
    // The raw bytes are taken before the client starts, so anything written later, even by
    // start-up, shows up in the comparison at the end.
    QFile file(_fixture->settings_path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    remote_client_t* c = client();
    c->_no_gui = true;
    c->_remote_host->setText("edited");
    // The fixture gives up ownership here, so only the client's own deletion can make the QPointer
    // null. The check below proves that exit in no-GUI mode deletes the controller.
    QPointer<remote_client_t> guard(_fixture->client.release());
    c->exit_app();
    // The run ends the application's event loop with success, and the controller goes.
    QCOMPARE(QApplication::exec(), 0);
    // exec() returns once the loop is quit, but a deleteLater posted on the way may still wait;
    // this runs it before the guard is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(guard.isNull());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Comparing whole contents catches any write, including the edited host that a GUI exit would
    // have stored.
    QCOMPARE(file.readAll(), before);
}

void tst_profiles::default_viewers_on_first_launch()
{
    // Nothing about viewers is stored yet, so load_vncviewer_info() falls back to a default viewer
    // and fills the request from that viewer's definition.
    remote_client_t* c = client();
    remote_data_t request;
    c->load_vncviewer_info(&request);
    QCOMPARE(c->_selected_vncviewer, QString("VAVirizoDovozedAdudav"));
    QCOMPARE(request._vncviewer_exe_path, QString("VAVirizoDovozedAdudav.app/Contents/MacOS/VAVirizoDovozedAdudav"));
    QCOMPARE(request._vncviewer_listen_command_qualifer, QString("--Listen"));
    // On disk at once, before the program ends.
    auto s = _fixture->settings();
    QCOMPARE(s->value("vncviewers/RealVNC/exe_path").toString(), QString("VNCViewer"));
    QCOMPARE(s->value("vncviewers/RealVNC/listen_command_qualifer").toString(), QString("listen"));
    QVERIFY(s->contains("vncviewers/VAVirizoDovozedAdudav/termination_script"));

    // A selection naming no definition leaves the request's viewer fields empty.
    c->_selected_vncviewer = "missing";
    // A fresh request shows that nothing carries over from the earlier call when the selected name
    // has no definition.
    remote_data_t other;
    c->load_vncviewer_info(&other);
    QCOMPARE(other._vncviewer_exe_path, QString());
    QCOMPARE(other._vncviewer_startup_script, QString());
}

// Each row: a key, the widget that shows it, and a value to put there.
void tst_profiles::every_key_round_trip_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QVariant>("value");
    // Each entry is "key:objectName". section(':', 0, 0) gives the key and section(':', 1) the
    // rest. Every value gets a comma and blanks, so the stored string must come back whole.
    const QStringList line_edits{
        "remote_host:remote_host_lineEdit", "remote_auth_value:remote_value_lineEdit",
        "remote_commands:remote_commands_lineEdit", "hxd_path:hx_path_LineEdit", "hxd_args:hx_args_LineEdit",
        "hxd_exe:hx_exe_LineEdit", "hxd_exe_args:hx_exe_args_LineEdit", "hxd_batch_cmd:hx_batch_cmd_LineEdit",
        "hxd_batch_script:hx_batch_script_LineEdit", "hxd_batch_options:hx_batch_options_LineEdit",
        "lm_path:lm_path_LineEdit", "lm_args:lm_args_LineEdit", "lm_exe:lm_exe_LineEdit",
        "lm_exe_args:lm_exe_args_LineEdit", "lm_batch_cmd:lm_batch_cmd_LineEdit",
        "lm_batch_script:lm_batch_script_LineEdit", "lm_batch_options:lm_batch_options_LineEdit",
        "fl_path:fl_path_LineEdit", "fl_args:fl_args_LineEdit"};
    for (const QString& entry : line_edits) {
        const QString key = entry.section(':', 0, 0);
        QTest::newRow(qPrintable(key)) << key << entry.section(':', 1) << QVariant("value, of " + key);
    }
    // The tab index and the authentication type are given as ints and set by index. The batch
    // systems are given as names and set by text.
    QTest::newRow("product_tab") << "product_tab" << "product_tabWidget" << QVariant(1);
    QTest::newRow("remote_auth_type") << "remote_auth_type" << "remote_key_comboBox" << QVariant(2);
    QTest::newRow("hxd_batch_name") << "hxd_batch_name" << "hx_batch_ComboBox" << QVariant("Slurm");
    QTest::newRow("lm_batch_name") << "lm_batch_name" << "lm_batch_ComboBox" << QVariant("PBS");
}

void tst_profiles::every_key_round_trip()
{
    QFETCH(QString, key);
    QFETCH(QString, widget);
    QFETCH(QVariant, value);

    remote_client_t* c = client();
    // Widgets are found by object name, so a renamed widget fails here instead of crashing in
    // set().
    QWidget* w = c->_main_window->findChild<QWidget*>(widget);
    QVERIFY(w);
    // For a combo box the variant's type picks the setter. For example, QVariant(2) selects index
    // 2 of remote_key_comboBox, while QVariant("PBS") selects the item with that text.
    auto set = [&](const QVariant& v) {
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            edit->setText(v.toString());
        else if (auto* tabs = qobject_cast<QTabWidget*>(w))
            tabs->setCurrentIndex(v.toInt());
        else if (auto* box = qobject_cast<QComboBox*>(w))
            v.typeId() == QMetaType::Int ? box->setCurrentIndex(v.toInt()) : box->setCurrentText(v.toString());
    };
    // Whether get() reads a combo box's index or text follows the row's value, not the widget.
    // Each comparison is made in the form the row gave. The tab case returns an int, which
    // toString() turns into "1" for the comparison with the stored "1".
    auto get = [&]() -> QVariant {
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            return edit->text();
        if (auto* tabs = qobject_cast<QTabWidget*>(w))
            return tabs->currentIndex();
        auto* box = qobject_cast<QComboBox*>(w);
        return value.typeId() == QMetaType::Int ? QVariant(box->currentIndex()) : QVariant(box->currentText());
    };

    set(value);
    // Values with blanks are no valid host or path: loading them says so.
    message_box_driver_t boxes;
    QString name = "round";
    // The profile is written under the name "round". The stored value, read back as a string, must
    // equal the typed one; ints are compared as their text, so 2 is expected as "2".
    c->write_profile(name);
    QCOMPARE(_fixture->settings()->value("profiles/round/" + key).toString(), value.toString());

    // The tab and the key combo are set to index 0 because the rows use indexes 1 and 2. get()
    // then surely differs before loading, and the final comparison proves that load_profile()
    // restored the value.
    c->clear_profile_widgets();
    c->_product_tab_widget->setCurrentIndex(0);
    c->_remote_key_combobox->setCurrentIndex(0);
    QVERIFY(get() != value);
    c->load_profile("round");
    QCOMPARE(get().toString(), value.toString());
}

// A profile with the older "remote_username" key loads that name into the value field. The client
// rewrites the profile at start without the old key and keeps the others, such as remote_host.
void tst_profiles::older_layout_user_name()
{
    write_profile_values("old", {{"remote_host", "node"}, {"remote_username", "olduser"}});
    remote_client_t* c = client();
    QCOMPARE(c->_remote_value->text(), QString("olduser"));
    QVERIFY(!_fixture->settings()->contains("profiles/old/remote_username"));
    QCOMPARE(_fixture->settings()->value("profiles/old/remote_host").toString(), QString("node"));
}

// A profile with no host_path array neither shrinks nor grows the hop table. Its first row is left
// with an empty host item.
void tst_profiles::profile_without_hops_keeps_rows()
{
    write_profile_values("plain", {{"remote_host", "node"}});
    remote_client_t* c = client();
    const int rows = c->_host_table->rowCount();
    QVERIFY(rows > 0);
    c->load_profile("plain");
    QCOMPARE(c->_host_table->rowCount(), rows);
    QCOMPARE(c->_host_table->item(0, 0)->text(), QString());
    QCOMPARE(c->_remote_host->text(), QString("node"));
}

void tst_profiles::more_rows_than_hops()
{
    remote_client_t* c = client();
    // The table gets five rows with fresh combo boxes, but only rows 0 to 2 get hops. The stored
    // size of 3 shows that only filled rows are written, not all rows.
    c->_host_table->setRowCount(5);
    c->reset_host_table_comboboxes();
    for (int i = 0; i < 3; ++i)
        c->add_host_table_row(i, QString("hop%1").arg(i), i, QString("v%1").arg(i), QString("c%1").arg(i));
    c->_remote_host->setText("node");
    QString name = "three";
    c->write_profile(name);
    QCOMPARE(_fixture->settings()->value("profiles/three/host_path/size").toInt(), 3);

    // clearContents() drops the items but keeps the five rows and their count. Row 4 then gets an
    // item that the loaded profile does not mention.
    c->_host_table->clearContents();
    c->add_host_table_row(4, "kept", 0, "", "");
    c->load_profile("three");
    QCOMPARE(c->_host_table->rowCount(), 5);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(c->_host_table->item(i, 0)->text(), QString("hop%1").arg(i));
        QCOMPARE(qobject_cast<QComboBox*>(c->_host_table->cellWidget(i, 1))->currentIndex(), i);
        QCOMPARE(c->_host_table->item(i, 3)->text(), QString("c%1").arg(i));
    }
    // Loading writes only the rows it has hops for. Row 3 stays without an item and row 4 keeps
    // "kept", so a shorter profile leaves later rows as they were.
    QVERIFY(!c->_host_table->item(3, 0));
    QCOMPARE(c->_host_table->item(4, 0)->text(), QString("kept"));

    // A profile with more hops than rows grows the table.
    write_profile_values("seven", {{"host_path/size", 7}, {"host_path/7/host_name", "last"}});
    c->load_profile("seven");
    QCOMPARE(c->_host_table->rowCount(), 7);
    QCOMPARE(c->_host_table->item(6, 0)->text(), QString("last"));
    // Rows added by growing the table get their authentication combo box as well.
    QVERIFY(c->_host_table->cellWidget(6, 1));
}

void tst_profiles::storing_without_hops_removes_old_ones()
{
    write_profile_values("p", {{"host_path/size", 2}, {"host_path/1/host_name", "a"}, {"host_path/2/host_name", "b"}});
    remote_client_t* c = client();
    // With the table emptied, storing the profile must delete the two stored hops, not leave them
    // beside an empty table.
    c->_host_table->clearContents();
    QString name = "p";
    c->write_profile(name);
    auto s = _fixture->settings();
    s->beginGroup("profiles/p");
    QVERIFY(!s->childGroups().contains("host_path"));
    // beginReadArray() gives 0 for an array that is not there. Together with the childGroups
    // check, this shows the whole group was removed, not just its size set to 0.
    QCOMPARE(s->beginReadArray("host_path"), 0);
}

void tst_profiles::batch_names_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("frame_visible");
    // An index of -2 means "look the name up with findText", because where a known batch system
    // sits depends on the definitions. An index of -1 means no item is current, which is what a
    // name the combo does not list gives. Both "0" and "" select index 0 and hide the frame.
    QTest::newRow("zero") << "0" << 0 << false;
    QTest::newRow("empty") << "" << 0 << false;
    QTest::newRow("known") << "LSF" << -2 << true;
    QTest::newRow("unknown") << "Torque" << -1 << true;
}

void tst_profiles::batch_names()
{
    QFETCH(QString, stored);
    QFETCH(int, index);
    QFETCH(bool, frame_visible);
    write_profile_values("b", {{"hxd_batch_name", stored},
                               {"hxd_batch_cmd", "my submit"},
                               {"hxd_batch_script", "my_script.sh"},
                               {"hxd_batch_options", "-q long"}});
    remote_client_t* c = client();
    // The window is shown because isVisible() is false for every widget of a hidden window, which
    // would make the frame check meaningless.
    c->_main_window->show();
    if (index == -2)
        index = c->_hx_batch_combobox->findText(stored);
    QCOMPARE(c->_hx_batch_combobox->currentIndex(), index);
    QCOMPARE(c->_hx_batch_frame->isVisible(), frame_visible);
    QCOMPARE(c->_hx_batch_cmd->text(), QString("my submit"));
    QCOMPARE(c->_hx_batch_script->text(), QString("my_script.sh"));
    QCOMPARE(c->_hx_batch_options->text(), QString("-q long"));
    // For a name the definitions do not know, the command label stays empty, while the command,
    // script and options are still loaded as stored.
    if (stored == "Torque")
        QCOMPARE(c->_hx_batch_cmd_label->text(), QString());

    // "Not Applicable" chosen is stored as "0"; an empty name means the same
    // and is not written over when the choice stays.
    c->_hx_batch_combobox->setCurrentIndex(0);
    QString name = "b";
    c->write_profile(name);
    // Tracing the known and unknown rows, "LSF" and "Torque" are replaced by "0". In the "0" row,
    // "0" stays "0", and in the empty row the empty value stays empty.
    QCOMPARE(_fixture->settings()->value("profiles/b/hxd_batch_name").toString(),
             stored.isEmpty() ? QString() : QString("0"));
    c->_main_window->hide();
}

void tst_profiles::new_profile_names_are_distinct()
{
    write_profile_values("node", {{"remote_host", "node"}});
    write_profile_values("node (2)", {{"remote_host", "node"}});
    remote_client_t* c = client();
    // Making no item current makes the save create a new profile instead of storing into one
    // already there.
    c->_profile_list_widget->setCurrentItem(nullptr);
    QVERIFY(!c->_profile_list_widget->currentItem());
    c->_remote_host->setText("node");
    c->save_current_profile();
    // The new name is the remote host followed by a number past those taken: "node" and "node (2)"
    // exist, so the new profile is "node (3)". The new profile becomes the current item.
    QCOMPARE(c->_profile_list, (QStringList{"node", "node (2)", "node (3)"}));
    QCOMPARE(c->_profile_list_widget->currentItem()->text(), QString("node (3)"));

    // An empty remote host gives "Default".
    c->_profile_list_widget->setCurrentItem(nullptr);
    c->_remote_host->clear();
    c->save_current_profile();
    QVERIFY(c->_profile_list.contains("Default"));
}

// Selecting another row stores the profile being left before the next one is loaded. A field beta
// never stored, hxd_args, is shown empty instead of keeping alpha's "-x".
void tst_profiles::switching_stores_edits()
{
    write_profile_values("alpha", {{"remote_host", "a-host"}});
    write_profile_values("beta", {{"remote_host", "b-host"}});
    remote_client_t* c = client();
    QCOMPARE(c->_profile_list_widget->currentItem()->text(), QString("alpha"));
    c->_remote_host->setText("a-edited");
    c->_hx_args->setText("-x");

    c->_profile_list_widget->setCurrentRow(1);
    QCOMPARE(c->_remote_host->text(), QString("b-host"));
    QCOMPARE(c->_hx_args->text(), QString());
    QVERIFY(c->_delete_profile_button->isEnabled());
    QCOMPARE(_fixture->settings()->value("profiles/alpha/remote_host").toString(), QString("a-edited"));
    QCOMPARE(_fixture->settings()->value("profiles/alpha/hxd_args").toString(), QString("-x"));
    QCOMPARE(_fixture->settings()->value("profiles/beta/remote_host").toString(), QString("b-host"));

    c->_profile_list_widget->setCurrentRow(0);
    QCOMPARE(c->_remote_host->text(), QString("a-edited"));
}

// Moving between profiles writes nothing unless the one left was edited, and
// then writes once.
void tst_profiles::switching_writes_only_edits()
{
    // Alpha holds an empty batch name and a second hop with an empty host. Loading and leaving
    // such stored forms without touching the window must not count as an edit.
    write_profile_values("alpha", {{"remote_host", "a-host"},
                                   {"hxd_batch_name", ""},
                                   {"host_path/size", 2},
                                   {"host_path/1/host_name", "gate"},
                                   {"host_path/1/username", "old"},
                                   {"host_path/2/host_name", ""}});
    write_profile_values("beta", {{"remote_host", "b-host"}, {"remote_auth_type", 7}});
    // Loading beta says that its authentication is of no kind the window offers.
    message_box_driver_t boxes;
    remote_client_t* c = client();
    // The watch starts after client(), so writes made while the client starts are not counted.
    settings_writes_t writes(_fixture->settings_path());
    c->_profile_list_widget->setCurrentRow(1);
    c->_profile_list_widget->setCurrentRow(0);
    c->_profile_list_widget->setCurrentRow(1);
    // Three switches between unedited profiles leave the file alone.
    QCOMPARE(writes.count(), 0);

    c->_remote_host->setText("b-edited");
    c->_profile_list_widget->setCurrentRow(0);
    // One edited profile left means exactly one replacement of the file.
    QCOMPARE(writes.count(), 1);
    QCOMPARE(_fixture->settings()->value("profiles/beta/remote_host").toString(), QString("b-edited"));
    // Since the file was written once, for beta, alpha was not rewritten and its hop's stored
    // username is untouched.
    QCOMPARE(_fixture->settings()->value("profiles/alpha/host_path/1/username").toString(), QString("old"));
    QCOMPARE(boxes.boxes.size(), 2);
    for (const auto& box : boxes.boxes)
        QCOMPARE(box.title, QString("Invalid authentication"));
}

// A batch system the definitions do not know stays the profile's choice until
// the user chooses another.
void tst_profiles::unknown_batch_system_is_kept()
{
    write_profile_values("alpha", {{"remote_host", "a-host"}, {"hxd_batch_name", "Moab"}, {"hxd_batch_cmd", "msub"}});
    write_profile_values("beta", {{"remote_host", "b-host"}});
    remote_client_t* c = client();
    // "Moab" is no item of the combo, so no index is current.
    QCOMPARE(c->_hx_batch_combobox->currentIndex(), -1);
    c->_remote_host->setText("a-edited");
    c->_profile_list_widget->setCurrentRow(1);
    QCOMPARE(_fixture->settings()->value("profiles/alpha/remote_host").toString(), QString("a-edited"));
    // Leaving alpha with another field edited writes "Moab" back, not "0" or an empty name.
    QCOMPARE(_fixture->settings()->value("profiles/alpha/hxd_batch_name").toString(), QString("Moab"));

    c->_profile_list_widget->setCurrentRow(0);
    // Only an explicit choice replaces the unknown name; on the next leave it is stored as "0".
    c->_hx_batch_combobox->setCurrentIndex(0);
    c->_profile_list_widget->setCurrentRow(1);
    QCOMPARE(_fixture->settings()->value("profiles/alpha/hxd_batch_name").toString(), QString("0"));
}

// A profile that could not be stored is not shown as stored.
void tst_profiles::failed_save_is_shown()
{
    if (geteuid() != 0)
        QSKIP("needs root to mount a read-only file system");
    write_profile_values("alpha", {{"remote_host", "a-host"}});
    QFile original(_fixture->settings_path());
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray content = original.readAll();
    original.close();
    const QString folder = QFileInfo(_fixture->settings_path()).absolutePath();
    // A 64k tmpfs is mounted over the settings folder, hiding the file there. The saved content is
    // written into the new mount so the client loads the same profile. The remount to read-only
    // then makes every later write fail.
    if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", folder}) != 0)
        QSKIP("cannot mount a tmpfs here");
    // The guard unmounts on every way out of the function, including a failed QVERIFY, which
    // returns early.
    auto unmount = qScopeGuard([&] { QProcess::execute("umount", {folder}); });
    QVERIFY(original.open(QIODevice::WriteOnly));
    original.write(content);
    original.close();
    QCOMPARE(QProcess::execute("mount", {"-o", "remount,ro", folder}), 0);

    remote_client_t* c = client();
    c->_profile_list_widget->clearSelection();
    // With no current item, the save button asks for a name in a dialog, which the timer below
    // answers.
    c->_profile_list_widget->setCurrentItem(nullptr);
    c->_remote_host->setText("new-host");
    QTimer answer;
    // The timer fires inside the dialog's own event loop, every 20 ms until a dialog is up.
    // Message boxes are passed over, so that only the name dialog gets the name "new" and is
    // accepted; the boxes are left to message_box_driver_t, whose record is checked below.
    connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || qobject_cast<QMessageBox*>(dialog))
            return;
        answer.stop();
        dialog->findChild<QLineEdit*>("profile_name_lineEdit")->setText("new");
        dialog->accept();
    });
    answer.start(20);
    message_box_driver_t boxes;
    // click() runs the modal dialog and returns only after it is answered and the save has been
    // attempted.
    c->_save_profile_button->click();
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(boxes.boxes[0].title, QString("Profile Not Saved"));
    // The message names the profile and the settings path, then gives the system's reason for the
    // failed write.
    QCOMPARE(boxes.boxes[0].text,
             "Storing the profile \"new\" in\n" + _fixture->settings_path() + "\nfailed: Read-only file system.");
    // The failed profile is neither in the list nor in the widget; only "alpha" from before
    // remains.
    QCOMPARE(c->_profile_list, QStringList{"alpha"});
    QCOMPARE(c->_profile_list_widget->count(), 1);
}

void tst_profiles::clearing_selection_blanks_and_disables()
{
    write_profile_values("alpha", {{"remote_host", "a-host"}, {"hxd_path", "/opt"}});
    remote_client_t* c = client();
    QCOMPARE(c->_remote_host->text(), QString("a-host"));
    // Clearing the selection blanks the form as well, not only the list. The buttons fall back to
    // their first-run state.
    c->_profile_list_widget->clearSelection();
    QCOMPARE(c->_remote_host->text(), QString());
    QCOMPARE(c->_hx_path->text(), QString());
    QVERIFY(!c->_delete_profile_button->isEnabled());
    QVERIFY(!c->_export_profile_button->isEnabled());
    QVERIFY(c->_save_profile_button->isEnabled());
    QVERIFY(c->_import_profile_button->isEnabled());
}

// New Profile stores the edits of the profile it leaves, empties the form and
// selects nothing, so that saving makes a further profile.
void tst_profiles::new_profile_keeps_the_left_one()
{
    write_profile_values("alpha", {{"remote_host", "a-host"}, {"hxd_path", "/opt"}});
    remote_client_t* c = client();
    c->_remote_host->setText("edited");
    // The action is found by object name and triggered directly, as the menu would.
    c->_main_window->findChild<QAction*>("actionNew_Profile")->trigger();
    // The edit reaches the file before the form is emptied.
    QCOMPARE(_fixture->settings()->value("profiles/alpha/remote_host").toString(), QString("edited"));
    QVERIFY(c->_profile_list_widget->selectedItems().isEmpty());
    QCOMPARE(c->_profile_list_widget->currentItem(), nullptr);
    QCOMPARE(c->_remote_host->text(), QString());
    QCOMPARE(c->_hx_path->text(), QString());
    // Unlike host and path, the value field is refilled with the default user name, not left
    // empty.
    QCOMPARE(c->_remote_value->text(), c->_default_user_name);
    QVERIFY(!c->_delete_profile_button->isEnabled());
    QVERIFY(!c->_export_profile_button->isEnabled());
    // Nothing new is stored until the empty form is saved.
    QCOMPARE(c->_profile_list, QStringList{"alpha"});
}

// Typing over the list shows only the profiles whose names hold every word
// typed, in any letter case; the list itself keeps every profile.
void tst_profiles::filter_narrows_the_list_data()
{
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QStringList>("shown");
    const QStringList all{"alpha-gw", "beta-node", "gamma", "node-2"};
    // Rows with several entries set the texts one after another, so only the last state is
    // checked. For example, "a", "al", "a" ends showing every name that holds an "a": alpha-gw,
    // beta-node and gamma. That shows hidden items come back when the filter widens. "node be"
    // needs both words, which only beta-node has.
    QTest::newRow("nothing typed") << QStringList{""} << all;
    QTest::newRow("part of a name") << QStringList{"node"} << QStringList{"beta-node", "node-2"};
    QTest::newRow("letter case") << QStringList{"NODE"} << QStringList{"beta-node", "node-2"};
    QTest::newRow("two words") << QStringList{"node be"} << QStringList{"beta-node"};
    QTest::newRow("nothing matches") << QStringList{"zeta"} << QStringList{};
    QTest::newRow("narrowed, then widened") << QStringList{"a", "al", "a"} << QStringList{"alpha-gw", "beta-node", "gamma"};
    QTest::newRow("a word taken back") << QStringList{"node 2", "node"} << QStringList{"beta-node", "node-2"};
    QTest::newRow("emptied") << QStringList{"gw", ""} << all;
}

void tst_profiles::filter_narrows_the_list()
{
    QFETCH(QStringList, typed);
    QFETCH(QStringList, shown);
    // Four profiles with the same host, so only their names decide what the filter shows.
    for (const char* name : {"alpha-gw", "beta-node", "gamma", "node-2"})
        write_profile_values(name, {{"remote_host", "h"}});
    remote_client_t* c = client();
    auto* filter = c->_main_window->findChild<QLineEdit*>("profile_filter_lineEdit");
    QVERIFY(filter);
    // Each setText() emits textChanged, so each step of a sequence is applied in turn.
    for (const QString& text : typed)
        filter->setText(text);
    QStringList visible;
    for (int row = 0; row < c->_profile_list_widget->count(); ++row)
        if (!c->_profile_list_widget->item(row)->isHidden())
            visible << c->_profile_list_widget->item(row)->text();
    QCOMPARE(visible, shown);
    // Filtering hides items; it removes none.
    QCOMPARE(c->_profile_list_widget->count(), 4);
    // A list filled again (a change by another program, a save) is filtered too.
    c->update_profile_list();
    // Each name in _profile_list is looked up by exact text in the widget. The number not hidden
    // must equal the number the row expects, so the refilled list is filtered the same way.
    QCOMPARE(int(std::count_if(c->_profile_list.cbegin(), c->_profile_list.cend(),
                               [&](const QString& name) {
                                   return !c->_profile_list_widget->findItems(name, Qt::MatchExactly)
                                               .first()
                                               ->isHidden();
                               })),
             int(shown.size()));
}

// Down goes from the box to the first profile shown, Enter picks it, Escape
// shows all again; a profile chosen while hidden (saved under a new name)
// empties the box.
void tst_profiles::filter_keys()
{
    for (const char* name : {"alpha", "beta", "node-1", "node-2"})
        write_profile_values(name, {{"remote_host", QString(name) + "-host"}});
    remote_client_t* c = client();
    // The window must be active for key clicks to move focus and for focusWidget() to report it.
    c->_main_window->show();
    c->_main_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(c->_main_window));
    auto* filter = c->_main_window->findChild<QLineEdit*>("profile_filter_lineEdit");
    QCOMPARE(c->_profile_list_widget->currentItem()->text(), QString("alpha"));

    // Ctrl+F on the window puts the focus in the filter box.
    QTest::keyClick(c->_main_window, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), filter);
    QTest::keyClicks(filter, "node");
    // With "node" typed, Down jumps from the box to the first profile shown, node-1, skipping
    // alpha and beta, and loads it.
    QTest::keyClick(filter, Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), c->_profile_list_widget);
    QCOMPARE(c->_profile_list_widget->currentItem()->text(), QString("node-1"));
    QCOMPARE(c->_remote_host->text(), QString("node-1-host"));
    QTest::keyClick(c->_profile_list_widget, Qt::Key_Down);
    QCOMPARE(c->_remote_host->text(), QString("node-2-host"));
    // Up from the first profile shown goes back to the box.
    QTest::keyClick(c->_profile_list_widget, Qt::Key_Up);
    QTest::keyClick(c->_profile_list_widget, Qt::Key_Up);
    QCOMPARE(QApplication::focusWidget(), filter);

    filter->clear();
    QTest::keyClicks(filter, "bet");
    // Return picks the first profile shown, here the only one, beta, and loads it.
    QTest::keyClick(filter, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), c->_profile_list_widget);
    QCOMPARE(c->_profile_list_widget->currentItem()->text(), QString("beta"));
    QCOMPARE(c->_remote_host->text(), QString("beta-host"));

    // Nothing shown: the keys stay in the box.
    filter->setFocus();
    // "zeta" hides every profile, so Return has nothing to pick and the selection stays on beta.
    filter->setText("zeta");
    QTest::keyClick(filter, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), filter);
    QCOMPARE(c->_profile_list_widget->currentItem()->text(), QString("beta"));
    QTest::keyClick(filter, Qt::Key_Escape);
    QCOMPARE(filter->text(), QString());
    QVERIFY(!c->_profile_list_widget->item(0)->isHidden());

    // Saved under a name the filter hides: the filter goes, the new profile shows.
    filter->setText("beta");
    QString name = "omega";
    // write_profile() reports whether the profile was stored.
    QVERIFY(c->write_profile(name));
    c->update_profile_list();
    c->select_profile_by_name(name);
    QCOMPARE(filter->text(), QString());
    QVERIFY(!c->_profile_list_widget->currentItem()->isHidden());
}

// A profile deselected first, then left for another, keeps its stored values.
void tst_profiles::deselected_profile_is_not_blanked()
{
    write_profile_values("alpha", {{"remote_host", "a-host"}, {"hxd_path", "/opt"}});
    write_profile_values("beta", {{"remote_host", "b-host"}});
    remote_client_t* c = client();
    // MultiSelection lets setSelected(false) remove the only selected item while alpha stays the
    // current row. The form is then blanked.
    c->_profile_list_widget->setSelectionMode(QAbstractItemView::MultiSelection);
    c->_profile_list_widget->item(0)->setSelected(false);
    QCOMPARE(c->_remote_host->text(), QString());
    // Going on to beta must not store the blanked form over alpha; alpha's host and path stay as
    // they were.
    c->_profile_list_widget->setCurrentRow(1);
    QCOMPARE(c->_remote_host->text(), QString("b-host"));
    QCOMPARE(_fixture->settings()->value("profiles/alpha/remote_host").toString(), QString("a-host"));
    QCOMPARE(_fixture->settings()->value("profiles/alpha/hxd_path").toString(), QString("/opt"));
}

void tst_profiles::save_dialog_data()
{
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("prefill");
    QTest::addColumn<QStringList>("profiles");
    QTest::addColumn<QString>("current");
    // When a profile is selected, the dialog is prefilled with its name; saving under another name
    // leaves that profile's stored values alone. When nothing is selected, the box is empty, and
    // accepting it empty stores the profile as "Default", which sorts before "alpha".
    QTest::newRow("new name") << true << "gamma" << true << "alpha" << QStringList{"alpha", "gamma"} << "gamma";
    QTest::newRow("cancelled") << true << "gamma" << false << "alpha" << QStringList{"alpha"} << "alpha";
    QTest::newRow("nothing selected") << false << "" << true << "" << QStringList{"Default", "alpha"} << "Default";
}

void tst_profiles::save_dialog()
{
    QFETCH(bool, selected);
    QFETCH(QString, typed);
    QFETCH(bool, accept);
    QFETCH(QString, prefill);
    QFETCH(QStringList, profiles);
    QFETCH(QString, current);

    write_profile_values("alpha", {{"remote_host", "a-host"}});
    remote_client_t* c = client();
    if (!selected)
        c->_profile_list_widget->clearSelection();
    c->_remote_host->setText("typed-host");

    // Answer the dialog as soon as it is up.
    QString seen_prefill = "<no dialog>";
    QTimer answer;
    connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        answer.stop();
        auto* edit = dialog->findChild<QLineEdit*>("profile_name_lineEdit");
        seen_prefill = edit->text();
        edit->setText(typed);
        // The row decides whether the dialog is accepted or rejected. A rejection leaves the list
        // unchanged and alpha current.
        accept ? dialog->accept() : dialog->reject();
    });
    answer.start(20);
    c->_save_profile_button->click();

    QCOMPARE(seen_prefill, prefill);
    QCOMPARE(c->_profile_list, profiles);
    QCOMPARE(c->_profile_list_widget->currentItem()->text(), current);
    if (accept) {
        QCOMPARE(c->_remote_host->text(), QString("typed-host"));
        QCOMPARE(_fixture->settings()->value("profiles/" + current + "/remote_host").toString(),
                 QString("typed-host"));
        // Saving under a new name stores the typed host only there; alpha keeps "a-host".
        if (current != "alpha")
            QCOMPARE(_fixture->settings()->value("profiles/alpha/remote_host").toString(), QString("a-host"));
    }
}

void tst_profiles::batch_choice_relabels()
{
    remote_client_t* c = client();
    c->_main_window->show();
    // The typed command is replaced when a batch system is chosen, so the text in the box does not
    // survive a choice.
    c->_hx_batch_cmd->setText("typed");
    c->_hx_batch_combobox->setCurrentText("Slurm");
    QVERIFY(c->_hx_batch_frame->isVisible());
    QCOMPARE(c->_hx_batch_cmd->text(), QString("sbatch"));
    QVERIFY(!c->_hx_batch_cmd_label->text().isEmpty());
    QVERIFY(!c->_hx_batch_script->text().isEmpty());

    // Going back to index 0 hides the frame but keeps the command filled in by the last choice.
    c->_hx_batch_combobox->setCurrentIndex(0);
    QVERIFY(!c->_hx_batch_frame->isVisible());
    QCOMPARE(c->_hx_batch_cmd->text(), QString("sbatch"));

    // The current tab decides which product is relabelled.
    c->_product_tab_widget->setCurrentIndex(1);
    c->_lm_batch_combobox->setCurrentText("PBS");
    QVERIFY(c->_lm_batch_frame->isVisible());
    QCOMPARE(c->_lm_batch_cmd->text(), QString("qsub"));
    c->_main_window->hide();
}

void tst_profiles::stored_fields_checked_alike_data()
{
    QTest::addColumn<QVariantMap>("stored"); // what differs from a good profile
    QTest::addColumn<bool>("shown");         // the window shows the profile once it is loaded
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    // This text is shared by the two rows that reject paths. It is inserted between the field's
    // description and the row's own advice.
    const QString path_rule = " is not valid: it reaches the final host through the shell of every hop, so it must "
                              "not begin with \"-\" or contain blanks, quotes or any of "
                              "$ ` \\ ; | & ( ) < > * ? [ ] { } ! #.\n";
    // Every row starts from a profile that passes every check and changes only the keys listed
    // here. The strings hold shell characters or bad types that the checks must reject, each with
    // its own title and message.
    QTest::newRow("authentication of no kind the window offers")
        << QVariantMap{{"host_path/1/auth_type", 7}, {"host_path/1/auth_value", "-oProxyCommand=touch${IFS}F"}}
        << true << "Invalid authentication"
        << "The Authentication of hop 1 (gate) in the profile \"alpha\" is not valid: it is of no kind the window "
           "offers.\nChoose User Name, Public Key File or Other SSH Options.";
    QTest::newRow("host of the second hop") << QVariantMap{{"host_path/2/host_name", "gw2;touch F"}} << true
                                            << "Invalid host name"
                                            << "The Host \"gw2;touch F\" of hop 2 in the profile \"alpha\" is not "
                                               "valid: a host name, address or ssh alias holds only letters, digits "
                                               "and the characters . - _ : % @ (an IPv6 address may stand in "
                                               "brackets), and does not begin with \"-\".";
    // The final host is the chain's third, after two hops. The message says that blanks are
    // accepted only in the key files of the first two.
    QTest::newRow("key file with blanks on the third host")
        << QVariantMap{{"remote_auth_type", 1}, {"remote_auth_value", "/home/me/my key"}} << true
        << "Invalid key file"
        << "The Value \"/home/me/my key\" of the final host (node) in the profile \"alpha\" is not a valid public key "
           "file: its path holds blanks, and it reaches the ssh that reads it through the shells of the hosts "
           "before, which do not all take the quoting of a blank off alike once it has passed another shell.\n"
           "Blanks are fine in the key files of the first two hosts of a chain; here, enter a path without blanks (a "
           "link to the key, for example).";
    QTest::newRow("program to debug") << QVariantMap{{"hxd_exe", "/bin/true`touch F`"}} << true
                                      << "Invalid program to debug"
                                      << "The Program to debug \"/bin/true`touch F`\" of Halvex on the final host "
                                         "(node) in the profile \"alpha\"" + path_rule +
                                             "Enter a path without them, or a link to the program whose path has none.";
    QTest::newRow("job script") << QVariantMap{{"hxd_batch_name", "Slurm"}, {"hxd_batch_script", "j.sh$(touch F)"}}
                                << true << "Invalid job script"
                                << "The Job script \"j.sh$(touch F)\" of Halvex on the final host (node) in the "
                                   "profile \"alpha\"" + path_rule +
                                       "Enter a path without them, or a link to the script whose path has none.";
    QTest::newRow("submit options") << QVariantMap{{"hxd_batch_name", "Slurm"}, {"hxd_batch_options", "-N 2\ttouch F"}}
                                    << true << "Invalid submit options"
                                    << "The Submit options \"-N 2\ttouch F\" of Halvex on the final host (node) in the "
                                       "profile \"alpha\" are not valid: a tab would reach the shells on the way as it "
                                       "is.\nSubmit options may hold letters, digits, blanks and the characters - \" ' "
                                       "$ < > _ . , : = + / @ % ^ (blanks, quotes, -, $, < and > are sent encoded); "
                                       "put anything else into the job script.";
    // Read as no hops at all, it would skip the gateways.
    QTest::newRow("hop count below none") << QVariantMap{{"host_path/size", -5}} << false << "Profile Not Loaded"
                                          << "The profile \"alpha\" has -5 hops; a hop count cannot be negative.";
}

// A stored profile with a field a launch cannot send: loading it says which
// field of which hop, and shows the profile to be corrected; launching it is
// refused with the same words and runs nothing; the profile stays in the file
// as it was; and a profile file holding it is not imported.
void tst_profiles::stored_fields_checked_alike()
{
    QFETCH(QVariantMap, stored);
    QFETCH(bool, shown);
    QFETCH(QString, title);
    QFETCH(QString, text);

    // The good profile has two hops and authentication by user name throughout. QVariantMap
    // assignment replaces a key the row also gives.
    QVariantMap values{{"remote_host", "node"},
                       {"remote_auth_type", 0},
                       {"remote_auth_value", "me"},
                       {"hxd_path", "/opt/hx"},
                       {"hxd_batch_name", "0"},
                       {"host_path/size", 2},
                       {"host_path/1/host_name", "gate"},
                       {"host_path/1/auth_type", 0},
                       {"host_path/1/auth_value", "me"},
                       {"host_path/2/host_name", "gw2"},
                       {"host_path/2/auth_type", 0},
                       {"host_path/2/auth_value", "me"}};
    for (auto it = stored.begin(); it != stored.end(); ++it)
        values[it.key()] = it.value();
    write_profile_values("alpha", values);
    // Reads every key under profiles/alpha into a map. Comparing the map before and after shows
    // whether anything rewrote the profile.
    auto profile_in_file = [this] {
        auto settings = _fixture->settings();
        settings->beginGroup("profiles/alpha");
        QVariantMap keys;
        for (const QString& key : settings->allKeys())
            keys[key] = settings->value(key);
        return keys;
    };
    const QVariantMap before = profile_in_file();
    // The row's value, even -5, reached the file as written.
    QCOMPARE(before.value("host_path/size"), values.value("host_path/size"));
    _fixture->install_recording_programs();

    // The driver is created before client(), so the warning raised while the client loads alpha at
    // start is recorded.
    message_box_driver_t boxes;
    remote_client_t* c = client();
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Warning);
    QCOMPARE(boxes.boxes[0].title, title);
    QCOMPARE(boxes.boxes[0].text,
             shown ? text + "\n\nThe profile is kept as it is; correct this before you launch it." : text);
    QCOMPARE(c->_remote_host->text(), QString(shown ? "node" : ""));

    // Not shown, the profile would be stored over with what is typed.
    if (!shown)
        c->_remote_host->setText("node");
    c->_launch_button->click();
    // Polled, because the refusal of the launch may arrive through the event loop rather than
    // inside click().
    QTRY_COMPARE(boxes.boxes.size(), 2);
    QCOMPARE(boxes.boxes[1].icon, QMessageBox::Critical);
    QCOMPARE(boxes.boxes[1].title, title);
    QCOMPARE(boxes.boxes[1].text, text);
    QCOMPARE(c->_launch_button->text(), QString("Launch Debug Session"));
    // No *.args file in the fixture's programs folder shows that the launch ran nothing.
    QCOMPARE(QDir(_fixture->programs.path()).entryList({"*.args"}), QStringList());
    QCOMPARE(profile_in_file(), before);

    // Another machine imports it from a profile file.
    QTemporaryDir files;
    const QString prf = files.filePath("alpha.prf");
    // The whole settings file serves as the profile file to import.
    QVERIFY(QFile::copy(_fixture->settings_path(), prf));
    // A new fixture gives a client with settings holding no profiles. The driver created above
    // keeps recording, so the import's box is the third.
    _fixture.reset(new client_fixture_t);
    c = client();
    QVERIFY(!import_profile_file(*c, prf));
    QCOMPARE(boxes.boxes.size(), 3);
    QCOMPARE(boxes.boxes[2].title, QString("Error"));
    // The import's message joins a fixed first line, the file's path and the same text the load
    // and launch gave.
    QCOMPARE(boxes.boxes[2].text, "Error loading file:\n" + prf + "\n" + text);
    QCOMPARE(c->_profile_list, QStringList());
}

void tst_profiles::outside_changes_data()
{
    QTest::addColumn<QString>("typed");      // FIELD=TEXT typed into the shown profile "alpha" first
    QTest::addColumn<QString>("outside");    // what another program does to the file then
    QTest::addColumn<QString>("answer");     // the button pressed when the window asks
    QTest::addColumn<QString>("question");   // the title of what the window asks; "" when it does not
    QTest::addColumn<QStringList>("list");   // the profile list that follows
    QTest::addColumn<QStringList>("shown");  // remote host and Halvex arguments the window shows then
    QTest::addColumn<QStringList>("stored"); // alpha's remote host and Halvex arguments stored once left

    // Tracing "the same field, keep mine": the user typed "a-mine" into the host and the file got
    // "a-outside". Keeping the user's values shows and stores "a-mine", and the list stays at two
    // because nothing was added. In "deleted, not edited", alpha goes without a question, beta
    // becomes current, and nothing stores alpha again.
    const QStringList added{"alpha", "beta", "gamma"};
    const QStringList two{"alpha", "beta"};
    QTest::newRow("not edited: the window follows")
        << "" << "change" << "" << "" << added << QStringList{"a-outside", ""} << QStringList{"a-outside", ""};
    QTest::newRow("edited, keep mine") << "hx_args=-mine" << "change" << "Keep mine" << "Profile Changed Elsewhere"
                                       << added << QStringList{"a-outside", "-mine"}
                                       << QStringList{"a-outside", "-mine"};
    QTest::newRow("edited, reload") << "hx_args=-mine" << "change" << "Reload" << "Profile Changed Elsewhere"
                                    << added << QStringList{"a-outside", ""} << QStringList{"a-outside", ""};
    QTest::newRow("the same field, keep mine: the later save wins")
        << "remote_host=a-mine" << "same field" << "Keep mine" << "Profile Changed Elsewhere" << two
        << QStringList{"a-mine", ""} << QStringList{"a-mine", ""};
    QTest::newRow("another profile added while typing")
        << "hx_args=-mine" << "add" << "" << "" << added << QStringList{"a-host", "-mine"}
        << QStringList{"a-host", "-mine"};
    QTest::newRow("deleted, keep mine") << "hx_args=-mine" << "delete" << "Keep mine" << "Profile Deleted Elsewhere"
                                        << two << QStringList{"a-host", "-mine"} << QStringList{"a-host", "-mine"};
    QTest::newRow("deleted, not edited") << "" << "delete" << "" << "" << QStringList{"beta"}
                                         << QStringList{"b-host", ""} << QStringList{};
}

// The settings file changed by another program while the window shows a
// profile: the list follows, and the profile too unless the user changed it,
// who then chooses between the stored values and their own.
void tst_profiles::outside_changes()
{
    QFETCH(QString, typed);
    QFETCH(QString, outside);
    QFETCH(QString, answer);
    QFETCH(QString, question);
    QFETCH(QStringList, list);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, stored);
    write_profile_values("alpha", {{"remote_host", "a-host"}});
    write_profile_values("beta", {{"remote_host", "b-host"}});
    remote_client_t* c = client();
    c->_main_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(c->_main_window));
    QCOMPARE(c->_profile_list_widget->currentItem()->text(), QString("alpha"));
    QLineEdit* edit = nullptr;
    if (!typed.isEmpty()) {
        // The text before "=" picks the field: "hx_args" means the Halvex arguments box, anything
        // else the remote host. section('=', 1) gives the text after it.
        edit = typed.startsWith("hx_args") ? c->_hx_args : c->_remote_host;
        edit->setFocus();
        edit->setText(typed.section('=', 1));
        // The cursor is put at 2 so the "add" row can check that refreshing the list leaves both
        // focus and cursor where the user was.
        edit->setCursorPosition(2);
    }

    // The driver answers any box with the row's button.
    message_box_driver_t boxes(answer);
    {
        // A second settings handle writes the file as another program would while the client runs.
        // The braces end its scope before the waits below.
        auto s = _fixture->settings();
        if (outside == "change" || outside == "same field")
            s->setValue("profiles/alpha/remote_host", "a-outside");
        if (outside == "change" || outside == "add")
            s->setValue("profiles/gamma/remote_host", "g-host");
        if (outside == "delete")
            s->remove("profiles/alpha");
    }
    if (!question.isEmpty()) {
        // The client notices the change on its own through the event loop, so the test polls, with
        // a long bound, rather than calling anything.
        QTRY_COMPARE_WITH_TIMEOUT(boxes.boxes.size(), 1, 30000);
        QCOMPARE(boxes.boxes[0].title, question);
        QCOMPARE(boxes.boxes[0].text,
                 question == "Profile Changed Elsewhere"
                     ? QString("The profile \"alpha\" was changed elsewhere while you were editing it.\n\n"
                               "Reload: show it as it is stored now; your changes are dropped.\n"
                               "Keep mine: keep your changes; the fields you did not change show what is stored "
                               "now.")
                     : QString("The profile \"alpha\" was deleted elsewhere while you were editing it.\n\n"
                               "Reload: let it go; your changes are dropped.\n"
                               "Keep mine: store it again, as the window shows it."));
    }
    QTRY_COMPARE_WITH_TIMEOUT(c->_profile_list, list, 30000);
    QStringList items;
    for (int row = 0; row < c->_profile_list_widget->count(); ++row)
        items << c->_profile_list_widget->item(row)->text();
    QCOMPARE(items, list);
    QTRY_COMPARE_WITH_TIMEOUT(c->_remote_host->text(), shown[0], 30000);
    QCOMPARE(c->_hx_args->text(), shown[1]);
    // stored is empty only in the "deleted, not edited" row. There alpha is gone and beta became
    // current, so the current item is beta.
    QCOMPARE(c->_profile_list_widget->currentItem()->text(), stored.isEmpty() ? QString("beta") : QString("alpha"));
    QCOMPARE(boxes.boxes.size(), question.isEmpty() ? 0 : 1);
    if (outside == "add") {
        // The user types on where they were.
        QCOMPARE(QApplication::focusWidget(), edit);
        QCOMPARE(edit->cursorPosition(), 2);
    }

    // Leaving the profile stores what the window shows of it.
    c->_profile_list_widget->setCurrentRow(int(list.indexOf("beta")));
    auto s = _fixture->settings();
    if (stored.isEmpty()) {
        // The deleted profile was not stored again, even when another row was selected.
        QVERIFY(!s->contains("profiles/alpha/remote_host"));
    } else {
        QCOMPARE(s->value("profiles/alpha/remote_host").toString(), stored[0]);
        QCOMPARE(s->value("profiles/alpha/hxd_args").toString(), stored[1]);
    }
    QCOMPARE(s->value("profiles/beta/remote_host").toString(), QString("b-host"));
    c->_main_window->hide();
}

// Saved before the window noticed a change made elsewhere: the save keeps
// that change, and the window shows it along with the user's own.
void tst_profiles::save_takes_in_outside_changes()
{
    write_profile_values("alpha", {{"remote_host", "a-host"}, {"hxd_args", "-old"}});
    remote_client_t* c = client();
    c->_hx_args->setText("-mine");
    // The host is changed in the file before the window has had an event loop in which to notice
    // it.
    _fixture->settings()->setValue("profiles/alpha/remote_host", "a-outside");

    QTimer answer;
    // Accepts the name dialog as prefilled, so the save goes into alpha itself. Message boxes are
    // passed over and left to the driver.
    connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || qobject_cast<QMessageBox*>(dialog))
            return;
        answer.stop();
        dialog->accept();
    });
    answer.start(20);
    message_box_driver_t boxes;
    c->_save_profile_button->click();
    auto s = _fixture->settings();
    // The save keeps the outside host and adds the user's own arguments. The window then shows
    // both, and no "changed elsewhere" question was asked.
    QCOMPARE(s->value("profiles/alpha/remote_host").toString(), QString("a-outside"));
    QCOMPARE(s->value("profiles/alpha/hxd_args").toString(), QString("-mine"));
    QCOMPARE(c->_remote_host->text(), QString("a-outside"));
    QCOMPARE(c->_hx_args->text(), QString("-mine"));
    QCOMPARE(boxes.boxes.size(), 0);
}

// The window is placed where it was stored only where it fits on the screen:
// the offscreen platform's screen is made as large as a desktop's (its own is
// 800x600, smaller than the window).
int main(int argc, char** argv)
{
    // The screen file is set only when the offscreen platform was already chosen; other platforms
    // are left as they were. The path is a string literal joined from RDC_SOURCE_DIR at compile
    // time.
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen")
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" RDC_SOURCE_DIR "/tests/fixtures/offscreen_screen.json");
    QApplication application(argc, argv);
    // Records this file's folder as the source path that QtTest uses to find test data.
    QTEST_SET_MAIN_SOURCE_PATH
    tst_profiles test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_profiles.moc"
