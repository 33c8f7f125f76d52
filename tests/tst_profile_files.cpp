// Moving profiles and batch definitions between machines: profile files,
// deletion of profiles, and installing another batch definitions file.

#include "app/remote_main_window.h"
#include "client/profile_files.h"
#include "client_fixture.h"
#include "settings/profile_store.h"
#include "file_dialog_driver.h"
#include "test_support.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QStatusBar>
#include <QToolButton>
#include <QTableWidget>
#include <QtTest>

// Every key a profile can hold, with a value of its own.
static QMap<QString, QVariant> full_profile(const QString& tag)
{
    // Every string value embeds the tag, so profiles built with "a" and "b" differ in each string
    // key and a mix-up between them shows in the comparisons; the two batch names and the numeric
    // auth types stay the same for every tag.
    QMap<QString, QVariant> values{
        {"product_tab", 1}, {"remote_host", "node-" + tag}, {"remote_auth_type", 2},
        {"remote_auth_value", "-F /cfg " + tag}, {"remote_commands", "cd /w," + tag},
        {"hxd_path", "/opt/hx/" + tag}, {"hxd_args", "-a " + tag}, {"hxd_exe", "/bin/" + tag},
        {"hxd_exe_args", "x " + tag}, {"hxd_batch_name", "Slurm"}, {"hxd_batch_cmd", "sbatch " + tag},
        {"hxd_batch_script", "job-" + tag}, {"hxd_batch_options", "-N 2 " + tag}, {"lm_path", "/opt/lm/" + tag},
        {"lm_args", "-l " + tag}, {"lm_exe", "/lm/" + tag}, {"lm_exe_args", "y " + tag}, {"lm_batch_name", "PBS"},
        {"lm_batch_cmd", "qsub " + tag}, {"lm_batch_script", "lm-job-" + tag}, {"lm_batch_options", "-q " + tag},
        {"fl_path", "/opt/fl/" + tag}, {"fl_args", "-f " + tag}};
    // The hops use the QSettings array layout: a size key, then 1-based indices. For tag "a" this
    // gives host_path/2/host_name = "hop2-a", which the round trip later finds in row 1 of the
    // host table.
    values["host_path/size"] = 2;
    for (int i = 1; i <= 2; ++i) {
        const QString prefix = QString("host_path/%1/").arg(i);
        values[prefix + "host_name"] = QString("hop%1-%2").arg(i).arg(tag);
        values[prefix + "auth_type"] = i;
        values[prefix + "auth_value"] = QString("v%1,%2").arg(i).arg(tag);
        values[prefix + "commands"] = QString("c%1,d%1").arg(i);
    }
    return values;
}

// Each slot drives a real client window against its own settings file and temporary folder;
// dialogs and message boxes are answered by driver objects, whose recorded captions and texts are
// then compared.
class tst_profile_files : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init before each test function and cleanup after it, so no profile, file or
    // client carries over from one test to the next.
    void init();
    void cleanup();

    void export_and_import_round_trip();
    // Qt Test pairs each *_data slot with the slot of the same name without the suffix and runs
    // that slot once per row.
    void export_file_names_data();
    void export_file_names();
    void export_with_nothing_selected();
    void export_suggests_a_name_data();
    void export_suggests_a_name();
    void import_over_same_name_data();
    void import_over_same_name();
    void import_problems_data();
    void import_problems();
    void import_again();
    void import_older_layout();
    void delete_two_profiles();
    void delete_last_profile();

    void batch_import_data();
    void batch_import();
    void batch_import_twice_read_only_between();
    void batch_import_failed_copy_restores_old_file();

private:
    // The client is built on first use, so profiles written with store() before the first call to
    // client() are the ones it loads; select() also calls this, so store every profile before
    // selecting.
    remote_client_t* client() { return _fixture->client ? _fixture->client.get() : _fixture->make_client(); }
    // Writes straight into the fixture's settings under profiles/<name>/<key>, bypassing the
    // client.
    void store(const QString& name, const QMap<QString, QVariant>& values);
    // Each name must already be an item in the client's profile list, because
    // findItems(...).first() needs a match.
    void select(const QStringList& names);
    // Returns the full path, or an empty QString when test_files::write_file reports failure.
    QString write_file(const QString& name, const QByteArray& text);

    // Owns the client under test and its settings; replaced wholesale when a test needs a second
    // machine.
    std::unique_ptr<client_fixture_t> _fixture;
    // Holds the profile and definition files that the tests write and that the dialogs are
    // answered with.
    std::unique_ptr<QTemporaryDir> _files;
};

