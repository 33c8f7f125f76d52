// Whole sessions, from the client to the product's desktop on the screen: the
// client (installed, or built in here with its window), the stand-ins, OpenSSH
// through sshd hosts in network namespaces of our own (fixtures/ssh_test_host.sh),
// the product played by fixtures/fake_product.sh with a real TigerVNC desktop on
// the last host, and the real TigerVNC viewer on an Xvfb screen that this test
// starts before anything else.

#include "port_holder.h"
#include "own_namespaces.h"
#include "ssh_hosts.h"
#include "app/debug_log.h"
#include "app/remote_main_window.h"
#include "client/message_boxes.h"
#include "client/remote_client.h"
#include "common/chain_words.h"
#include "app/program_search.h"
#include "test_support.h"
#include "x_desktop.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QInputDialog>
#include <QPlainTextEdit>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <pwd.h>
#include <unistd.h>
#include <xcb/xcb.h>

using namespace test_files;

static const QString BIN_DIR = QStringLiteral(RDC_BIN_DIR);
static const QString SOURCE_DIR = QStringLiteral(RDC_SOURCE_DIR);
static const QString PRODUCT_SCRIPT = SOURCE_DIR + "/tests/fixtures/fake_product.sh";
// Screenshots stay in the build tree for people to look at.
static const QString ARTIFACT_DIR = QStringLiteral(RDC_TEST_BIN_DIR "/end_to_end");

// What the product's desktop shows: a 320x240 root window in this colour.
static const QRgb DESKTOP_COLOUR = qRgb(0xc0, 0xff, 0xee);
// The viewer shows all of it, less the hint it lays over the top for a while.
static const int DESKTOP_PIXELS = 320 * 240 / 2;

static const int FIRST_TUNNEL_PORT = 5501;
static const int TUNNEL_PORTS = 500;

// Where the first link keeps the control sockets of shared connections.
static QString control_sockets;
static QString x_display;       // our Xvfb, ":N"; empty when there is none
static QString x_problem;       // why there is none
static pid_t x_server_pid = 0;

// Runs a short command and gives its standard output.
static QString run(const QString& program, const QStringList& args, int* status = nullptr)
{
    QProcess process;
    process.start(program, args);
    const bool finished = process.waitForFinished(30000);
    if (status)
        *status = finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// ---- processes -------------------------------------------------------------

// True once `pid` has ended; a zombie nobody has reaped yet counts as ended.
static bool process_ended(qint64 pid)
{
    const QString stat = read_text(QStringLiteral("/proc/%1/stat").arg(pid));
    const int after_name = stat.lastIndexOf(')');
    return after_name < 0 || stat.mid(after_name + 2, 1) == "Z";
}

static QString command_line_of(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray text = file.readAll();
    text.replace('\0', ' ');
    return QString::fromLocal8Bit(text).trimmed();
}

static QList<qint64> all_processes()
{
    QList<qint64> pids;
    for (const QString& name : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        if (number && !process_ended(pid))
            pids << pid;
    }
    return pids;
}

static QList<qint64> namespace_processes(const QString& ns)
{
    QList<qint64> pids;
    for (const QString& line : run(tool("ip"), {"netns", "pids", ns}).split('\n', Qt::SkipEmptyParts))
        if (!process_ended(line.toLongLong()))
            pids << line.toLongLong();
    return pids;
}

// Whoever ends the test, `process` does not outlive it.
static void end_with_test(QProcess& process)
{
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// ---- the screen ------------------------------------------------------------

// The whole Xvfb screen as the user would see it.
static QImage grab_screen()
{
    xcb_connection_t* connection = xcb_connect(x_display.toLocal8Bit().constData(), nullptr);
    QImage image;
    if (!xcb_connection_has_error(connection)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, screen->width_in_pixels,
                          screen->height_in_pixels, ~0u),
            nullptr);
        // Our Xvfb has depth 24 in 32-bit pixels, which is QImage's RGB32.
        if (reply && reply->depth == 24 &&
            xcb_get_image_data_length(reply) == 4 * screen->width_in_pixels * screen->height_in_pixels)
            image = QImage(xcb_get_image_data(reply), screen->width_in_pixels, screen->height_in_pixels,
                           QImage::Format_RGB32)
                        .copy();
        free(reply);
    }
    xcb_disconnect(connection);
    return image;
}

static int count_pixels(const QImage& image, QRgb colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            count += (line[x] & 0xffffff) == (colour & 0xffffff);
    }
    return count;
}

// Waits until the product's desktop is on the screen; keeps the last screenshot as NAME.png.
static bool wait_for_desktop(const QString& name, int msecs = 40000)
{
    QDeadlineTimer deadline(msecs);
    QImage screen;
    bool shown = false;
    while (!shown && !deadline.hasExpired()) {
        QTest::qWait(250);
        screen = grab_screen();
        shown = count_pixels(screen, DESKTOP_COLOUR) >= DESKTOP_PIXELS;
    }
    // A moment more: the first screenshot may catch the viewer still drawing.
    if (shown) {
        QTest::qWait(300);
        screen = grab_screen();
    }
    QDir().mkpath(ARTIFACT_DIR);
    screen.save(ARTIFACT_DIR + '/' + name + ".png");
    return shown;
}

// The top-level window whose title contains `title`, or 0.
static xcb_window_t find_window(xcb_connection_t* connection, const QString& title)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr);
    xcb_window_t found = 0;
    if (!tree)
        return 0;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        xcb_get_property_reply_t* name = xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr);
        if (name && QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(name)),
                                      xcb_get_property_value_length(name))
                        .contains(title))
            found = children[i];
        free(name);
    }
    free(tree);
    return found;
}

static xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : 0;
    free(reply);
    return result;
}

// Asks the window `title` to close, as a window manager's close button does;
// or, `by_force`, ends its program's connection to the X server, as window
// managers do for a window that does not close when asked.
static bool close_window(const QString& title, bool by_force = false)
{
    xcb_connection_t* connection = xcb_connect(x_display.toLocal8Bit().constData(), nullptr);
    bool sent = false;
    if (!xcb_connection_has_error(connection)) {
        if (const xcb_window_t window = find_window(connection, title); window && by_force) {
            xcb_kill_client(connection, window);
            free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
            sent = true;
        } else if (window) {
            xcb_client_message_event_t event = {};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = window;
            event.type = atom(connection, "WM_PROTOCOLS");
            event.data.data32[0] = atom(connection, "WM_DELETE_WINDOW");
            event.data.data32[1] = XCB_CURRENT_TIME;
            xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
            // A round trip: the server has taken the request before we go.
            free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
            sent = true;
        }
    }
    xcb_disconnect(connection);
    return sent;
}

static bool find_viewer_window(const QString& title)
{
    xcb_connection_t* connection = xcb_connect(x_display.toLocal8Bit().constData(), nullptr);
    const bool found = !xcb_connection_has_error(connection) && find_window(connection, title);
    xcb_disconnect(connection);
    return found;
}

// ---- the ssh hosts ---------------------------------------------------------

// Ssh hosts made by fixtures/ssh_test_host.sh (their host keys known, as a
// user's are), torn down when this ends.
class session_hosts_t : public ssh_hosts_t
{
public:
    // The user that every host lets in with TEST_PASSWORD only.
    QString password_user() const { return read_text(_dir + "/password_user").trimmed(); }
    // What "Other SSH Options" holds for every hop.
    QString options() const { return "-F " + config(); }
    qint64 daemon_of(const QString& host) const
    {
        return read_text(_dir + '/' + host + ".sshd.pid").trimmed().toLongLong();
    }
    // The host's sshd goes away, as on a host that is down.
    bool stop(const QString& host)
    {
        const qint64 pid = daemon_of(host);
        if (pid <= 0 || ::kill(pid_t(pid), SIGTERM) != 0)
            return false;
        QDeadlineTimer deadline(5000);
        while (!process_ended(pid) && !deadline.hasExpired())
            QThread::msleep(20);
        return process_ended(pid);
    }

    // The host's connections stop answering (their sshd processes are frozen, or
    // thawed again), as on a host whose network went down.
    void freeze_connections(const QString& host, bool frozen) const
    {
        QList<qint64> parents{daemon_of(host)};
        while (!parents.isEmpty()) {
            QProcess children;
            children.start("pgrep", {"-P", QString::number(parents.takeFirst())});
            children.waitForFinished();
            for (const QByteArray& line : children.readAllStandardOutput().split('\n')) {
                if (line.trimmed().isEmpty())
                    continue;
                const qint64 child = line.trimmed().toLongLong();
                ::kill(pid_t(child), frozen ? SIGSTOP : SIGCONT);
                parents << child;
            }
        }
    }

    // Processes on the hosts and here that belong to no daemon of ours: what a
    // session left behind. `markers` are texts that only this session's command
    // lines contain.
    QStringList leftovers(const QStringList& markers) const
    {
        QSet<qint64> ours{QCoreApplication::applicationPid(), qint64(x_server_pid)};
        ours << read_text(_dir + "/watchdog.pid").trimmed().toLongLong();
        for (const QString& host : _hosts)
            ours << daemon_of(host);

        QStringList found;
        for (const QString& host : _hosts)
            for (qint64 pid : namespace_processes(namespace_of(host)))
                if (!ours.contains(pid))
                    found << QStringLiteral("on %1: %2 %3").arg(host).arg(pid).arg(command_line_of(pid));
        const QStringList all_markers = markers + QStringList{_dir, namespace_of(_hosts.value(0)).section('-', 0, 1)};
        for (qint64 pid : all_processes()) {
            if (ours.contains(pid))
                continue;
            const QString command = command_line_of(pid);
            bool session = false;
            for (const QString& marker : all_markers)
                session = session || command.contains(marker);
            // The viewer, wherever it came from, if it is on our screen.
            if (!session && (command.startsWith("vncviewer ") || command.contains("/vncviewer ")))
                session = read_text(QStringLiteral("/proc/%1/environ").arg(pid))
                              .split(QChar(0))
                              .contains("DISPLAY=" + x_display);
            if (session)
                found << QStringLiteral("here: %1 %2").arg(pid).arg(command);
        }
        return found;
    }

};

// ---- one session's files ---------------------------------------------------

// The product's installation (a link to the product script) and a command for
// the hops that notes where it ran, in a directory that every host sees.
class session_files_t
{
public:
    QString set_up()
    {
        if (!_dir.isValid())
            return QStringLiteral("no temporary directory");
        const QString ip = tool("ip");
        if (!QDir().mkpath(path("product")) || !QDir().mkpath(path("marks")) ||
            !QFile::link(PRODUCT_SCRIPT, path("product/halvex")) ||
            !write_file(path("mark"),
                        ("#!/bin/sh\n" + ip + " netns identify > \"$(dirname \"$0\")/marks/$1\"\n").toLocal8Bit(), true))
            return QStringLiteral("cannot lay out ") + _dir.path();
        return QString();
    }

