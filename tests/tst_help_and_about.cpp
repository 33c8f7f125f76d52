// The help menu's two entries, driven through the controller's slots: the about
// box from the form files, and the help viewer started beside the program
// (here a small script that plays it, so every outcome can be arranged).

#include "app/about_dialog.h"
#include "app/remote_main_window.h"
#include "app/user_messages.h"
#include "app/version.h"
#include "client/help_client.h"
#include "client_fixture.h"
#include "help_viewer/help_instance.h"
#include "test_support.h"

#include <QDesktopServices>
#include <QDialog>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenuBar>
#include <QtTest>
#include <csignal>

class tst_help_and_about : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void about_without_form();
    void about_without_label_data();
    void about_without_label();
    void about_twice_shows_one_dialog();

    void help_file_missing_then_present();
    void help_twice_starts_one_viewer();
    void viewer_failures_data();
    void viewer_failures();
    void closing_the_client_closes_the_viewer();
    void help_from_a_box();

    void open_log_folder();

private:
    remote_client_t* client();
    void invoke(const char* slot);
    QString help_file() const;
    void write_help_file();
    void install_viewer(const QString& body);
    QStringList viewer_starts() const;
    QList<QDialog*> about_dialogs() const;

    std::unique_ptr<client_fixture_t> _fixture;
};

// Stands in for the desktop's file manager: notes what it was asked to open.
class url_recorder_t : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

// A viewer that notes each start and its arguments, then stays open.
static const char RECORDING_VIEWER[] = R"(#!/bin/sh
dir=$(dirname "$0")
echo $$ >> "$dir/viewer.starts"
printf '%s\n' "$@" > "$dir/viewer.args"
exec sleep 60
)";

void tst_help_and_about::init()
{
    _fixture.reset(new client_fixture_t);
}

void tst_help_and_about::cleanup()
{
    _fixture.reset();
    set_debug_output(false);
}

remote_client_t* tst_help_and_about::client()
{
    if (!_fixture->client) {
        remote_client_t* c = _fixture->make_client();
        if (!c->_initialized)
            qFatal("the controller did not build on the shipped forms");
    }
    return _fixture->client.get();
}

void tst_help_and_about::invoke(const char* slot)
{
    QVERIFY(QMetaObject::invokeMethod(client(), slot));
}

QString tst_help_and_about::help_file() const
{
    return _fixture->programs.path() + "/help/html/remote_display_client.adp";
}

void tst_help_and_about::write_help_file()
{
    QVERIFY(QDir(_fixture->programs.path()).mkpath("help/html"));
    QFile file(help_file());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<assistantconfig version=\"3.2.0\"><DCF ref=\"index.html\" title=\"Help\"/></assistantconfig>\n");
}

void tst_help_and_about::install_viewer(const QString& body)
{
    _fixture->write_program(help_viewer_program_name(), body);
}