void tst_profile_files::init()
{
    _fixture.reset(new client_fixture_t);
    _files.reset(new QTemporaryDir);
}

void tst_profile_files::cleanup()
{
    // The fixture goes first, while the temporary folder that its client may still refer to is
    // still there.
    _fixture.reset();
    _files.reset();
}

void tst_profile_files::store(const QString& name, const QMap<QString, QVariant>& values)
{
    // The group prefix puts every key under profiles/<name>/, the layout the export and import
    // tests compare against.
    auto s = _fixture->settings();
    s->beginGroup("profiles/" + name);
    for (auto it = values.begin(); it != values.end(); ++it)
        s->setValue(it.key(), it.value());
}

void tst_profile_files::select(const QStringList& names)
{
    QListWidget* list = client()->_profile_list_widget;
    // Clearing first keeps a selection left from the client's start-up from adding extra profiles
    // to an export or delete.
    list->clearSelection();
    for (const QString& name : names)
        list->findItems(name, Qt::MatchExactly).first()->setSelected(true);
}

QString tst_profile_files::write_file(const QString& name, const QByteArray& text)
{
    const QString path = _files->filePath(name);
    return test_files::write_file(path, text) ? path : QString();
}

// Exports two of three stored profiles, checks the file key by key, then imports it into an empty
// second settings store and checks both the form and the stored values.
void tst_profile_files::export_and_import_round_trip()
{
    store("alpha", full_profile("a"));
    store("beta", full_profile("b"));
    store("gamma", {{"remote_host", "g"}});
    select({"alpha", "beta"});

    // The inner braces destroy the dialog driver before the status bar is checked, so its captions
    // are compared while it still exists.
    const QString exported = _files->filePath("two.prf");
    {
        file_dialog_driver_t dialogs({exported});
        client()->_export_profile_button->click();
        QCOMPARE(dialogs.captions, QStringList{"Export Profiles"});
    }
    // With more than one profile selected, the message gives a count instead of a name.
    QCOMPARE(client()->_status_bar->currentMessage(), "Exported 2 profiles to " + exported);

    // The file holds the two profiles and nothing else, value for value.
    QSettings file(exported, QSettings::IniFormat);
    // Only the profiles group is written, and within it only the selected profiles; gamma is
    // absent because it was not selected.
    QCOMPARE(file.childGroups(), QStringList{"profiles"});
    file.beginGroup("profiles");
    QCOMPARE(file.childGroups(), (QStringList{"alpha", "beta"}));
    file.endGroup();
    // name.left(1) recovers the tag: "alpha" gives "a", so the expected values are rebuilt exactly
    // as they were stored.
    for (const QString name : {"alpha", "beta"}) {
        const auto values = full_profile(name.left(1));
        for (auto it = values.begin(); it != values.end(); ++it)
            QCOMPARE(file.value("profiles/" + name + "/" + it.key()).toString(), it.value().toString());
    }

    // A second machine: another settings file imports them.
    _fixture.reset(new client_fixture_t);
    // A fresh fixture means new, empty settings, standing for the second machine; the file written
    // above stays in _files.
    remote_client_t* c = client();
    QCOMPARE(c->_profile_list, QStringList());
    {
        file_dialog_driver_t dialogs({exported});
        c->_import_profile_button->click();
        QCOMPARE(dialogs.captions, QStringList{"Import Profile from a .prf file"});
    }
    QCOMPARE(c->_status_bar->currentMessage(), "Imported 2 profiles from " + exported);
    QCOMPARE(c->_profile_list, (QStringList{"alpha", "beta"}));
    // The first imported profile becomes current and fills the form: node-a, the second hop
    // "hop2-a" in row 1, and "-q" followed by the tag for the LM batch options.
    QCOMPARE(c->_profile_list_widget->currentItem()->text(), QString("alpha"));
    QCOMPARE(c->_remote_host->text(), QString("node-a"));
    QCOMPARE(c->_host_table->item(1, 0)->text(), QString("hop2-a"));
    QCOMPARE(c->_lm_batch_options->text(), QString("-q a"));
    auto s = _fixture->settings();
    for (const QString name : {"alpha", "beta"}) {
        const auto values = full_profile(name.left(1));
        for (auto it = values.begin(); it != values.end(); ++it)
            QCOMPARE(s->value("profiles/" + name + "/" + it.key()).toString(), it.value().toString());
    }
}