    QString path(const QString& name) const { return _dir.filePath(name); }
    QString product_path() const { return path("product"); }

    // "M a,M b" with M the marking command.
    QString marking(const QString& names) const
    {
        if (names.isEmpty())
            return QString();
        QStringList commands;
        for (const QString& name : names.split(','))
            commands << path("mark") + ' ' + name;
        return commands.join(',');
    }
    QMap<QString, QString> marks() const
    {
        QMap<QString, QString> found;
        for (const QString& name : QDir(path("marks")).entryList(QDir::Files))
            found[name] = read_text(path("marks/" + name)).trimmed();
        return found;
    }

    // The tunnel ports the product was started with, one per start.
    QStringList product_ports() const
    {
        QStringList ports;
        for (const QString& name : QDir(product_path()).entryList({"args.*"}, QDir::Files))
            ports << name.mid(5);
        return ports;
    }
    QString record(const QString& what, const QString& port) const
    {
        return read_text(product_path() + '/' + what + '.' + port).trimmed();
    }
    QStringList product_args(const QString& port) const { return read_lines(product_path() + "/args." + port); }
    bool wait_for_product(int msecs = 40000) const
    {
        QDeadlineTimer deadline(msecs);
        while (product_ports().isEmpty() && !deadline.hasExpired())
            QTest::qWait(100);
        return !product_ports().isEmpty();
    }

private:
    QTemporaryDir _dir{QDir::tempPath() + "/rdc-e2e-XXXXXX"};
};

struct hop_t
{
    QString host;
    QString marks; // names of the marks its commands leave, comma separated
};
Q_DECLARE_METATYPE(hop_t)

// The profile "e2e" in the settings of the installed client run with `files`:
// the hops, every host reached with the hosts' ssh options, the product's path,
// and the product's other keys as given.
static void write_profile(const session_files_t& files, const session_hosts_t& hosts, const QList<hop_t>& hops,
                          const hop_t& final_host, const QMap<QString, QString>& product)
{
    QSettings settings(files.path("config/meridane.com/RemoteClient.ini"), QSettings::IniFormat);
    settings.beginGroup("profiles/e2e");
    settings.beginWriteArray("host_path", int(hops.size()));
    for (int i = 0; i < hops.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue("host_name", hops[i].host);
        settings.setValue("auth_type", 2);
        settings.setValue("auth_value", hosts.options());
        settings.setValue("commands", files.marking(hops[i].marks));
    }
    settings.endArray();
    settings.setValue("product_tab", 0);
    settings.setValue("remote_host", final_host.host);
    settings.setValue("remote_auth_type", 2);
    settings.setValue("remote_auth_value", hosts.options());
    settings.setValue("remote_commands", files.marking(final_host.marks));
    settings.setValue("hxd_path", files.product_path());
    settings.setValue("hxd_batch_name", "0");
    for (auto key = product.begin(); key != product.end(); ++key)
        settings.setValue(key.key(), key.value());
    settings.endGroup();
}

// ---- the client in its window ----------------------------------------------

// The controller built here, on the shipped forms and the built programs, its
// window shown on our screen beside where the viewer opens.
class window_client_t
{
public:
    window_client_t()
    {
        qputenv("XDG_CONFIG_HOME", _config.path().toLocal8Bit());
        qputenv("XDG_CACHE_HOME", _config.filePath("cache").toLocal8Bit());
        install_message_boxes();
        UI_PATH = SOURCE_DIR + "/ui/";
        EXECUTABLE_PATH = BIN_DIR;
        prefer_programs_beside(BIN_DIR);
        client.reset(new remote_client_t);
        if (client->_initialized) {
            client->_main_window->move(340, 0);
            client->_main_window->show();
        }
    }
    ~window_client_t()
    {
        if (client && client->_main_window)
            client->_main_window->hide();
        client.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString status() const { return client->_status_label->text(); }
    QString button() const { return client->_launch_button->text(); }

    std::unique_ptr<remote_client_t> client;

private:
    QTemporaryDir _config;
};

static void type_into(QWidget* widget, const QString& text)
{
    widget->setFocus();
    QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(widget, Qt::Key_Delete);
    QTest::keyClicks(widget, text);
}

// Chooses the last entry, "Other SSH Options", from the keyboard.
static void choose_other_options(QComboBox* box)
{
    box->setFocus();
    QTest::keyClick(box, Qt::Key_End);
}

// Editing a table cell: its editor opens, takes the text and Return.
static bool type_into_cell(QTableWidget* table, int row, int column, const QString& text)
{
    table->setCurrentCell(row, column);
    table->edit(table->model()->index(row, column));
    QLineEdit* editor = nullptr;
    for (QLineEdit* candidate : table->viewport()->findChildren<QLineEdit*>())
        if (candidate->isVisible())
            editor = candidate;
    if (!editor)
        return false;
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // The view takes the text in once it is back in the event loop.
    QCoreApplication::processEvents();
    return table->item(row, column) && table->item(row, column)->text() == text;
}

// Fills the window as a user would: the hops in the table, the final host, the
// product's path; every host reached with the hosts' ssh options.
static bool fill_window(remote_client_t* c, const session_hosts_t& hosts, const session_files_t& files,
                        const QList<hop_t>& hops, const hop_t& final_host)
{
    for (int row = 0; row < hops.size(); ++row) {
        if (!type_into_cell(c->_host_table, row, 0, hops[row].host))
            return false;
        choose_other_options(qobject_cast<QComboBox*>(c->_host_table->cellWidget(row, 1)));
        if (!type_into_cell(c->_host_table, row, 2, hosts.options()))
            return false;
        if (!hops[row].marks.isEmpty() && !type_into_cell(c->_host_table, row, 3, files.marking(hops[row].marks)))
            return false;
    }
    type_into(c->_remote_host, final_host.host);
    choose_other_options(c->_remote_key_combobox);
    type_into(c->_remote_value, hosts.options());
    type_into(c->_remote_commands, files.marking(final_host.marks));
    type_into(c->_hx_path, files.product_path());
    return c->_remote_key_combobox->currentIndex() == 2 && c->_hx_path->text() == files.product_path();
}

// What a launch from the window showed: the window right after the button,
// then the product and its desktop, and what the client printed meanwhile.
// (Printed output is caught only here, so that a failing check can still report.)
struct launch_t
{
    QString status;
    QString button;
    bool product = false;
    bool desktop = false;
    QString port;
    QStringList listeners; // where the session's port was listened on here before the product came
    QString output;
};

// Where TCP ports of the tunnel range are listened on here ("ADDRESS:PORT").
static QSet<QString> tunnel_listeners()
{
    QSet<QString> found;
    const QString out = run(tool("ss"), {"-H", "-l", "-t", "-n", "( sport >= :5501 and sport <= :6000 )"});
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts))
        found << line.simplified().section(' ', 3, 3);
    return found;
}

// Where a host listens on TCP port `port` ("ADDRESS:PORT").
static QStringList host_listeners(const QString& ns, const QString& port)
{
    QStringList found;
    const QString out = run(tool("ip"), {"netns", "exec", ns, tool("ss"), "-H", "-l", "-t", "-n", "sport = :" + port});
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts))
        found << line.simplified().section(' ', 3, 3);
    found.sort();
    return found;
}

// The sockets a session's tunnel has on the hosts (every host of ours sees
// the same /tmp), and the hops' shared connections' sockets in the home
// directory the hosts give the user.
static QStringList hop_sockets()
{
    QStringList found;
    for (const QString& name : QDir("/tmp").entryList({".rdc-*"}, QDir::System | QDir::Hidden))
        found << "/tmp/" + name;
    // The hosts give the user the home directory of its account, not the one
    // this test runs with.
    const passwd* account = getpwuid(getuid());
    const QString home = QString::fromLocal8Bit(account ? account->pw_dir : "/nonexistent");
    for (const QString& name : QDir(home).entryList({".rdc-*"}, QDir::System | QDir::Hidden))
        found << home + '/' + name;
    return found;
}

// Whether `user` can connect to the Unix socket `path` (nc's exit status).
static bool user_reaches_socket(const QString& user, const QString& path)
{
    int status = -1;
    run(tool("runuser"), {"-u", user, "--", tool("nc"), "-U", "-z", path}, &status);
    return status == 0;
}

static launch_t launch_from_window(window_client_t& window, const session_files_t& files, const QString& screenshot)
{
    launch_t launch;
    stdout_capture_t capture;
    QTest::mouseClick(window.client->_launch_button, Qt::LeftButton);
    launch.status = window.status();
    launch.button = window.button();
    // The viewer waits for the product's connection for a few seconds.
    QSet<QString> listeners;
    for (int i = 0; i < 10 && files.product_ports().isEmpty(); ++i) {
        listeners += tunnel_listeners();
        QTest::qWait(100);
    }
    launch.product = files.wait_for_product();
    launch.desktop = launch.product && wait_for_desktop(screenshot);
    launch.port = files.product_ports().value(0);
    for (const QString& listener : std::as_const(listeners))
        if (listener.endsWith(':' + launch.port))
            launch.listeners << listener;
    launch.output = capture.finish();
    return launch;
}

// ---- questions from the hosts ---------------------------------------------

// The password of the fixture's password-only user on every host.
static const QString TEST_PASSWORD = QStringLiteral("c0rrect horse");

// Answers whatever the client asks while it lives, as a user would: a host's
// question for a secret with `secret` (Cancel when it is null), a host key
// question with `host_key` (Yes or No), any other box with its default button.
// Keeps what each showed; the first question is kept in a screenshot too.
class question_driver_t
{
public:
    question_driver_t(const QString& secret, QMessageBox::StandardButton host_key, const QString& screenshot)
        : _secret(secret), _host_key(host_key), _screenshot(screenshot)
    {
        QObject::connect(&_timer, &QTimer::timeout, [this] { poll(); });
        _timer.start(20);
    }

    struct shown_t
    {
        QString title;
        QString text;
        bool masked = false; // what is typed shows as dots
    };
    QList<shown_t> questions;
    QList<shown_t> boxes;

private:
    // A moment after it appears, once it is drawn, the first question goes on the screenshot.
    bool drawn()
    {
        if (++_polls < 15)
            return false;
        _polls = 0;
        if (!_screenshot.isEmpty()) {
            QDir().mkpath(ARTIFACT_DIR);
            grab_screen().save(ARTIFACT_DIR + '/' + _screenshot + ".png");
            _screenshot.clear();
        }
        return true;
    }

    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (auto* dialog = qobject_cast<QInputDialog*>(modal)) {
            if (!drawn())
                return;
            questions.append({dialog->windowTitle(), dialog->labelText(), dialog->textEchoMode() == QLineEdit::Password});
            if (_secret.isNull()) {
                dialog->reject();
            } else {
                QTest::keyClicks(dialog->findChild<QLineEdit*>(), _secret);
                dialog->accept();
            }
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            const bool question = box->objectName() == "hop_question_box";
            if (question && !drawn())
                return;
            (question ? questions : boxes).append({box->windowTitle(), box->text(), false});
            QAbstractButton* button = question ? box->button(_host_key) : box->defaultButton();
            if (!button)
                button = box->escapeButton() ? box->escapeButton() : box->buttons().value(0);
            if (button)
                button->click();
        }
    }

    QString _secret;
    QMessageBox::StandardButton _host_key;
    QString _screenshot;
    int _polls = 0;
    QTimer _timer;
};