QStringList tst_help_and_about::viewer_starts() const
{
    QFile file(_fixture->programs.filePath("viewer.starts"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

QList<QDialog*> tst_help_and_about::about_dialogs() const
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return _fixture->client->_main_window->findChildren<QDialog*>("about_dialog");
}

// The form is read when the box is first asked for; without it nothing is
// kept, and the next request, with the form back, succeeds.
void tst_help_and_about::about_without_form()
{
    client();
    QTemporaryDir ui_dir;
    UI_PATH = ui_dir.path() + "/";
    {
        stdout_capture_t capture;
        invoke("handle_help_about_clicked");
        QCOMPARE(capture.finish(), "about_dialog_t::about_dialog_t - Failed to find _about_dialog .ui file: " +
                                       ui_dir.path() + "/about_dialog.ui.\n"
                                       "remote_client_t::handle_help_about_clicked Error creating about dialog\n");
    }
    QVERIFY(!client()->_about_box);
    QVERIFY(about_dialogs().isEmpty());
    QVERIFY(client()->_main_window->findChildren<about_dialog_t*>().isEmpty());

    QVERIFY(QFile::copy(RDC_SOURCE_DIR "/ui/about_dialog.ui", ui_dir.filePath("about_dialog.ui")));
    stdout_capture_t capture;
    invoke("handle_help_about_clicked");
    QCOMPARE(capture.finish(), QString());
    QVERIFY(client()->_about_box);
    QVERIFY(client()->_about_box->_about_dialog->isVisible());
    QCOMPARE(client()->_about_box->_version_label->text(), QString(RDC_VERSION_TEXT));
}

void tst_help_and_about::about_without_label_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("line");
    QTest::newRow("version") << "version_textLabel"
                             << "about_dialog_t::about_dialog_t Error - Failed to find version_label \n";
    QTest::newRow("build") << "build_textLabel" << "about_dialog_t::about_dialog_t Error - Failed to find build_label \n";
    QTest::newRow("copyright") << "copyright_textLabel"
                               << "about_dialog_t::about_dialog_t Error - Failed to find copyright_label \n";
}

// The shipped form with one label renamed: the box is not kept, and the form
// that was built goes away with it.
void tst_help_and_about::about_without_label()
{
    QFETCH(QString, label);
    QFETCH(QString, line);

    QTemporaryDir ui_dir;
    QVERIFY(write_form_without("about_dialog.ui", label, ui_dir.path()));

    client();
    UI_PATH = ui_dir.path() + "/";
    stdout_capture_t capture;
    invoke("handle_help_about_clicked");
    QCOMPARE(capture.finish(), line + "remote_client_t::handle_help_about_clicked Error creating about dialog\n");
    QVERIFY(!client()->_about_box);
    QVERIFY(about_dialogs().isEmpty());
}

void tst_help_and_about::about_twice_shows_one_dialog()
{
    client();
    {
        stdout_capture_t capture;
        invoke("handle_help_about_clicked");
        QCOMPARE(capture.finish(), QString());
    }
    about_dialog_t* first = client()->_about_box;
    QVERIFY(first);
    QVERIFY(first->_initialized);
    QWidget* dialog = first->_about_dialog;
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->parentWidget(), static_cast<QWidget*>(client()->_main_window));
    QCOMPARE(first->_version_label->text(), QString(RDC_VERSION_TEXT));
    QCOMPARE(first->_build_label->text(), QString());
    QCOMPARE(first->_copyright_label->text(), QString("Copyright (C) 2026 Meridane Software.\nAll rights reserved."));

    // The version is set on the first request only; closing the box and asking
    // again shows the same widget with what it had.
    first->_version_label->setText("as left");
    dialog->close();
    QVERIFY(!dialog->isVisible());
    {
        stdout_capture_t capture;
        invoke("handle_help_about_clicked");
        QCOMPARE(capture.finish(), QString());
    }
    QCOMPARE(client()->_about_box, first);
    QCOMPARE(first->_about_dialog, dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(first->_version_label->text(), QString("as left"));
    QCOMPARE(about_dialogs().size(), 1);
}

// Without the help file nothing is started and no client is kept; once the
// file is there, the next request starts the viewer on it.
void tst_help_and_about::help_file_missing_then_present()
{
    install_viewer(RECORDING_VIEWER);
    {
        stdout_capture_t capture;
        invoke("handle_help_help_clicked");
        QCOMPARE(capture.finish(),
                 "remote_client_t::handle_help_help_clicked Error Help file not found: " + help_file() + "\n");
    }
    QVERIFY(!client()->_assistant_client);
    QTest::qWait(200);
    QVERIFY(viewer_starts().isEmpty());

    write_help_file();
    stdout_capture_t capture;
    invoke("handle_help_help_clicked");
    const bool started = QTest::qWaitFor([this] { return viewer_starts().size() == 1; }, 10000);
    QCOMPARE(capture.finish(), QString());
    QVERIFY(started);
    QVERIFY(client()->_assistant_client);
    QCOMPARE(client()->_assistant_client->parent(), QCoreApplication::instance());
    QFile args(_fixture->programs.filePath("viewer.args"));
    QVERIFY(args.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromLocal8Bit(args.readAll()), "-profile\n" + help_file() + "\n");
}

// The second request finds the viewer running: it is asked to come to the
// front over its socket instead of being started again.
void tst_help_and_about::help_twice_starts_one_viewer()
{
    install_viewer(RECORDING_VIEWER);
    write_help_file();
    QLocalServer running_viewer;
    QLocalServer::removeServer(help_viewer_server_name(help_file()));
    QVERIFY(running_viewer.listen(help_viewer_server_name(help_file())));

    stdout_capture_t capture;
    invoke("handle_help_help_clicked");
    help_client_t* help = client()->_assistant_client;
    // Running, as the client sees it: one still starting up is not asked to come to the front.
    auto running = [&] {
        const QProcess* viewer = help ? help->findChild<QProcess*>() : nullptr;
        return viewer_starts().size() == 1 && viewer && viewer->state() == QProcess::Running;
    };
    const bool open = QTest::qWaitFor(running, 30000);
    invoke("handle_help_help_clicked");
    QTest::qWait(200);
    QCOMPARE(capture.finish(), QString());
    QVERIFY(open);
    QCOMPARE(client()->_assistant_client, help);
    QCOMPARE(viewer_starts().size(), 1);

    QTRY_VERIFY_WITH_TIMEOUT(running_viewer.hasPendingConnections(), 30000);
    QLocalSocket* request = running_viewer.nextPendingConnection();
    QTRY_VERIFY_WITH_TIMEOUT(request->canReadLine(), 30000);
    QCOMPARE(request->readLine(), QByteArray("raise\n"));
}

void tst_help_and_about::viewer_failures_data()
{
    QTest::addColumn<QString>("viewer");
    QTest::addColumn<QString>("message");
    QTest::newRow("exit code") << "#!/bin/sh\necho $$ >> \"$(dirname \"$0\")/viewer.starts\"\n"
                                  "echo 'first line'\necho 'rdc_help_viewer: it broke'\nexit 3\n"
                               << "ended with exit code 3: rdc_help_viewer: it broke";
    QTest::newRow("silent exit code") << "#!/bin/sh\necho $$ >> \"$(dirname \"$0\")/viewer.starts\"\nexit 1\n"
                                      << "ended with exit code 1";
    QTest::newRow("crash") << "#!/bin/sh\necho $$ >> \"$(dirname \"$0\")/viewer.starts\"\nkill -SEGV $$\n"
                           << "crashed";
    QTest::newRow("no viewer") << QString() << "could not be started: ";
}

// Each failure of the viewer is printed, and help stays usable: the next
// request starts the viewer again and reports again.
void tst_help_and_about::viewer_failures()
{
    QFETCH(QString, viewer);
    QFETCH(QString, message);
    if (!viewer.isEmpty())
        install_viewer(viewer);
    write_help_file();
    const QString line = "remote_client_t::handle_assistant_error Error: The help viewer " +
                         _fixture->programs.filePath(help_viewer_program_name()) + " " + message;

    for (int request = 1; request <= 2; ++request) {
        stdout_capture_t capture;
        invoke("handle_help_help_clicked");
        const bool reported = QTest::qWaitFor([&] { return capture.text().endsWith('\n'); }, 10000);
        const QString printed = capture.finish();
        QVERIFY(reported);
        if (viewer.isEmpty()) {
            QVERIFY2(printed.startsWith(line), qPrintable(printed));
            QCOMPARE(printed.count('\n'), 1);
        } else {
            QCOMPARE(printed, line + "\n");
            QCOMPARE(viewer_starts().size(), request);
        }
        QVERIFY(client()->_assistant_client);
        QVERIFY(!client()->_assistant_client->isOpen());
    }
}

void tst_help_and_about::closing_the_client_closes_the_viewer()
{
    install_viewer(RECORDING_VIEWER);
    write_help_file();
    stdout_capture_t capture;
    invoke("handle_help_help_clicked");
    const bool started = QTest::qWaitFor([this] { return viewer_starts().size() == 1; }, 10000);
    const pid_t pid = started ? viewer_starts().first().toInt() : 0;
    const bool was_running = pid > 0 && ::kill(pid, 0) == 0;
    QPointer<help_client_t> help = client()->_assistant_client;
    _fixture->client.reset();
    // Closing it on purpose is no error.
    QTest::qWait(100);
    QCOMPARE(capture.finish(), QString());

    QVERIFY(was_running);
    QVERIFY(help);
    QVERIFY(!help->isOpen());
    QVERIFY(::kill(pid, 0) != 0);
}

// An error box's Help opens the box's entry: in a viewer started for it, or in
// the one that is open; the box stays until it is closed. A box for a lost
// connection offers to launch again.
void tst_help_and_about::help_from_a_box()
{
    install_viewer(RECORDING_VIEWER);
    write_help_file();
    QLocalServer running_viewer;
    QLocalServer::removeServer(help_viewer_server_name(help_file()));
    QVERIFY(running_viewer.listen(help_viewer_server_name(help_file())));
    client();

    {
        message_box_driver_t boxes(QList<QMessageBox::StandardButton>{QMessageBox::Help, QMessageBox::Ok});
        show_critical("Access Denied", "Hop 1 (gw1) did not accept the answer you gave.");
        QCOMPARE(boxes.boxes.size(), 2);
        QCOMPARE(boxes.boxes[0].buttons, (QStringList{"Help", "OK"}));
        QCOMPARE(boxes.boxes[1].title, QString("Access Denied"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(viewer_starts().size(), 1, 30000);
    QFile args(_fixture->programs.filePath("viewer.args"));
    QVERIFY(args.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromLocal8Bit(args.readAll()),
             "-profile\n" + help_file() + "\n-page\ntroubleshooting.html#access-denied\n");
    // Running, as the client sees it: one still starting up takes no requests yet.
    QTRY_VERIFY_WITH_TIMEOUT(client()->_assistant_client->findChild<QProcess*>()->state() == QProcess::Running, 30000);

    {
        message_box_driver_t boxes(QList<QMessageBox::StandardButton>{QMessageBox::Help, QMessageBox::Retry});
        QVERIFY(offer_launch_again("Connection Lost", "The connection to hop 1 (gw1) was lost."));
        QCOMPARE(boxes.boxes.size(), 2);
        QCOMPARE(boxes.boxes[0].buttons, (QStringList{"Help", "Launch Again", "OK"}));
    }
    QTRY_VERIFY_WITH_TIMEOUT(running_viewer.hasPendingConnections(), 30000);
    QLocalSocket* request = running_viewer.nextPendingConnection();
    QTRY_VERIFY_WITH_TIMEOUT(request->canReadLine(), 30000);
    QCOMPARE(request->readLine(), QByteArray("page troubleshooting.html#connection-lost\n"));
    QCOMPARE(viewer_starts().size(), 1);

    message_box_driver_t boxes(QMessageBox::Ok);
    QVERIFY(!offer_launch_again("Connection Lost", "The connection to hop 1 (gw1) was lost."));
    QCOMPARE(boxes.boxes.size(), 1);
}

// Help > Open Log Folder, between the help and the about box, shows the log's
// folder (made if no log was written yet) in the file manager.
void tst_help_and_about::open_log_folder()
{
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
    url_recorder_t file_manager;
    QDesktopServices::setUrlHandler("file", &file_manager, "open");

    QMenu* help_menu = nullptr;
    for (QAction* entry : client()->_main_window->menuBar()->actions())
        if (entry->text() == "&Help")
            help_menu = entry->menu();
    QVERIFY(help_menu);
    QStringList entries;
    for (QAction* entry : help_menu->actions())
        entries << entry->text();
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries.at(1), QString("Open &Log Folder"));
    QCOMPARE(help_menu->actions().at(2)->objectName(), QString("actionHelp_About"));

    help_menu->actions().at(1)->trigger();
    QDesktopServices::unsetUrlHandler("file");
    qunsetenv("XDG_STATE_HOME");
    const QString folder = state.path() + "/remote-display-client";
    QCOMPARE(file_manager.urls, QList<QUrl>{QUrl::fromLocalFile(folder)});
    QVERIFY(QFileInfo(folder).isDir());
}

QTEST_MAIN(tst_help_and_about)
#include "tst_help_and_about.moc"