// The extension check is case-sensitive: "out.prf" is kept as it is, while "out.PRF" still gets
// ".prf" appended.
void tst_profile_files::export_file_names_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::newRow("no extension") << "out" << "out.prf";
    QTest::newRow("extension") << "out.prf" << "out.prf";
    QTest::newRow("capital extension") << "out.PRF" << "out.PRF.prf";
}

void tst_profile_files::export_file_names()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);
    store("alpha", {{"remote_host", "a"}});
    select({"alpha"});
    file_dialog_driver_t dialogs({_files->filePath(typed)});
    client()->_export_profile_button->click();
    // A single selected profile gives the singular caption and a message that names the profile.
    QCOMPARE(dialogs.captions, QStringList{"Export Profile"});
    QCOMPARE(client()->_status_bar->currentMessage(),
             "Exported profile \"alpha\" to " + _files->filePath(written));
    // Exactly one file exists afterwards, so no second file was written under the typed name as
    // well.
    QCOMPARE(QDir(_files->path()).entryList(QDir::Files), QStringList{written});
    QCOMPARE(QSettings(_files->filePath(written), QSettings::IniFormat).value("profiles/alpha/remote_host").toString(),
             QString("a"));
}

// The export dialog proposes a file in the home folder named after the profile.
void tst_profile_files::export_suggests_a_name_data()
{
    // Rows give the selection and the file name that the dialog should propose in the home folder.
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QString>("suggested");
    QTest::newRow("one") << QStringList{"alpha"} << "alpha.prf";
    QTest::newRow("a blank in the name") << QStringList{"site a"} << "site a.prf";
    // With two profiles selected there is no single name to use, so the generic "profiles.prf" is
    // expected.
    QTest::newRow("two") << QStringList{"alpha", "site a"} << "profiles.prf";
}

void tst_profile_files::export_suggests_a_name()
{
    QFETCH(QStringList, selected);
    QFETCH(QString, suggested);
    store("alpha", {{"remote_host", "a"}});
    store("site a", {{"remote_host", "s"}});
    select(selected);
    QString proposed;
    // No dialog driver is used here, so a real QFileDialog opens; the timer fires inside its modal
    // event loop, reads the name it proposes and rejects it so the invoked slot returns.
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // Before the dialog is shown, the active modal widget is absent or hidden, so the tick is
        // skipped and the timer tries again 20 ms later.
        if (!dialog || !dialog->isVisible())
            return;
        proposed = dialog->selectedFiles().value(0);
        dialog->reject();
    });
    watch.start(20);
    // The slot is called directly with its clicked(bool) argument, the same path a button click
    // takes.
    QMetaObject::invokeMethod(client(), "handle_export_profile_clicked", Q_ARG(bool, false));
    QCOMPARE(proposed, QDir::home().filePath(suggested));
}

// With nothing selected, the export must not put any keys in the file; the check passes whether no
// file is written or an empty one is.
void tst_profile_files::export_with_nothing_selected()
{
    store("alpha", {{"remote_host", "a"}});
    remote_client_t* c = client();
    c->_profile_list_widget->clearSelection();
    file_dialog_driver_t dialogs({_files->filePath("none.prf")});
    QMetaObject::invokeMethod(c, "handle_export_profile_clicked", Q_ARG(bool, false));
    QSettings file(_files->filePath("none.prf"), QSettings::IniFormat);
    QCOMPARE(file.allKeys(), QStringList());
}