// Changes what the hosts' known hosts say about one host for as long as it
// lives: `forget` takes its key out, else another key stands in for its own.
class known_hosts_change_t
{
public:
    known_hosts_change_t(const session_hosts_t& hosts, const QString& host, bool forget)
        : _file(hosts.dir() + "/known_hosts"), _saved(read_text(_file))
    {
        QStringList lines;
        for (const QString& line : read_lines(_file)) {
            if (!line.startsWith(host + ' ')) {
                lines << line;
            } else if (!forget) {
                const QString other = _dir.filePath("other_key");
                run(tool("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-f", other});
                lines << host + ' ' + read_text(other + ".pub").section(' ', 0, 1);
            }
        }
        write_file(_file, (lines.join('\n') + '\n').toLocal8Bit());
    }
    ~known_hosts_change_t() { write_file(_file, _saved.toLocal8Bit()); }

private:
    QTemporaryDir _dir;
    QString _file;
    QString _saved;
};

// What every plain text view of the client shows (the session output window,
// opened for it).
static QString all_plain_text(remote_client_t* client)
{
    // As the user opens it: Session > Session Output.
    if (auto* action = client->_main_window->findChild<QAction*>("actionSession_Output"))
        action->trigger();
    QCoreApplication::processEvents();
    QString text;
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* view = qobject_cast<QPlainTextEdit*>(widget))
            text += view->toPlainText();
    return text;
}

// Runs a program (its command line in the arguments) on a pseudo-terminal of
// its own, shows what it prints, and types $RDC_ANSWER (keys as typed) whenever a
// question waits for an answer; ends with the program's exit code.
static const char TYPE_ON_TERMINAL[] = R"(
import os, pty, select, sys
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], sys.argv[1:])
seen = b""
while True:
    ready, _, _ = select.select([fd], [], [], 60)
    if not ready:
        break
    try:
        data = os.read(fd, 4096)
    except OSError:
        break
    if not data:
        break
    sys.stdout.buffer.write(data)
    sys.stdout.flush()
    seen = (seen + data)[-200:]
    if seen.endswith(b"password: ") or seen.endswith(b"(yes/no/[fingerprint])? "):
        os.write(fd, os.environ["RDC_ANSWER"].encode())
        seen = b""
_, status = os.waitpid(pid, 0)
import termios
echo = termios.tcgetattr(fd)[3] & termios.ECHO
sys.stdout.write("\nterminal echo: %s\n" % ("on" if echo else "off"))
sys.exit(os.waitstatus_to_exitcode(status))
)";

// The fingerprint ssh shows for a host's key, "SHA256:...".
static QString fingerprint_of(const session_hosts_t& hosts, const QString& host)
{
    return run(tool("ssh-keygen"), {"-l", "-f", hosts.dir() + '/' + host + ".host_key.pub"}).section(' ', 1, 1);
}

// Files of a session that the fixture's password user runs the product from.
static bool open_to_password_user(const session_files_t& files)
{
    return ::chmod(files.path("").toLocal8Bit().constData(), 0755) == 0 &&
           ::chmod(files.product_path().toLocal8Bit().constData(), 0777) == 0;
}

// ---- the tests -------------------------------------------------------------

#define REQUIRE_SESSION_PARTS()                                                                              \
    do {                                                                                                      \
        if (!_parts_problem.isEmpty())                                                                        \
            QSKIP(qPrintable(_parts_problem));                                                                \
        if (!_hosts_problem.isEmpty()) {                                                                      \
            if (_hosts_skip)                                                                                  \
                QSKIP(qPrintable(_hosts_problem));                                                            \
            QFAIL(qPrintable(_hosts_problem));                                                                \
        }                                                                                                     \
    } while (false)

class tst_end_to_end : public QObject
{
    Q_OBJECT

private:
    session_hosts_t _hosts;
    QString _hosts_problem;
    bool _hosts_skip = false;
    QString _parts_problem;
    QTemporaryDir _install;

    bool install_client()
    {
        if (QFile::exists(_install.filePath("bin/remote_display_client")))
            return true;
        int status = -1;
        run(QStringLiteral(RDC_CMAKE_COMMAND), {"--install", RDC_BUILD_DIR, "--prefix", _install.path()}, &status);
        return status == 0;
    }

    // The installed client runs the profile "e2e" of `files` without a window.
    void start_installed_client(QProcess& client, const session_files_t& files)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("QT_QPA_PLATFORM");
        environment.insert("DISPLAY", x_display);
        environment.insert("XDG_CONFIG_HOME", files.path("config"));
        client.setProcessEnvironment(environment);
        client.setProcessChannelMode(QProcess::MergedChannels);
        end_with_test(client);
        client.start(_install.filePath("bin/remote_display_client"), {"-no_gui", "e2e"});
    }

    // Waits until nothing of the session is left on any host or here.
    QStringList wait_for_leftovers(const session_hosts_t& hosts, const session_files_t& files, int msecs = 20000)
    {
        QDeadlineTimer deadline(msecs);
        QStringList found = hosts.leftovers({files.path("")});
        while (!found.isEmpty() && !deadline.hasExpired()) {
            QTest::qWait(200);
            found = hosts.leftovers({files.path("")});
        }
        return found;
    }