void tst_profile_files::import_over_same_name_data()
{
    // answer is the reply to the replace question, profiles the expected sorted list without
    // "alpha (2)", shown the current item and old_host what the stored "alpha" then holds.
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<QStringList>("profiles");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("old_host");
    // Yes overwrites "alpha" in place, so "alpha" shows the imported host "new".
    QTest::newRow("replace") << QMessageBox::Yes << QStringList{"alpha", "alpha (3)"} << "alpha" << "new";
    // "alpha (2)" comes in from the file as well, so the kept copy takes the next number.
    QTest::newRow("keep both") << QMessageBox::No << QStringList{"alpha", "alpha (3)", "alpha (4)"} << "alpha (4)"
                               << "old";
}

void tst_profile_files::import_over_same_name()
{
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(QStringList, profiles);
    QFETCH(QString, shown);
    QFETCH(QString, old_host);
    store("alpha", {{"remote_host", "old"}, {"hxd_path", "/old"}});
    store("alpha (3)", {{"remote_host", "three"}});
    // The file has "alpha", which clashes, and "alpha (2)", which does not, so only one question
    // is expected.
    const QString path = _files->filePath("a.prf");
    {
        QSettings file(path, QSettings::IniFormat);
        file.setValue("profiles/alpha/remote_host", "new");
        file.setValue("profiles/alpha (2)/remote_host", "two");
    }
    remote_client_t* c = client();
    file_dialog_driver_t dialogs({path});
    message_box_driver_t boxes(answer);
    c->_import_profile_button->click();

    // Exactly one box: "alpha (2)" is imported without asking.
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Question);
    QCOMPARE(boxes.boxes[0].title, QString("Import Profile"));
    QCOMPARE(boxes.boxes[0].text, QString("A profile named \"alpha\" exists already.\nReplace it with the one from "
                                          "the file?\n\nChoose No to keep both: the imported profile is then called "
                                          "\"alpha (4)\"."));
    // "alpha (2)" arrives in both rows; in sorted order it falls between "alpha" and "alpha (3)",
    // hence index 1.
    profiles.insert(1, "alpha (2)");
    QStringList listed = c->_profile_list;
    listed.sort();
    QCOMPARE(listed, profiles);
    QCOMPARE(c->_profile_list_widget->currentItem()->text(), shown);
    // Either way the current profile is the imported one: "alpha" after a replace, "alpha (4)"
    // when both are kept, and both hold "new".
    QCOMPARE(c->_remote_host->text(), QString("new"));
    // Keys the file lacks arrive empty.
    QCOMPARE(c->_hx_path->text(), QString());
    auto s = _fixture->settings();
    QCOMPARE(s->value("profiles/alpha/remote_host").toString(), old_host);
    QCOMPARE(s->value("profiles/alpha (3)/remote_host").toString(), QString("three"));
    // The count covers "alpha (2)" and whichever profile received the clashing import.
    QCOMPARE(c->_status_bar->currentMessage(), "Imported 2 profiles from " + path);
}

// An import that finds nothing to import says why in a box, and changes
// nothing.
void tst_profile_files::import_problems_data()
{
    // content is written as bad.prf, kind chooses between a file, a missing path and a folder, and
    // why is the last line of the expected error.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");
    const QByteArray none;
    // The section header lacks its closing bracket, so the file cannot be parsed at all.
    QTest::newRow("malformed") << QByteArray("[profiles\nalpha\\remote_host=x\n") << "file"
                               << "It is not a profile file: it cannot be read as a settings file.";
    QTest::newRow("no profiles") << QByteArray("[other]\nkey=value\n") << "file"
                                 << "It holds no profiles: a profile file has a [profiles] section with the "
                                    "profiles in it, as Export Profile writes it.";
    QTest::newRow("empty") << QByteArray() << "file"
                           << "It holds no profiles: a profile file has a [profiles] section with the "
                              "profiles in it, as Export Profile writes it.";
    // Of three settings only gamma's reads; the open quote on beta's host swallows the line that
    // follows it.
    QTest::newRow("quote not closed")
        << QByteArray("[profiles]\nbeta\\remote_host=\"node\nbeta\\hxd_path=/opt\ngamma\\remote_host=g\n")
        << "file"
        << "The file is damaged: only 1 of its 3 settings could be read (a line that is not a setting, or a quote "
           "that is not closed). Nothing was imported.";
    // The explicit length stops QByteArray from ending at the embedded NUL, as it would when built
    // from a plain C string.
    QTest::newRow("NUL byte") << QByteArray("[profiles]\nbeta\\remote_host=no\0de\n", 32) << "file"
                              << "The file is damaged: it holds a NUL byte (a line that is not a setting, or a "
                                 "quote that is not closed). Nothing was imported.";
    // For these two kinds, content is not used; only the path matters.
    QTest::newRow("missing") << none << "missing" << "There is no such file.";
    QTest::newRow("a folder") << none << "directory" << "It is a folder, not a file.";
}

void tst_profile_files::import_problems()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, kind);
    QFETCH(QString, why);
    store("alpha", {{"remote_host", "a"}});
    QString path = _files->filePath("bad.prf");
    if (kind == "directory")
        QDir().mkpath(path);
    else if (kind == "file")
        write_file("bad.prf", content);
    remote_client_t* c = client();
    c->_remote_host->setText("edited");

    message_box_driver_t boxes;
    if (kind == "file") {
        file_dialog_driver_t dialogs({path});
        // The dialog path applies only to real files; the driver supplies bad.prf as the chosen
        // file.
        QMetaObject::invokeMethod(c, "handle_import_profile_clicked", Q_ARG(bool, false));
    } else {
        // Named on the command line: the file dialog would not take it.
        QVERIFY(!import_profile_file(*c, path));
    }
    // Every kind yields one warning whose text is a fixed prefix, the path and the reason.
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Warning);
    QCOMPARE(boxes.boxes[0].title, QString("Error"));
    QCOMPARE(boxes.boxes[0].text, "Error loading file:\n" + path + "\n" + why);
    QCOMPARE(c->_remote_host->text(), QString("edited"));
    QCOMPARE(c->_profile_list, QStringList{"alpha"});
    QCOMPARE(_fixture->settings()->value("profiles/alpha/remote_host").toString(), QString("a"));
}