private slots:
    void initTestCase()
    {
        if (x_display.isEmpty())
            _parts_problem = x_problem;
        for (const char* name : {"Xvnc", "vncconfig", "xsetroot", "vncviewer"})
            if (_parts_problem.isEmpty() && tool(QLatin1String(name)).isEmpty())
                _parts_problem = QStringLiteral("%1 is not installed").arg(QLatin1String(name));
        if (!_parts_problem.isEmpty())
            return;
        qputenv("RDC_TEST_PASSWORD", TEST_PASSWORD.toLocal8Bit());
        qputenv("RDC_TEST_NO_SOCKET_FORWARDING", "delta");
        _hosts_problem = _hosts.set_up({"alpha", "beta", "gamma", "delta"}, &_hosts_skip);
        qunsetenv("RDC_TEST_PASSWORD");
        qunsetenv("RDC_TEST_NO_SOCKET_FORWARDING");
    }

    void cleanupTestCase() { _hosts.tear_down(); }

    void installed_client_no_window_data()
    {
        QTest::addColumn<QList<hop_t>>("hops");
        QTest::addColumn<hop_t>("final_host");
        QTest::addColumn<QString>("product_args");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("target_args");
        QTest::addColumn<QString>("batch_options"); // empty: no batch system
        QTest::addColumn<QStringList>("expected_args");

        QTest::newRow("one hop, two commands, target")
            << QList<hop_t>{} << hop_t{"alpha", "alpha-1,alpha-2"} << "-verbose"
            << "/opt/app/prog" << "-n 1" << QString()
            << QStringList{"-verbose", "-desktop", "P", "/opt/app/prog", "-a", "-n", "1"};
        QTest::newRow("two hops, commands on both, batch system")
            << QList<hop_t>{{"alpha", "alpha-1"}} << hop_t{"beta", "beta-1,beta-2"} << QString() << QString()
            << QString() << "-N 2 --comment=\"two words\" --x='$HOME' <in >out"
            << QStringList{"-desktop", "P", "-bq_subcmd", "sbatch", "-bq_script", "job.sh", "-bq_subqual",
                           "^45%N^32%2^32%^45%^45%comment=^34%two^32%words^34%^32%^45%^45%x=^39%^36%HOME^39%^32%"
                           "^60%in^32%^62%out"};
        QTest::newRow("three hops, commands on the last two")
            << QList<hop_t>{{"alpha", ""}, {"beta", "beta-1,beta-2"}} << hop_t{"gamma", "gamma-1"} << QString()
            << "/opt/app/prog" << "-x" << QString()
            << QStringList{"-desktop", "P", "/opt/app/prog", "-a", "-x"};
    }

    // The installed client runs a stored profile without a window; the product
    // comes up on the last host and its desktop on our screen. The user quits the
    // product, the session ends, and so does the client, with 0.
    void installed_client_no_window()
    {
        QFETCH(QList<hop_t>, hops);
        QFETCH(hop_t, final_host);
        QFETCH(QString, product_args);
        QFETCH(QString, target);
        QFETCH(QString, target_args);
        QFETCH(QString, batch_options);
        QFETCH(QStringList, expected_args);
        REQUIRE_SESSION_PARTS();

        QVERIFY(install_client());
        session_files_t files;
        QCOMPARE(files.set_up(), QString());

        write_profile(files, _hosts, hops, final_host, {{"hxd_args", product_args},
                                                        {"hxd_exe", target},
                                                        {"hxd_exe_args", target_args},
                                                        {"hxd_batch_name", batch_options.isEmpty() ? "0" : "Slurm"},
                                                        {"hxd_batch_cmd", "sbatch"},
                                                        {"hxd_batch_script", "job.sh"},
                                                        {"hxd_batch_options", batch_options}});

        QProcess client;
        start_installed_client(client, files);
        QVERIFY(client.waitForStarted());
        auto output = [&client] { return QString::fromLocal8Bit(client.readAll()); };

        QVERIFY2(files.wait_for_product(), qPrintable(output()));
        const QString port = files.product_ports().value(0);
        QVERIFY2(wait_for_desktop(QString("no_window_%1").arg(QTest::currentDataTag()).replace(' ', '_')),
                 qPrintable(output()));

        // Where everything ran, and what the product was given.
        QCOMPARE(files.record("host", port), _hosts.namespace_of(final_host.host));
        expected_args.replaceInStrings(QRegularExpression("^P$"), port);
        QCOMPARE(files.product_args(port), expected_args);
        QCOMPARE(files.record("batch", port), batch_options);
        QMap<QString, QString> expected_marks;
        for (const hop_t& hop : hops + QList<hop_t>{final_host})
            for (const QString& mark : hop.marks.split(',', Qt::SkipEmptyParts))
                expected_marks[mark] = _hosts.namespace_of(hop.host);
        QCOMPARE(files.marks(), expected_marks);
        QCOMPARE(files.product_ports().size(), 1);

        QVERIFY(write_file(files.path("product/quit"), ""));
        QVERIFY2(client.waitForFinished(30000), qPrintable(output()));
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), 0);
        const QStringList left = wait_for_leftovers(_hosts, files);
        QVERIFY2(left.isEmpty(), qPrintable(left.join('\n')));
        QCOMPARE(files.record("ended", port), QString("quit"));
    }

    // From the window, as a user: fill it in, launch, see the desktop, end it.
    void window_launch_and_end()
    {
        REQUIRE_SESSION_PARTS();
        session_files_t files;
        QCOMPARE(files.set_up(), QString());
        window_client_t window;
        remote_client_t* c = window.client.get();
        QVERIFY(c->_initialized);
        QVERIFY(fill_window(c, _hosts, files, {{"alpha", "alpha-1,alpha-2"}}, {"beta", "beta-1"}));

        message_box_driver_t boxes;
        const launch_t launch = launch_from_window(window, files, "window_session");
        QCOMPARE(launch.status, QString("Profile <b>beta/Halvex</b> debug session is running... "));
        QCOMPARE(launch.button, QString("End Debug Session"));
        QVERIFY2(launch.product, qPrintable(launch.output));
        QVERIFY2(launch.desktop, qPrintable(launch.output));
        const QString port = launch.port;
        // Nothing of the tunnel listens on a TCP port here or on the first
        // hop; the last host alone has the port, for the product.
        QCOMPARE(launch.listeners, QStringList());
        QCOMPARE(host_listeners(_hosts.namespace_of("alpha"), port), QStringList());
        QCOMPARE(host_listeners(_hosts.namespace_of("beta"), port),
                 (QStringList{"127.0.0.1:" + port, "[::1]:" + port}));
        // The first hop's end of the tunnel: a socket that only the user may
        // reach; another user of that host cannot.
        const QStringList sockets = hop_sockets().filter(QRegularExpression("^/tmp/"));
        QCOMPARE(sockets.size(), 1);
        QCOMPARE(int(QFileInfo(sockets[0]).permissions() & 0x0077), 0);
        QVERIFY(!_hosts.password_user().isEmpty());
        QVERIFY(!user_reaches_socket(_hosts.password_user(), sockets[0]));
        QCOMPARE(files.record("host", port), _hosts.namespace_of("beta"));
        QCOMPARE(files.marks(), (QMap<QString, QString>{{"alpha-1", _hosts.namespace_of("alpha")},
                                                        {"alpha-2", _hosts.namespace_of("alpha")},
                                                        {"beta-1", _hosts.namespace_of("beta")}}));
        QCOMPARE(window.status(), QString("Profile <b>beta/Halvex</b> debug session is running... "));

        QTest::mouseClick(c->_launch_button, Qt::LeftButton);
        QCOMPARE(window.status(), QString("No session running"));
        QCOMPARE(window.button(), QString("Launch Debug Session"));
        const QStringList left = wait_for_leftovers(_hosts, files);
        QVERIFY2(left.isEmpty(), qPrintable(left.join('\n')));
        // Nothing of the tunnel is left on the hosts or here.
        QTRY_COMPARE_WITH_TIMEOUT(hop_sockets(), QStringList(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(QDir(control_sockets).entryList(QDir::System | QDir::Files), QStringList(), 30000);
        // Its connection went, or (on a terminal) it was hung up first.
        QVERIFY2(QStringList({"connection closed", "hung up"}).contains(files.record("ended", port)),
                 qPrintable(files.record("ended", port)));
        QCOMPARE(count_pixels(grab_screen(), DESKTOP_COLOUR), 0);
        QCOMPARE(boxes.boxes.size(), 0);
    }

    // The first hop stops answering during the session: the keepalives notice
    // it within a bounded time, the session ends and a box says why.
    void link_lost_during_the_session()
    {
        REQUIRE_SESSION_PARTS();
        session_files_t files;
        QCOMPARE(files.set_up(), QString());
        window_client_t window;
        remote_client_t* c = window.client.get();
        QVERIFY(fill_window(c, _hosts, files, {{"alpha", ""}}, {"beta", ""}));

        // Keepalives every 2 s, given up after 3 unanswered: the lost link is
        // noticed within seconds instead of the half minute users get.
        qputenv(RDC_ALIVE_INTERVAL_VARIABLE, "2");
        qputenv(RDC_ALIVE_COUNT_VARIABLE, "3");
        const auto keepalives = qScopeGuard([] {
            qunsetenv(RDC_ALIVE_INTERVAL_VARIABLE);
            qunsetenv(RDC_ALIVE_COUNT_VARIABLE);
        });
        message_box_driver_t boxes;
        const launch_t launch = launch_from_window(window, files, "link_lost");
        QVERIFY2(launch.desktop, qPrintable(launch.output));
        _hosts.freeze_connections("alpha", true);
        QElapsedTimer lost;
        lost.start();
        const bool ended = QTest::qWaitFor([&] { return window.status() == "No session running"; }, 60000);
        _hosts.freeze_connections("alpha", false);
        QVERIFY(ended);
        auto* output_view = c->_main_window->findChild<QPlainTextEdit*>("session_output_textEdit");
        const QString printed = output_view ? output_view->toPlainText() : QString();
        QVERIFY2(lost.elapsed() < 45000, qPrintable(QString::number(lost.elapsed()) + "\n" + printed));
        QTRY_VERIFY2(boxes.boxes.size() == 1, qPrintable(printed));
        QCOMPARE(boxes.boxes[0].title, QString("Connection Lost"));
        // The first link is the port test's shared connection: that it ended is what is known.
        QCOMPARE(boxes.boxes[0].text, QString("The connection to hop 1 (alpha) was lost. The session has ended.\n"
                                              "Check the network to alpha, then launch again.\n\n(exit code 255)"));
        QCOMPARE(boxes.boxes[0].buttons, (QStringList{"Help", "Launch Again", "OK"}));
        // With the first host out of reach nothing can be ended there: the
        // hop's own shared connection to the next host ends by itself, once
        // it has waited its time for a client.
        const QStringList left = wait_for_leftovers(_hosts, files, 60000);
        QVERIFY2(left.isEmpty(), qPrintable(left.join('\n')));
    }

    // The user closes the viewer's window: the session ends with it.
    void closing_the_viewer_ends_the_session()
    {
        REQUIRE_SESSION_PARTS();
        session_files_t files;
        QCOMPARE(files.set_up(), QString());
        window_client_t window;
        remote_client_t* c = window.client.get();
        QVERIFY(fill_window(c, _hosts, files, {}, {"alpha", ""}));

        const launch_t launch = launch_from_window(window, files, "viewer_closed_before");
        QVERIFY2(launch.desktop, qPrintable(launch.output));
        const QString port = launch.port;

        // The viewer now and then lets close requests go by without a word (seen
        // here on a busy machine, on a screen without a window manager: it sits
        // idle in its event loop, having handled none): like a user, click again
        // when its window is still there a moment later, and then have it
        // closed by force, as window managers offer for a window that does not
        // close. Either way the viewer is gone, and the session must end.
        bool ended = false;
        for (int click = 0; click < 3 && !ended; ++click) {
            QVERIFY(click == 0 || find_viewer_window("Halvex " + port));
            QVERIFY(click < 2 ? close_window("Halvex " + port) : close_window("Halvex " + port, true));
            // The viewer may take its time on a busy machine.
            ended = QTest::qWaitFor([&] { return window.status() == "No session running"; }, 15000);
        }
        QVERIFY2(ended, qPrintable(_hosts.leftovers({files.path("")}).join('\n')));
        QCOMPARE(window.button(), QString("Launch Debug Session"));
        const QStringList left = wait_for_leftovers(_hosts, files);
        QVERIFY2(left.isEmpty(), qPrintable(left.join('\n')));
        // Nothing of the tunnel is left on the hosts or here.
        QTRY_COMPARE_WITH_TIMEOUT(hop_sockets(), QStringList(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(QDir(control_sockets).entryList(QDir::System | QDir::Files), QStringList(), 30000);
        // Its connection went, or (on a terminal) it was hung up first.
        QVERIFY2(QStringList({"connection closed", "hung up"}).contains(files.record("ended", port)),
                 qPrintable(files.record("ended", port)));
        QCOMPARE(count_pixels(grab_screen(), DESKTOP_COLOUR), 0);
    }

    void product_ends_with_the_session_data()
    {
        QTest::addColumn<int>("hosts"); // in the chain, the last one included
        QTest::addColumn<QString>("ending");

        QTest::newRow("1 host, End") << 1 << "End";
        QTest::newRow("2 hosts, End") << 2 << "End";
        QTest::newRow("3 hosts, End") << 3 << "End";
        QTest::newRow("2 hosts, viewer closed") << 2 << "viewer closed";
        QTest::newRow("1 host, client killed") << 1 << "SIGKILL";
        QTest::newRow("2 hosts, client killed") << 2 << "SIGKILL";
        QTest::newRow("3 hosts, client killed") << 3 << "SIGKILL";
        QTest::newRow("3 hosts, client terminated") << 3 << "SIGTERM";
    }

    // A product that runs on when its display connection goes still ends with
    // the session, however the session ends, and nothing of the session is left
    // anywhere, even when the client itself is killed.
    void product_ends_with_the_session()
    {
        QFETCH(int, hosts);
        QFETCH(QString, ending);
        REQUIRE_SESSION_PARTS();
        session_files_t files;
        QCOMPARE(files.set_up(), QString());
        QVERIFY(write_file(files.path("product/ignore_connection"), ""));
        QVERIFY(write_file(files.path("product/stubborn_child"), ""));
        QList<hop_t> hops;
        for (const QString& host : QStringList{"alpha", "beta", "gamma"}.mid(0, hosts - 1))
            hops << hop_t{host, ""};
        const hop_t final_host{QStringList{"alpha", "beta", "gamma"}.value(hosts - 1), ""};
        const QString screenshot = QString("product_ends_%1").arg(QTest::currentDataTag()).replace(' ', '_');

        QString port;
        if (ending.startsWith("SIG")) {
            QVERIFY(install_client());
            write_profile(files, _hosts, hops, final_host, {});
            QProcess client;
            start_installed_client(client, files);
            QVERIFY(client.waitForStarted());
            QVERIFY2(files.wait_for_product(), qPrintable(client.readAll()));
            port = files.product_ports().value(0);
            QVERIFY2(wait_for_desktop(screenshot), qPrintable(client.readAll()));
            ::kill(pid_t(client.processId()), ending == "SIGKILL" ? SIGKILL : SIGTERM);
            QVERIFY(client.waitForFinished(10000));
        } else {
            std::unique_ptr<window_client_t> window(new window_client_t);
            remote_client_t* c = window->client.get();
            QVERIFY(fill_window(c, _hosts, files, hops, final_host));
            const launch_t launch = launch_from_window(*window, files, screenshot);
            QVERIFY2(launch.desktop, qPrintable(launch.output));
            port = launch.port;
            if (ending == "End") {
                QTest::mouseClick(c->_launch_button, Qt::LeftButton);
            } else {
                // As in closing_the_viewer_ends_the_session: click again when the
                // viewer let the first request go by.
                bool ended = false;
                for (int click = 0; click < 3 && !ended; ++click) {
                    QVERIFY(close_window("Halvex " + port));
                    ended = QTest::qWaitFor([&] { return window->status() == "No session running"; }, 10000);
                }
            }
            QCOMPARE(window->status(), QString("No session running"));
        }

        const QStringList left = wait_for_leftovers(_hosts, files);
        QVERIFY2(left.isEmpty(), qPrintable(left.join('\n')));
        QTRY_COMPARE_WITH_TIMEOUT(QDir(control_sockets).entryList(QDir::System | QDir::Files), QStringList(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(hop_sockets(), QStringList(), 30000);
        QVERIFY2(QStringList({"hung up", "terminated"}).contains(files.record("ended", port)),
                 qPrintable(files.record("ended", port)));
    }

    // A hop whose sshd forwards no sockets gets TCP port P for its part of
    // the tunnel; the session comes up and its output says so.
    void hop_without_socket_forwarding()
    {
        REQUIRE_SESSION_PARTS();
        QVERIFY(install_client());
        session_files_t files;
        QCOMPARE(files.set_up(), QString());
        write_profile(files, _hosts, {{"alpha", ""}, {"delta", ""}}, {"gamma", ""}, {});
        QProcess client;
        start_installed_client(client, files);
        QVERIFY(client.waitForStarted());
        QString output;
        QVERIFY2(files.wait_for_product(), qPrintable(output += client.readAll()));
        const QString port = files.product_ports().value(0);
        QVERIFY2(wait_for_desktop("no_socket_forwarding"), qPrintable(output += client.readAll()));
        QCOMPARE(host_listeners(_hosts.namespace_of("alpha"), port), QStringList());
        QCOMPARE(host_listeners(_hosts.namespace_of("delta"), port).size(), 2);
        QCOMPARE(host_listeners(_hosts.namespace_of("gamma"), port).size(), 2);

        QVERIFY(write_file(files.path("product/quit"), ""));
        QVERIFY2(client.waitForFinished(30000), qPrintable(output += client.readAll()));
        output += client.readAll();
        QCOMPARE(client.exitCode(), 0);
        QVERIFY2(output.contains("Note: hop 2 (delta) does not forward private sockets, so the tunnel listens on its "
                                 "TCP port " + port + ", which other users of that host can reach while the session "
                                 "runs.\n"),
                 qPrintable(output));
        const QStringList left = wait_for_leftovers(_hosts, files);
        QVERIFY2(left.isEmpty(), qPrintable(left.join('\n')));
        QTRY_COMPARE_WITH_TIMEOUT(hop_sockets(), QStringList(), 30000);
    }

    // Hosts reached through a plain "ProxyCommand nc ..." (no setsid), a common
    // set-up: the proxy is hung up with the terminal it was started from. The
    // port test's shared connections must survive the end of its terminal, so
    // that each host logs in once per launch and the session asks nothing again.
    void hosts_behind_a_plain_proxy_log_in_once()
    {
        REQUIRE_SESSION_PARTS();
        QVERIFY(install_client());
        session_files_t files;
        QCOMPARE(files.set_up(), QString());
        QString config = read_text(_hosts.config());
        const QRegularExpression detached("ProxyCommand \\S*/setsid ");
        QVERIFY(config.contains(detached));
        config.replace(detached, "ProxyCommand ");
        const QString plain_config = files.path("plain_proxy_ssh_config");
        QVERIFY(write_file(plain_config, config.toUtf8()));
        write_profile(files, _hosts, {{"alpha", ""}, {"beta", ""}}, {"gamma", ""}, {});
        {
            QSettings settings(files.path("config/meridane.com/RemoteClient.ini"), QSettings::IniFormat);
            settings.beginGroup("profiles/e2e");
            for (int i = 0; i < 2; ++i)
                settings.setValue(QString("host_path/%1/auth_value").arg(i + 1), "-F " + plain_config);
            settings.setValue("remote_auth_value", "-F " + plain_config);
        }
        auto accepted = [this](const QString& host) {
            return read_text(_hosts.dir() + '/' + host + ".sshd.log").count("Accepted ");
        };
        const QList<int> before{accepted("alpha"), accepted("beta"), accepted("gamma")};

        QProcess client;
        start_installed_client(client, files);
        QVERIFY(client.waitForStarted());
        QString output;
        QVERIFY2(files.wait_for_product(), qPrintable(output += client.readAll()));
        QVERIFY2(wait_for_desktop("plain_proxy"), qPrintable(output += client.readAll()));
        QCOMPARE((QList<int>{accepted("alpha"), accepted("beta"), accepted("gamma")}),
                 (QList<int>{before[0] + 1, before[1] + 1, before[2] + 1}));

        QVERIFY(write_file(files.path("product/quit"), ""));
        QVERIFY2(client.waitForFinished(60000), qPrintable(output += client.readAll()));
        output += client.readAll();
        QCOMPARE(client.exitCode(), 0);
        QVERIFY2(!output.contains("Asked again"), qPrintable(output));
        const QStringList left = wait_for_leftovers(_hosts, files);
        QVERIFY2(left.isEmpty(), qPrintable(left.join('\n')));
        QTRY_COMPARE_WITH_TIMEOUT(hop_sockets(), QStringList(), 30000);
    }

    void product_asks_like_a_host_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("once its desktop is up") << QString();
        QTest::newRow("before its desktop connects") << "early";
    }

    // Once every link has logged in, what the product prints is its own output:
    // a line that looks like a host's password question is not asked, nothing
    // is typed into the product, and no answer is anywhere.
    void product_asks_like_a_host()
    {
        QFETCH(QString, when);
        REQUIRE_SESSION_PARTS();
        session_files_t files;
        QCOMPARE(files.set_up(), QString());
        QVERIFY(write_file(files.path("product/ask_password"), when.toLocal8Bit()));
        window_client_t window;
        remote_client_t* c = window.client.get();
        QVERIFY(fill_window(c, _hosts, files, {{"alpha", ""}, {"beta", ""}}, {"gamma", ""}));

        question_driver_t driver(TEST_PASSWORD, QMessageBox::No, QString());
        const launch_t launch = launch_from_window(window, files, "product_asks");
        QVERIFY2(launch.desktop, qPrintable(launch.output));
        const QString told = files.path("product/told." + launch.port);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(told), 15000);
        QCOMPARE(driver.questions.size(), 0);
        QCOMPARE(read_text(told), QString());
        QVERIFY2(all_plain_text(c).contains("relv@alpha's password: "), qPrintable(all_plain_text(c)));

        QTest::mouseClick(c->_launch_button, Qt::LeftButton);
        QCOMPARE(window.status(), QString("No session running"));
        QCOMPARE(driver.boxes.size(), 0);
        const QStringList left = wait_for_leftovers(_hosts, files);
        QVERIFY2(left.isEmpty(), qPrintable(left.join('\n')));
    }

    // Ports taken on the second host are found by the port search, which goes on
    // to others; the session comes up on a free one.
    void port_taken_on_a_hop_is_skipped()
    {
        REQUIRE_SESSION_PARTS();
        session_files_t files;
        QCOMPARE(files.set_up(), QString());
        window_client_t window;
        remote_client_t* c = window.client.get();
        QVERIFY(fill_window(c, _hosts, files, {{"alpha", ""}}, {"beta", ""}));

        // Every other port: a launch meets a taken one at its first try half of
        // the time, and all 20 tries fail about once in a million.
        QSet<int> taken;
        for (int port = FIRST_TUNNEL_PORT; port < FIRST_TUNNEL_PORT + TUNNEL_PORTS; port += 2)
            taken << port;
        port_holder_t holder;
        QCOMPARE(holder.hold(_hosts.namespace_of("beta"), taken.values()), QString());

        const launch_t launch = launch_from_window(window, files, "port_taken_on_hop");
        QVERIFY2(launch.desktop, qPrintable(launch.output));
        QVERIFY2(!taken.contains(launch.port.toInt()), qPrintable(launch.port));

        const QRegularExpression refused("remote port forwarding failed for listen port (\\d+)");
        for (auto match = refused.globalMatch(launch.output); match.hasNext();)
            QVERIFY2(taken.contains(match.next().captured(1).toInt()), qPrintable(launch.output));

        QTest::mouseClick(c->_launch_button, Qt::LeftButton);
        QCOMPARE(window.status(), QString("No session running"));
        const QStringList left = wait_for_leftovers(_hosts, files);
        QVERIFY2(left.isEmpty(), qPrintable(left.join('\n')));
        // Nor of the tests that failed.
        QTRY_COMPARE_WITH_TIMEOUT(hop_sockets(), QStringList(), 30000);
    }

    void every_port_taken_on_a_hop_data()
    {
        QTest::addColumn<QString>("link_options"); // added to the second host's options
        QTest::newRow("quiet link") << QString();
        // The second link prints a warning on every connection, before anything else.
        QTest::newRow("link that warns first") << " -o UserKnownHostsFile=/dev/null -o StrictHostKeyChecking=no";
    }

    // Every tunnel port taken on the second host: 20 tries, the message, nothing runs.
    void every_port_taken_on_a_hop()
    {
        QFETCH(QString, link_options);
        REQUIRE_SESSION_PARTS();
        session_files_t files;
        QCOMPARE(files.set_up(), QString());
        window_client_t window;
        remote_client_t* c = window.client.get();
        QVERIFY(fill_window(c, _hosts, files, {{"alpha", ""}}, {"beta", ""}));
        type_into(c->_remote_value, _hosts.options() + link_options);

        QList<int> all;
        for (int port = FIRST_TUNNEL_PORT; port < FIRST_TUNNEL_PORT + TUNNEL_PORTS; ++port)
            all << port;
        port_holder_t holder;
        QCOMPARE(holder.hold(_hosts.namespace_of("beta"), all), QString());
        auto accepted = [this](const QString& host) {
            return read_text(_hosts.dir() + '/' + host + ".sshd.log").count("Accepted ");
        };
        const int alpha_before = accepted("alpha");
        const int beta_before = accepted("beta");

        stdout_capture_t capture;
        message_box_driver_t boxes;
        QTest::mouseClick(c->_launch_button, Qt::LeftButton);
        const QString output = capture.finish();
        QVERIFY2(boxes.boxes.size() == 1, qPrintable(output));
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(boxes.boxes[0].title, QString("Could not connect through tunneling"));
        const QRegularExpression refused(
            "\\ATried 20 times and could not find valid port for tunneling\nPlease check messages.\n\nThe final host "
            "\\(beta\\) refused to forward the tunnel port. ssh said: \"([^\"\n]*remote port forwarding failed for "
            "listen port (\\d+))\"\n(?:Port (\\d+), the last one tried, is in use there: other programs on that "
            "host hold the ports from 5501 to 6000 that were tried. End yours among them, or ask its administrators.|"
            "(Either every port from 5501 to 6000 is in use there, or its ssh server does not allow forwarding "
            "\\(AllowTcpForwarding\\): ask its administrators.))"
            "(?:\n\n(\\d+) of the ports tried were in use on this computer.)?\\z");
        const QRegularExpressionMatch told = refused.match(boxes.boxes[0].text);
        QVERIFY2(told.hasMatch(), qPrintable(boxes.boxes[0].text));
        // The host tells what holds the last port tried; when that port was
        // in use here (another run's session) it was not tried there at all.
        if (told.captured(4).isEmpty()) {
            QCOMPARE(told.captured(3), told.captured(2));
            QVERIFY2(output.contains("Port " + told.captured(2) + " is in use on the final host (beta).\n"),
                     qPrintable(output));
        } else {
            QVERIFY2(told.captured(5).toInt() > 0, qPrintable(boxes.boxes[0].text));
        }
        // ssh's own line, as the chain printed it.
        QVERIFY2(output.contains(told.captured(1)), qPrintable(output));
        // Ports that something else here had (another test run's session, say)
        // are not tested, and are counted.
        const int busy_here = told.captured(5).toInt();
        QVERIFY2(output.count("remote port forwarding failed for listen port ") == 20 - busy_here, qPrintable(output));
        // Each host logged in to once for all 20 tries.
        if (!link_options.isEmpty())
            QCOMPARE(output.count("Warning: Permanently added 'beta'"), 1);
        QCOMPARE(accepted("alpha") - alpha_before, 1);
        QCOMPARE(accepted("beta") - beta_before, 1);
        QCOMPARE(window.status(), QString("No session running"));
        QCOMPARE(window.button(), QString("Launch Debug Session"));
        const QStringList left = wait_for_leftovers(_hosts, files);
        QVERIFY2(left.isEmpty(), qPrintable(left.join('\n')));
        QTRY_COMPARE_WITH_TIMEOUT(hop_sockets(), QStringList(), 30000);
        QCOMPARE(files.product_ports(), QStringList());
    }

    void fields_that_break_words_data()
    {
        QTest::addColumn<QString>("field"); // where it is typed; FILE stands for a file's path
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("title");

        // The first three would run "touch FILE" if they reached the chain: here
        // (through ssh's ProxyCommand), or on the first hop (its shell, or its
        // ssh's ProxyCommand); the others would start a chain other than the
        // one typed.
        QTest::newRow("user name with an option")
            << "hop user name" << "a -oProxyCommand=touch${IFS}FILE" << "Invalid user name";
        QTest::newRow("key file with an option")
            << "final key file" << "/k -oProxyCommand=touch\\${IFS}FILE" << "Invalid key file";
        QTest::newRow("final host with a command") << "final host" << "beta$(touch${IFS}FILE)" << "Invalid host name";
        QTest::newRow("quote in a host name") << "final host" << "beta\";touch${IFS}FILE;\"" << "Invalid host name";
        QTest::newRow("product path with a blank") << "product path" << "FILE dir" << "Invalid installation path";
    }

    // Refused before anything starts: the box, no connection to any host, and
    // nothing run anywhere.
    void fields_that_break_words()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, title);
        REQUIRE_SESSION_PARTS();
        session_files_t files;
        QCOMPARE(files.set_up(), QString());
        window_client_t window;
        remote_client_t* c = window.client.get();
        QVERIFY(fill_window(c, _hosts, files, {{"alpha", ""}}, {"beta", ""}));
        const QString typed = QString(value).replace("FILE", files.path("FILE"));
        if (field == "hop user name") {
            qobject_cast<QComboBox*>(c->_host_table->cellWidget(0, 1))->setCurrentIndex(0);
            c->_host_table->item(0, 2)->setText(typed);
        } else if (field == "final key file") {
            c->_remote_key_combobox->setCurrentIndex(1);
            c->_remote_value->setText(typed);
        } else if (field == "final host") {
            c->_remote_host->setText(typed);
        } else {
            c->_hx_path->setText(typed);
        }
        auto logins = [this] {
            return read_text(_hosts.dir() + "/alpha.sshd.log").count("Accepted ") +
                   read_text(_hosts.dir() + "/beta.sshd.log").count("Accepted ");
        };
        const int logins_before = logins();

        message_box_driver_t boxes;
        stdout_capture_t capture;
        QTest::mouseClick(c->_launch_button, Qt::LeftButton);
        QTest::qWait(2000);
        const QString output = capture.finish();
        QStringList shown;
        for (const auto& box : boxes.boxes)
            shown << box.title + ": " + box.text;
        QVERIFY2(boxes.boxes.size() == 1, qPrintable(shown.join('\n')));
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(boxes.boxes[0].title, title);
        QVERIFY2(boxes.boxes[0].text.contains(typed), qPrintable(boxes.boxes[0].text));
        QCOMPARE(window.status(), QString("No session running"));
        QCOMPARE(window.button(), QString("Launch Debug Session"));
        QVERIFY2(!QFile::exists(files.path("FILE")), qPrintable(output));
        QCOMPARE(logins(), logins_before);
        QCOMPARE(files.product_ports(), QStringList());
        const QStringList left = _hosts.leftovers({files.path("")});
        QVERIFY2(left.isEmpty(), qPrintable(left.join('\n')));
    }

    void unreachable_hop_data()
    {
        QTest::addColumn<QString>("stopped");
        QTest::addColumn<QString>("message"); // what the first link says
        QTest::addColumn<QString>("box");     // how the box begins
        QTest::newRow("first hop") << "north" << "Could not connect to hop 1 (north).\n"
                                   << "Could not connect to hop 1 (north).\nssh said: \"";
        QTest::newRow("second hop") << "south" << "The ssh chain went no further than hop 1 (north).\n"
                                    << "Could not connect to the final host (south) from hop 1 (north).\nssh said: \"";
    }

    // A host of the chain is down: the launch ends by itself, the window is
    // ready again, and a box says why, naming the host.
    void unreachable_hop()
    {
        QFETCH(QString, stopped);
        QFETCH(QString, message);
        QFETCH(QString, box);
        REQUIRE_SESSION_PARTS();
        session_hosts_t hosts;
        bool skip = false;
        const QString problem = hosts.set_up({"north", "south"}, &skip);
        if (skip && !problem.isEmpty())
            QSKIP(qPrintable(problem));
        QCOMPARE(problem, QString());
        QVERIFY(hosts.stop(stopped));

        session_files_t files;
        QCOMPARE(files.set_up(), QString());
        window_client_t window;
        remote_client_t* c = window.client.get();
        QVERIFY(fill_window(c, hosts, files, {{"north", ""}}, {"south", ""}));

        message_box_driver_t boxes;
        stdout_capture_t capture;
        QTest::mouseClick(c->_launch_button, Qt::LeftButton);
        const bool ended = QTest::qWaitFor([&] { return window.status() == "No session running"; }, 30000);
        const QString output = capture.finish();
        QVERIFY2(ended, qPrintable(output));
        QCOMPARE(window.button(), QString("Launch Debug Session"));
        QVERIFY2(output.contains(message), qPrintable(output));
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].title, QString("Could not reach the remote host"));
        QVERIFY2(boxes.boxes[0].text.startsWith(box), qPrintable(boxes.boxes[0].text));
        QVERIFY2(boxes.boxes[0].text.endsWith("\n\n(exit code 255)"), qPrintable(boxes.boxes[0].text));
        const QStringList left = wait_for_leftovers(hosts, files);
        QVERIFY2(left.isEmpty(), qPrintable(left.join('\n')));
        QTRY_COMPARE_WITH_TIMEOUT(hop_sockets(), QStringList(), 30000);
        QCOMPARE(files.product_ports(), QStringList());
    }

    void failures_in_the_windows_words_data()
    {
        QTest::addColumn<QStringList>("chain"); // the hops and the final host
        QTest::addColumn<QString>("path");      // the Installation path; FILES: the session's files
        QTest::addColumn<QString>("target");    // the Program to debug
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text"); // "*" stands for what ssh or a shell says in its own words

        const QString product = "FILES/product";
        QTest::newRow("host of the first hop mistyped")
            << QStringList{"alpah", "beta"} << product << QString() << "Could not reach the remote host"
            << "Could not connect to hop 1 (alpah).\nssh said: \"ssh: Could not resolve hostname alpah: *\"\nCheck "
               "the Host and the Authentication of hop 1 (alpah), and that alpah can be reached from this computer."
               "\n\n(exit code 255)";
        QTest::newRow("host of the second hop mistyped")
            << QStringList{"alpha", "betta", "gamma"} << product << QString() << "Could not reach the remote host"
            << "Could not connect to hop 2 (betta) from hop 1 (alpha).\nssh said: \"ssh: Could not resolve hostname "
               "betta: *\"\nCheck the Host and the Authentication of hop 2 (betta), and that betta can be reached "
               "from alpha.\n\n(exit code 255)";
        QTest::newRow("final host mistyped")
            << QStringList{"alpha", "beta", "gamam"} << product << QString() << "Could not reach the remote host"
            << "Could not connect to the final host (gamam) from hop 2 (beta).\nssh said: \"ssh: Could not resolve "
               "hostname gamam: *\"\nCheck the Host and the Authentication of the final host (gamam), and that "
               "gamam can be reached from beta.\n\n(exit code 255)";
        QTest::newRow("product path missing")
            << QStringList{"alpha", "beta"} << "FILES/missing" << QString() << "Product Not Started"
            << "Halvex could not be started on the final host (beta): its Installation path "
               "\"FILES/missing/halvex\" does not lead to the program there (No such file or directory).\nThe shell "
               "there said: \"*FILES/missing/halvex: No such file or directory\"\nCorrect the Installation path on "
               "the Halvex tab.\n\n(exit code 127)";
        // The help's own example: a folder named after the product is taken for it.
        QTest::newRow("installation directory")
            << QStringList{"alpha", "beta"} << "FILES/opt/halvex" << QString() << "Product Not Started"
            << "Halvex could not be started on the final host (beta): its Installation path \"FILES/opt/halvex\" is "
               "a directory there (Is a directory), not the program.\nThe shell there said: \"*FILES/opt/halvex: Is "
               "a directory\"\nEnter the path of the program itself as the Installation path on the Halvex tab: "
               "FILES/opt/halvex/halvex\n\n(exit code 126)";
        QTest::newRow("program to debug missing")
            << QStringList{"alpha", "beta"} << product << "FILES/prog" << "Session Ended"
            << "Halvex ended on the final host (beta) before its desktop connected, saying of its Program to debug "
               "\"FILES/prog\":\n\"halvex: cannot open FILES/prog: No such file or directory\"\nCheck the Program to "
               "debug on the Halvex tab.\n\n(exit code 3)";
    }

    // What goes wrong on the way is told in the window's words, the same from
    // the window and without it: the host by its place, the field to correct,
    // ssh's or the shell's line. Nothing runs on, anywhere.
    void failures_in_the_windows_words()
    {
        QFETCH(QStringList, chain);
        QFETCH(QString, path);
        QFETCH(QString, target);
        QFETCH(QString, title);
        QFETCH(QString, text);
        REQUIRE_SESSION_PARTS();
        QVERIFY(install_client());
        session_files_t files;
        QCOMPARE(files.set_up(), QString());
        QVERIFY(QDir().mkpath(files.path("opt/halvex")));
        QVERIFY(QFile::link(PRODUCT_SCRIPT, files.path("opt/halvex/halvex")));
        QVERIFY(write_file(files.path("product/check_target"), ""));
        const QString dir = QFileInfo(files.path("product")).path();
        auto in_files = [&dir](QString value) { return value.replace("FILES", dir); };
        // The text with ssh's and the shell's own words left open.
        const QRegularExpression expected(QRegularExpression::anchoredPattern(
            QRegularExpression::escape(in_files(text)).replace("\\*", "[^\"\\n]*")));
        QList<hop_t> hops;
        for (const QString& host : chain.mid(0, chain.size() - 1))
            hops << hop_t{host, ""};

        // From the window.
        {
            window_client_t window;
            remote_client_t* c = window.client.get();
            QVERIFY(fill_window(c, _hosts, files, hops, {chain.last(), ""}));
            type_into(c->_hx_path, in_files(path));
            type_into(c->_hx_exe, in_files(target));
            message_box_driver_t boxes;
            stdout_capture_t capture;
            QTest::mouseClick(c->_launch_button, Qt::LeftButton);
            const bool ended = QTest::qWaitFor([&] { return window.status() == "No session running"; }, 60000);
            const QString output = capture.finish();
            QVERIFY2(ended, qPrintable(output));
            QTRY_COMPARE(boxes.boxes.size(), 1);
            QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
            QCOMPARE(boxes.boxes[0].title, title);
            QVERIFY2(expected.match(boxes.boxes[0].text).hasMatch(), qPrintable(boxes.boxes[0].text));
            QCOMPARE(boxes.boxes[0].buttons, (QStringList{"Help", "OK"}));
            for (const char* name : {"plinkw.exe", "cmd.exe", "vavirizodovozedadudav.exe"})
                QVERIFY2(!output.contains(name), qPrintable(output));
        }
        QStringList left = wait_for_leftovers(_hosts, files);
        QVERIFY2(left.isEmpty(), qPrintable(left.join('\n')));

        // Without a window, from the same profile.
        write_profile(files, _hosts, hops, {chain.last(), ""},
                      {{"hxd_path", in_files(path)}, {"hxd_exe", in_files(target)}});
        QProcess client;
        start_installed_client(client, files);
        QVERIFY(client.waitForFinished(60000));
        const QString printed = QString::fromLocal8Bit(client.readAll());
        QCOMPARE(client.exitCode(), 1);
        const qsizetype error = printed.indexOf("Error: " + title + '\n');
        QVERIFY2(error >= 0, qPrintable(printed));
        const QString told = printed.mid(error + 8 + title.size()).chopped(1);
        QVERIFY2(expected.match(told).hasMatch(), qPrintable(printed));
        for (const char* name : {"plinkw.exe", "cmd.exe", "vavirizodovozedadudav.exe"})
            QVERIFY2(!printed.contains(name), qPrintable(printed));
        left = wait_for_leftovers(_hosts, files);
        QVERIFY2(left.isEmpty(), qPrintable(left.join('\n')));
    }

    // A hop whose ssh server forwards nothing: every try fails, and the box
    // names the final host, ssh's line, and that hop as the one that may have
    // refused.
    void forwarding_disabled_on_a_hop()
    {
        REQUIRE_SESSION_PARTS();
        session_hosts_t hosts;
        bool skip = false;
        qputenv("RDC_TEST_NO_FORWARDING", "south west");
        const QString problem = hosts.set_up({"north", "south", "east", "west"}, &skip);
        qunsetenv("RDC_TEST_NO_FORWARDING");
        if (skip && !problem.isEmpty())
            QSKIP(qPrintable(problem));
        QCOMPARE(problem, QString());
        session_files_t files;
        QCOMPARE(files.set_up(), QString());
        window_client_t window;
        remote_client_t* c = window.client.get();
        QVERIFY(fill_window(c, hosts, files, {{"north", ""}, {"south", ""}}, {"east", ""}));

        message_box_driver_t boxes;
        stdout_capture_t capture;
        QTest::mouseClick(c->_launch_button, Qt::LeftButton);
        const bool ended = QTest::qWaitFor([&] { return window.status() == "No session running"; }, 300000);
        const QString output = capture.finish();
        QVERIFY2(ended, qPrintable(output));
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].title, QString("Could not connect through tunneling"));
        const QRegularExpression refused(
            "\\ATried 20 times and could not find valid port for tunneling\nPlease check messages.\n\nThe final host "
            "\\(east\\) or hop 2 \\(south\\) refused to forward the tunnel port. ssh said: \"([^\"\n]*remote port "
            "forwarding failed for listen port \\d+)\"\nEither every port from 5501 to 6000 is in use there, or its "
            "ssh server does not allow forwarding \\(AllowTcpForwarding\\): ask its administrators.\nHop 2 "
            "\\(south\\) forwards no private sockets, so it was asked for the port too: if the refusal was its own, "
            "its ssh server forwards nothing at all.(?:\n\n\\d+ of the ports tried were in use on this "
            "computer.)?\\z");
        // (Ports that something else here had, another test run's session say, are counted.)
        QVERIFY2(refused.match(boxes.boxes[0].text).hasMatch(), qPrintable(boxes.boxes[0].text));
        QCOMPARE(files.product_ports(), QStringList());
        QStringList left = wait_for_leftovers(hosts, files);
        QVERIFY2(left.isEmpty(), qPrintable(left.join('\n')));

        // The final host forwards nothing (hop 2 forwards its socket): the host
        // tells by having nothing on the port.
        c->_host_table->model()->setData(c->_host_table->model()->index(1, 0), "east");
        c->_remote_host->clear();
        type_into(c->_remote_host, "west");
        boxes.boxes.clear();
        stdout_capture_t again;
        QTest::mouseClick(c->_launch_button, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return window.status() == "No session running"; }, 300000));
        const QString west_output = again.finish();
        QTRY_COMPARE(boxes.boxes.size(), 1);
        const QRegularExpression forbidden(
            "\\ATried 20 times and could not find valid port for tunneling\nPlease check messages.\n\nThe final host "
            "\\(west\\) refused to forward the tunnel port. ssh said: \"[^\"\n]*remote port forwarding failed for "
            "listen port (\\d+)\"\nNothing listens on port (\\d+) there, so the refusal was its ssh server's: it does "
            "not allow forwarding \\(AllowTcpForwarding or DisableForwarding in its configuration, or "
            "no-port-forwarding for your key\\). Ask its administrators."
            "(?:\n\n\\d+ of the ports tried were in use on this computer.)?\\z");
        const QRegularExpressionMatch told = forbidden.match(boxes.boxes[0].text);
        QVERIFY2(told.hasMatch(), qPrintable(boxes.boxes[0].text + "\n" + west_output));
        QCOMPARE(told.captured(2), told.captured(1));
        left = wait_for_leftovers(hosts, files);
        QVERIFY2(left.isEmpty(), qPrintable(left.join('\n')));
    }

    void question_from_window_data()
    {
        QTest::addColumn<QStringList>("chain");  // the hops and the last host
        QTest::addColumn<QString>("situation");   // "password", "forget HOST" or "change HOST"
        QTest::addColumn<QString>("typed");       // the user's answer to a secret question
        QTest::addColumn<QStringList>("asked");   // the questions, "TITLE|TEXT"; USER, FP stand in
        QTest::addColumn<QString>("box");         // "TITLE|TEXT" of the box that ends the launch, or empty

        const QString password_question = "Question from alpha|alpha asks:\n\nUSER@alpha's password:";
        // The first host is asked once: the session uses the port test's connection.
        QTest::newRow("password") << QStringList{"alpha"} << "password" << TEST_PASSWORD
                                  << QStringList{password_question} << QString();
        QTest::newRow("wrong password")
            << QStringList{"alpha"} << "password" << "wrong" << QStringList{password_question}
            << "Access Denied|The final host (alpha) did not accept the answer you gave (ssh says: \"USER@alpha: "
               "Permission denied (password).\").\nLaunch again to try once more; if the user name is wrong, correct "
               "the Authentication of the final host (alpha).";
        // A later host asks on the chain's terminal; its link's connection is shared too.
        const QString later_question = QString(password_question).replace("alpha", "beta");
        QTest::newRow("password, second hop")
            << QStringList{"alpha", "beta"} << "password" << TEST_PASSWORD << QStringList{later_question} << QString();
        QTest::newRow("wrong password, second hop")
            << QStringList{"alpha", "beta"} << "password" << "wrong" << QStringList{later_question}
            << "Access Denied|The final host (beta) did not accept the answer you gave (ssh says: \"USER@beta: "
               "Permission denied (password).\").\nLaunch again to try once more; if the user name is wrong, correct "
               "the Authentication of the final host (beta).";
        const QString unknown_key =
            "Unknown Host alpha|This computer has not connected to alpha before, so it cannot tell yet whether it is "
            "really that host.\n\nThe host shows this key (ED25519):\nFP\n\nTrust it only if that is the key your "
            "administrator gave you for alpha. Once trusted, the host is added to your known hosts and this is not "
            "asked again.";
        QTest::newRow("unknown key, first hop")
            << QStringList{"alpha"} << "forget alpha" << QString() << QStringList{unknown_key} << QString();
        QTest::newRow("unknown key, second hop")
            << QStringList{"alpha", "beta"} << "forget beta" << QString()
            << QStringList{QString(unknown_key).replace("alpha", "beta")} << QString();
        const QString changed =
            "Host Key Changed|The host key of the final host (HOST) is not the one recorded in your known hosts: the "
            "connection was "
            "refused. Someone may be intercepting it, or the host was given a new key.\nAsk the host's "
            "administrator. If the key was changed on purpose, remove the old one (ssh-keygen -R HOST) and launch "
            "again.";
        QTest::newRow("changed key, first hop") << QStringList{"alpha"} << "change alpha" << QString() << QStringList()
                                                << QString(changed).replace("HOST", "alpha");
        QTest::newRow("changed key, second hop") << QStringList{"alpha", "beta"} << "change beta" << QString()
                                                 << QStringList() << QString(changed).replace("HOST", "beta");
    }

    // A host asks the user something: a dialog names it and shows the question;
    // the answer lets the session come up, or the launch ends with a box that
    // says why. An accepted host key is recorded, a changed one refused.
    void question_from_window()
    {
        QFETCH(QStringList, chain);
        QFETCH(QString, situation);
        QFETCH(QString, typed);
        QFETCH(QStringList, asked);
        QFETCH(QString, box);
        REQUIRE_SESSION_PARTS();
        const QString user = _hosts.password_user();
        QVERIFY(!user.isEmpty());
        const QString key_host = situation.section(' ', 1);
        std::unique_ptr<known_hosts_change_t> change;
        if (situation != "password")
            change.reset(new known_hosts_change_t(_hosts, key_host, situation.startsWith("forget")));
        const QString fingerprint = key_host.isEmpty() ? QString() : fingerprint_of(_hosts, key_host);

        session_files_t files;
        QCOMPARE(files.set_up(), QString());
        window_client_t window;
        remote_client_t* c = window.client.get();
        QList<hop_t> hops;
        for (const QString& host : chain.mid(0, chain.size() - 1))
            hops << hop_t{host, ""};
        QVERIFY(fill_window(c, _hosts, files, hops, {chain.last(), ""}));
        if (situation == "password") {
            QVERIFY(open_to_password_user(files));
            type_into(c->_remote_value, _hosts.options() + " -l " + user);
        }

        const QString name = QString("question_%1").arg(QTest::currentDataTag()).replace(' ', '_').remove(',');
        question_driver_t driver(typed, QMessageBox::Yes, name + "_dialog");
        launch_t launch;
        if (box.isEmpty()) {
            launch = launch_from_window(window, files, name);
            QVERIFY2(launch.desktop, qPrintable(launch.output));
        } else {
            stdout_capture_t capture;
            QTest::mouseClick(c->_launch_button, Qt::LeftButton);
            QVERIFY(QTest::qWaitFor([&] { return window.status() == "No session running"; }, 30000));
            launch.output = capture.finish();
            QTRY_COMPARE(driver.boxes.size(), 1);
            QCOMPARE(driver.boxes[0].title + '|' + driver.boxes[0].text, QString(box).replace("USER", user));
            QCOMPARE(files.product_ports(), QStringList());
        }
        QStringList shown;
        for (const auto& question : driver.questions) {
            shown << question.title + '|' + question.text;
            QCOMPARE(question.masked, situation == "password");
        }
        QCOMPARE(shown, asked.replaceInStrings("USER", user).replaceInStrings("FP", fingerprint));
        // The secret went to ssh and nowhere else.
        if (!typed.isEmpty())
            QVERIFY2(!launch.output.contains(typed) && !all_plain_text(window.client.get()).contains(typed),
                     qPrintable(launch.output));

        if (situation.startsWith("forget")) {
            // Recorded where ssh keeps it: the next launch does not ask.
            QVERIFY(read_text(_hosts.dir() + "/known_hosts").contains(key_host + " ssh-ed25519 "));
        }
        if (box.isEmpty()) {
            QTest::mouseClick(c->_launch_button, Qt::LeftButton);
            QCOMPARE(window.status(), QString("No session running"));
        }
        QCOMPARE(window.button(), QString("Launch Debug Session"));
        const QStringList left = wait_for_leftovers(_hosts, files);
        QVERIFY2(left.isEmpty(), qPrintable(left.join('\n')));
    }

    void question_without_window_data()
    {
        QTest::addColumn<bool>("terminal");     // the client runs on a terminal
        QTest::addColumn<QString>("situation"); // "password" or "forget alpha"
        QTest::addColumn<QString>("failure");   // what a run without a terminal prints

        QTest::newRow("password, terminal") << true << "password" << QString();
        QTest::newRow("Ctrl+C at the password, terminal") << true << "interrupt" << QString();
        QTest::newRow("unknown key, terminal") << true << "forget alpha" << QString();
        QTest::newRow("password, no terminal")
            << false << "password"
            << "Error: Question Not Answered\nThe final host (alpha) asks for a password, and nobody can answer it: "
               "the client runs "
               "without a window and without a terminal.\nRun it from a terminal, or set the host up so that it asks "
               "nothing (a key to log in with, its host key in your known hosts).\n";
        QTest::newRow("unknown key, no terminal")
            << false << "forget alpha"
            << "Error: Question Not Answered\nThe final host (alpha) asks for a decision on its unknown host key, "
               "and nobody can "
               "answer it: the client runs without a window and without a terminal.\nRun it from a terminal, or set "
               "the host up so that it asks nothing (a key to log in with, its host key in your known hosts).\n";
    }

    // Without a window the question is asked on the terminal, the secret typed
    // there unseen; without a terminal the run fails at once, with 1.
    void question_without_window()
    {
        QFETCH(bool, terminal);
        QFETCH(QString, situation);
        QFETCH(QString, failure);
        REQUIRE_SESSION_PARTS();
        QVERIFY(install_client());
        const QString user = _hosts.password_user();
        std::unique_ptr<known_hosts_change_t> change;
        if (situation == "forget alpha")
            change.reset(new known_hosts_change_t(_hosts, "alpha", true));

        session_files_t files;
        QCOMPARE(files.set_up(), QString());
        QVERIFY(open_to_password_user(files));
        write_profile(files, _hosts, {}, {"alpha", ""}, {});
        if (situation != "forget alpha") {
            QSettings settings(files.path("config/meridane.com/RemoteClient.ini"), QSettings::IniFormat);
            settings.setValue("profiles/e2e/remote_auth_value", _hosts.options() + " -l " + user);
        }

        QProcess client;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("QT_QPA_PLATFORM");
        environment.insert("DISPLAY", x_display);
        environment.insert("XDG_CONFIG_HOME", files.path("config"));
        environment.insert("XDG_STATE_HOME", files.path("state"));
        // What is typed at the question, as typed.
        environment.insert("RDC_ANSWER", situation == "password" ? TEST_PASSWORD + '\n'
                                         : situation == "interrupt" ? "\x03"
                                                                    : "yes\n");
        client.setProcessEnvironment(environment);
        client.setProcessChannelMode(QProcess::MergedChannels);
        // A session of its own: no controlling terminal, unless the pseudo-terminal below gives it one.
        client.setChildProcessModifier([] {
            setsid();
            prctl(PR_SET_PDEATHSIG, SIGTERM);
        });
        const QString program = _install.filePath("bin/remote_display_client");
        QElapsedTimer clock;
        clock.start();
        if (terminal)
            client.start("python3", {"-c", TYPE_ON_TERMINAL, program, "-no_gui", "e2e"});
        else
            client.start(program, {"-no_gui", "e2e"});
        QVERIFY(client.waitForStarted());
        QString printed; // all of it, however often it is looked at
        auto output = [&client, &printed] { return printed += QString::fromLocal8Bit(client.readAll()); };

        if (!terminal) {
            // At once: it does not wait for an answer (generous for a busy machine).
            QVERIFY(client.waitForFinished(60000));
            QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
            output();
            QCOMPARE(client.exitCode(), 1);
            QVERIFY2(printed.contains(failure), qPrintable(printed));
            QCOMPARE(files.product_ports(), QStringList());
        } else if (situation == "interrupt") {
            // Ctrl+C ends the run as it would anywhere else, with the terminal's echo back on.
            QVERIFY(client.waitForFinished(60000));
            output();
            QVERIFY2(printed.contains(user + "@alpha's password: "), qPrintable(printed));
            QCOMPARE(client.exitCode(), 1);
            QVERIFY2(printed.endsWith("terminal echo: on\n"), qPrintable(printed));
            QCOMPARE(files.product_ports(), QStringList());
        } else {
            QVERIFY2(files.wait_for_product(), qPrintable(output()));
            QVERIFY2(wait_for_desktop(QString("question_no_window_%1").arg(situation).replace(' ', '_')),
                     qPrintable(output()));
            QVERIFY(write_file(files.path("product/quit"), ""));
            QVERIFY2(client.waitForFinished(30000), qPrintable(output()));
            output();
            QCOMPARE(client.exitCode(), 0);
            QVERIFY2(printed.contains("\r\nalpha asks:\r\n"), qPrintable(printed));
            if (situation == "password") {
                QVERIFY2(printed.contains("alpha asks:\r\n" + user + "@alpha's password: "), qPrintable(printed));
                // Typed unseen, and written nowhere.
                QVERIFY2(!printed.contains(TEST_PASSWORD), qPrintable(printed));
                QDirIterator logs(files.path("state"), QDir::Files, QDirIterator::Subdirectories);
                QVERIFY(logs.hasNext());
                while (logs.hasNext())
                    QVERIFY(!read_text(logs.next()).contains(TEST_PASSWORD));
            } else {
                QVERIFY2(printed.contains("(yes/no/[fingerprint])? yes"), qPrintable(printed));
            }
        }
        const QStringList left = wait_for_leftovers(_hosts, files);
        QVERIFY2(left.isEmpty(), qPrintable(left.join('\n')));
    }
};