// Opening the same file again adds no copy: a profile stored as the file has
// it is neither asked about nor written; one that differs still is.
void tst_profile_files::import_again()
{
    // Neither profile exists yet, so the first import asks nothing; alpha also carries a hop so
    // that the comparison covers array keys.
    const QString path = write_file("two.prf", "[profiles]\n"
                                               "alpha\\remote_host=node-a\n"
                                               "alpha\\host_path\\size=1\n"
                                               "alpha\\host_path\\1\\host_name=gate\n"
                                               "beta\\remote_host=node-b\n");
    remote_client_t* c = client();
    {
        file_dialog_driver_t dialogs({path});
        message_box_driver_t boxes;
        c->_import_profile_button->click();
        QCOMPARE(boxes.boxes.size(), 0);
    }
    // Reads the raw bytes of the settings file, so the second import can be shown to have written
    // nothing at all, not merely the same values.
    auto settings_bytes = [this] {
        QFile file(_fixture->settings_path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray stored = settings_bytes();
    {
        file_dialog_driver_t dialogs({path});
        message_box_driver_t boxes;
        c->_import_profile_button->click();
        QCOMPARE(boxes.boxes.size(), 0);
    }
    QCOMPARE(c->_profile_list, (QStringList{"alpha", "beta"}));
    QCOMPARE(settings_bytes(), stored);
    // When every profile in the file matches the stored one, the status bar says so instead of
    // reporting an import.
    QCOMPARE(c->_status_bar->currentMessage(), "2 profiles were stored already as " + path + " has them");
    QCOMPARE(c->_profile_list_widget->currentItem()->text(), QString("alpha"));

    // Changed here: the import asks, and keeping both makes one copy.
    QVERIFY(c->_client_settings->save_profile("beta", [&] {
        profile_t p;
        c->_client_settings->profile("beta", p);
        p.remote_host = "elsewhere";
        return p;
    }()));
    file_dialog_driver_t dialogs({path});
    message_box_driver_t boxes(QMessageBox::No);
    c->_import_profile_button->click();
    QCOMPARE(boxes.boxes.size(), 1);
    // Keeping both adds "beta (2)" with the file's values; alpha is skipped silently, and the
    // message reports both outcomes.
    QCOMPARE(c->_profile_list, (QStringList{"alpha", "beta", "beta (2)"}));
    QCOMPARE(c->_status_bar->currentMessage(), "Imported profile \"beta (2)\" from " + path +
                                                   "; profile \"alpha\" was stored already as " + path + " has it");
}

void tst_profile_files::import_older_layout()
{
    // remote_username and host_path/1/username are older key names.
    const QString path = write_file("old.prf", "[profiles]\n"
                                               "old\\remote_host=node\n"
                                               "old\\remote_username=olduser\n"
                                               "old\\host_path\\size=1\n"
                                               "old\\host_path\\1\\host_name=gate\n"
                                               "old\\host_path\\1\\username=gateuser\n");
    remote_client_t* c = client();
    file_dialog_driver_t dialogs({path});
    c->_import_profile_button->click();
    QCOMPARE(c->_profile_list_widget->currentItem()->text(), QString("old"));
    // The old remote_username value is shown as the authentication value.
    QCOMPARE(c->_remote_value->text(), QString("olduser"));
    QCOMPARE(c->_host_table->item(0, 0)->text(), QString("gate"));
    // The older key stays in the settings as the file wrote it.
    QCOMPARE(_fixture->settings()->value("profiles/old/host_path/1/username").toString(), QString("gateuser"));
}

void tst_profile_files::delete_two_profiles()
{
    // Three profiles, so that deleting two of them leaves one that must become current.
    for (const QString name : {"alpha", "beta", "gamma"})
        store(name, {{"remote_host", name + "-host"}});
    select({"alpha", "beta"});
    remote_client_t* c = client();
    {
        // Delete in the list asks as the button does.
        c->_main_window->show();
        c->_main_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(c->_main_window));
        c->_profile_list_widget->setFocus();
        message_box_driver_t boxes(QMessageBox::No);
        QTest::keyClick(c->_profile_list_widget, Qt::Key_Delete);
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Question);
        QCOMPARE(boxes.boxes[0].title, QString("Delete Profile"));
        // The question names every selected profile, joined by a comma without a space.
        QCOMPARE(boxes.boxes[0].text, QString("Delete alpha,beta?"));
    }
    // Answering No leaves both the list and the stored values as they were.
    QCOMPARE(c->_profile_list, (QStringList{"alpha", "beta", "gamma"}));
    QCOMPARE(_fixture->settings()->value("profiles/alpha/remote_host").toString(), QString("alpha-host"));

    // The selection is still alpha and beta, so the button now deletes both.
    message_box_driver_t boxes(QMessageBox::Yes);
    c->_delete_profile_button->click();
    QCOMPARE(c->_profile_list, QStringList{"gamma"});
    // The remaining profile becomes current and fills the form.
    QCOMPARE(c->_profile_list_widget->currentItem()->text(), QString("gamma"));
    QCOMPARE(c->_remote_host->text(), QString("gamma-host"));
    auto s = _fixture->settings();
    s->beginGroup("profiles");
    QCOMPARE(s->childGroups(), QStringList{"gamma"});
}

// Deleting the only profile must leave an empty form and a disabled delete button.
void tst_profile_files::delete_last_profile()
{
    store("alpha", {{"remote_host", "a"}});
    remote_client_t* c = client();
    message_box_driver_t boxes(QMessageBox::Yes);
    c->_delete_profile_button->click();
    QCOMPARE(c->_profile_list, QStringList());
    QVERIFY(!c->_profile_list_widget->currentItem());
    QCOMPARE(c->_remote_host->text(), QString());
    QVERIFY(!c->_delete_profile_button->isEnabled());
    // Nothing brings the deleted profile back, not even leaving the program.
    c->exit_app();
    _fixture->client.release()->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // No profiles group remains, so neither shutdown nor the destructor wrote the profile back.
    QVERIFY(!_fixture->settings()->childGroups().contains("profiles"));
}

// Two definitions, so the combo boxes should list "Not Applicable" followed by Moab and Torque.
static const QByteArray NEW_DEFINITIONS = "[batch-defs]\nMoab\\name=Moab\nMoab\\submit_default_cmd=msub\n"
                                          "Torque\\name=Torque\n";

// installed says whether the shipped definitions file exists, backups how many .BAK<n> files exist
// already, message the expected error (with T and F later replaced by the target and chosen
// paths), and new_backup the suffix of the backup that a success should create.
void tst_profile_files::batch_import_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<int>("backups");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message"); // empty: success
    QTest::addColumn<QString>("new_backup");

    // No backups yet, so the old file goes to .BAK0; with .BAK0 and .BAK1 present, it goes to
    // .BAK2.
    QTest::newRow("first import") << true << 0 << NEW_DEFINITIONS << QString() << "BAK0";
    QTest::newRow("two back-ups present") << true << 2 << NEW_DEFINITIONS << QString() << "BAK2";
    // .BAK0 to .BAK9 all taken leaves no free number, so the backup fails and nothing is
    // installed.
    QTest::newRow("ten back-ups present") << true << 10 << NEW_DEFINITIONS
                                          << "Unable to back up :\nT\n If .BAK file exists, try removing it." << "";
    QTest::newRow("nothing installed") << false << 0 << NEW_DEFINITIONS
                                       << "Unable to back up :\nT\n If .BAK file exists, try removing it." << "";
    // A readable file without the batch-defs section is refused before anything is backed up.
    QTest::newRow("no definitions") << true << 0 << QByteArray("[other]\na=b\n")
                                    << "Error loading file:\nF\n File does not contain batch queueing system "
                                       "definitions."
                                    << "";
}

void tst_profile_files::batch_import()
{
    QFETCH(bool, installed);
    QFETCH(int, backups);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    QFETCH(QString, new_backup);

    // The fixture's programs folder holds the installed definitions; the row without an installed
    // file removes it here.
    const QString target = _fixture->programs.filePath("mrd_batch_defs.ini");
    if (!installed)
        QFile::remove(target);
    // Opening each name for writing creates an empty backup file that occupies that number.
    for (int n = 0; n < backups; ++n)
        QFile(target + ".BAK" + QString::number(n)).open(QIODevice::WriteOnly);
    QFile original(target);
    // An empty "before" when nothing is installed; the success rows compare the new backup with
    // it.
    const QByteArray before = original.open(QIODevice::ReadOnly) ? original.readAll() : QByteArray();
    original.close();
    const QString chosen = write_file("new.ini", content);

    remote_client_t* c = client();
    const int entries_before = c->_hx_batch_combobox->count();
    message_box_driver_t boxes;
    file_dialog_driver_t dialogs({chosen});
    QMetaObject::invokeMethod(c, "handle_import_batch_clicked");
    QCOMPARE(dialogs.captions, QStringList{"Import Batch Queue Definitions .ini file"});
    QCOMPARE(dialogs.filters, QStringList{"Batch Queue Definitions (*.ini);;All Files (*.*)"});
    // A failure leaves the status bar empty, since it reports in a box instead.
    QCOMPARE(c->_status_bar->currentMessage(),
             message.isEmpty() ? "Installed the batch queue definitions from " + chosen : QString());

    QFile now(target);
    if (message.isEmpty()) {
        QCOMPARE(boxes.boxes.size(), 0);
        QVERIFY(now.open(QIODevice::ReadOnly));
        QCOMPARE(now.readAll(), content);
        QFile backup(target + "." + new_backup);
        QVERIFY(backup.open(QIODevice::ReadOnly));
        QCOMPARE(backup.readAll(), before);
        // After installing, no write bit is set on the definitions file.
        QCOMPARE(QFileInfo(target).permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
        for (QComboBox* box : {c->_hx_batch_combobox, c->_lm_batch_combobox}) {
            QStringList entries;
            for (int i = 0; i < box->count(); ++i)
                entries << box->itemText(i);
            QCOMPARE(entries, (QStringList{"Not Applicable", "Moab", "Torque"}));
        }
    } else {
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].title, QString("Error"));
        // The placeholders T and F become the target and chosen paths, so the rows stay
        // independent of the temporary folders.
        QCOMPARE(boxes.boxes[0].text, QString(message).replace("\nT\n", "\n" + target + "\n").replace("\nF\n", "\n" + chosen + "\n"));
        QCOMPARE(now.open(QIODevice::ReadOnly), installed);
        if (installed)
            QCOMPARE(now.readAll(), before);
        QCOMPARE(c->_hx_batch_combobox->count(), entries_before);
        // A failed import must not leave a backup numbered past the ones set up; with ten present,
        // this is .BAK10.
        QVERIFY(!QFile::exists(target + ".BAK" + QString::number(backups == 10 ? 10 : backups + 1)));
    }
}