int main(int argc, char** argv)
{
    // What the sessions leave in /tmp and in the home directory is this run's alone.
    const QString own = use_own_tmp_and_home();
    if (!own.isEmpty())
        fprintf(stderr, "tst_end_to_end: %s; other runs' sessions may show among ours\n", qPrintable(own));
    // Holding every tunnel port on both loopback addresses of a host takes a
    // thousand sockets.
    rlimit files = {};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max < 65536 ? files.rlim_max : 65536;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    // The viewer keeps its settings and history under $HOME.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    // Ours alone, and short enough for socket paths.
    QTemporaryDir runtime(QDir::tempPath() + "/rdc-XXXXXX");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    control_sockets = runtime.filePath("rdc-ssh");

    // Xvfb on the first free display of 141 to 160 (the numbers kept for these
    // tests), before any part of Qt looks for a display; the tests then run
    // with their windows on it.
    x_desktop_t desktop;
    x_problem = desktop.start_screen("1400x720x24", 141, 160);
    x_display = desktop.display();
    x_server_pid = desktop.server_pid();
    if (!x_display.isEmpty()) {
        qputenv("DISPLAY", x_display.toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }

    QApplication application(argc, argv);
    int result = 0;
    {
        tst_end_to_end test;
        result = QTest::qExec(&test, argc, argv);
    }
    return result;
}

#include "tst_end_to_end.moc"