// The first install leaves the target read-only; the second must still replace it and back up the
// first definitions.
void tst_profile_files::batch_import_twice_read_only_between()
{
    const QString target = _fixture->programs.filePath("mrd_batch_defs.ini");
    remote_client_t* c = client();
    const QString first = write_file("first.ini", NEW_DEFINITIONS);
    const QString second = write_file("second.ini", "[batch-defs]\nSlurm\\name=Slurm\n");
    file_dialog_driver_t dialogs({first, second});
    QMetaObject::invokeMethod(c, "handle_import_batch_clicked");
    QVERIFY(!(QFileInfo(target).permissions() & QFile::WriteOwner));
    QMetaObject::invokeMethod(c, "handle_import_batch_clicked");
    QVERIFY(!(QFileInfo(target).permissions() & QFile::WriteOwner));
    // .BAK0 holds the shipped file, so the second install's backup is .BAK1 and holds the first
    // definitions.
    QFile backup(target + ".BAK1");
    QVERIFY(backup.open(QIODevice::ReadOnly));
    QCOMPARE(backup.readAll(), NEW_DEFINITIONS);
    // Index 0 is "Not Applicable", so index 1 is the first definition read from the second file.
    QCOMPARE(c->_lm_batch_combobox->itemText(1), QString("Slurm"));
}

// A copy that fails half way (the disk is full) leaves the old definitions installed.
void tst_profile_files::batch_import_failed_copy_restores_old_file()
{
    // Mounting a file system needs root; other users skip this test.
    if (geteuid() != 0)
        QSKIP("needs root to mount a small file system");
    QTemporaryDir small;
    QProcess mount;
    // A 16 KiB tmpfs is too small for the 64 KiB file written below, so copying it fails part way.
    mount.start("mount", {"-t", "tmpfs", "-o", "size=16k", "tmpfs", small.path()});
    if (!mount.waitForFinished() || mount.exitCode() != 0)
        QSKIP("cannot mount a tmpfs here");
    // The destructor unmounts on every way out, including an early return from a failing QVERIFY;
    // declared after small, it runs before small removes the folder.
    struct unmount_t
    {
        QString path;
        ~unmount_t() { QProcess::execute("umount", {path}); }
    } unmount{small.path()};

    // Points EXECUTABLE_PATH at the small file system, where the target below is placed.
    EXECUTABLE_PATH = small.path();
    const QString target = small.filePath("mrd_batch_defs.ini");
    QVERIFY(QFile::copy(RDC_SOURCE_DIR "/mrd_batch_defs.ini", target));
    QFile original(target);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    original.close();

    QByteArray big = NEW_DEFINITIONS;
    // The comment line makes the file far larger than the mount, so its content cannot fit.
    big += "# " + QByteArray(64 * 1024, 'x') + "\n";
    const QString chosen = write_file("big.ini", big);

    remote_client_t* c = client();
    message_box_driver_t boxes;
    file_dialog_driver_t dialogs({chosen});
    QMetaObject::invokeMethod(c, "handle_import_batch_clicked");
    QCOMPARE(boxes.boxes.size(), 1);
    // The box names both the file being imported and the target it could not be copied to.
    QCOMPARE(boxes.boxes[0].text, "Unable to copy imported file:\n" + chosen + "\n to file:\n" + target);
    QVERIFY(original.open(QIODevice::ReadOnly));
    QCOMPARE(original.readAll(), before);
    // No .BAK0 remains after the failed install.
    QVERIFY(!QFile::exists(target + ".BAK0"));
}

// QTEST_MAIN creates the application object and runs every private slot in declaration order.
QTEST_MAIN(tst_profile_files)
#include "tst_profile_files.moc"
