// A chatty session as users run it, against `cat`: the client, installed from
// this build tree, runs a stored profile; its ssh chain's first link is the
// real plinkw.exe, which runs bench_chatty_link in place of OpenSSH's ssh, and
// the link prints the output once the session runs (the viewer has said that
// the desktop connected). The floor is the same link printing into
// `cat > /dev/null`, in the same run, before each run of the client. Once with
// lines ended by line feeds, once by carriage returns only (a progress
// display); each without a window (-no_gui), and with the window on an Xvfb
// screen, the Session Output window closed and open.
//
// Figures: the time from the link's first byte until it has written the last
// (the reader keeps up or the link waits), and the client's resident memory:
// its level with the session running and silent, and the highest sampled
// while the output flows and just after. With a window, how soon it answers:
// the benchmark plays the screen's window manager and asks the main window
// every 20 ms whether it is there (_NET_WM_PING, answered by the client's
// event loop, as input is); the slowest answer during the output.
//
//   bench_chatty_session [MiB] [--no-goal]      (default 1024)
//
// Exit status 1 when the client takes more than 1.5 times as long as `cat`,
// grows more than 2 MiB, or its window takes more than 50 ms to answer;
// --no-goal judges nothing (the test run's tiny run).

#include "common/chain_words.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <poll.h>
#include <xcb/xcb.h>

static const double TIME_GOAL = 1.5;
static const double MEMORY_LIMIT_MIB = 2.0;
static const double ANSWER_LIMIT_MS = 50.0;
static const char VIEWER_SCRIPT[] = "#!/bin/sh\necho \"" RDC_DESKTOP_CONNECTED "\"\nexec sleep 3600\n";

// VmRSS of `pid` in KiB; -1 once it is gone.
static long resident_kib(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

static bool touch(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

struct run_t
{
    double seconds = 0;
    long floor_kib = 0;
    long peak_kib = 0;
    double slowest_answer_ms = -1;
};

// An Xvfb screen whose window manager the benchmark plays: it maps and places
// what the client asks for, and pings the client's first window.
struct screen_t
{
    QProcess xvfb;
    QString display;
    xcb_connection_t* x = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t protocols = 0;
    xcb_atom_t ping_atom = 0;
    QVector<xcb_window_t> windows;
    QElapsedTimer clock;
    quint32 sent = 0;
    qint64 sent_at = 0;
    bool answered = true;
    double slowest_ms = -1;

    ~screen_t()
    {
        if (x)
            xcb_disconnect(x);
        xvfb.terminate();
        xvfb.waitForFinished();
    }

    bool start()
    {
        xvfb.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"});
        if (!xvfb.waitForReadyRead(10000))
            return false;
        display = ':' + QString::fromLatin1(xvfb.readLine().trimmed());
        x = xcb_connect(display.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(x))
            return false;
        root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);
        protocols = atom("WM_PROTOCOLS");
        ping_atom = atom("_NET_WM_PING");
        clock.start();
        return true;
    }

    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : 0;
        free(reply);
        return atom;
    }

    // Does what a window manager does for the client, and notes answers.
    void serve()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(x)) {
            switch (event->response_type & 0x7f) {
            case XCB_MAP_REQUEST: {
                const xcb_window_t window = reinterpret_cast<xcb_map_request_event_t*>(event)->window;
                xcb_map_window(x, window);
                if (!windows.contains(window))
                    windows << window;
                break;
            }
            case XCB_CONFIGURE_REQUEST: {
                auto* request = reinterpret_cast<xcb_configure_request_event_t*>(event);
                uint32_t values[7];
                int n = 0;
                for (auto [flag, value] : {std::pair<int, uint32_t>{XCB_CONFIG_WINDOW_X, uint32_t(request->x)},
                                           {XCB_CONFIG_WINDOW_Y, uint32_t(request->y)},
                                           {XCB_CONFIG_WINDOW_WIDTH, request->width},
                                           {XCB_CONFIG_WINDOW_HEIGHT, request->height},
                                           {XCB_CONFIG_WINDOW_BORDER_WIDTH, request->border_width},
                                           {XCB_CONFIG_WINDOW_SIBLING, request->sibling},
                                           {XCB_CONFIG_WINDOW_STACK_MODE, request->stack_mode}})
                    if (request->value_mask & flag)
                        values[n++] = value;
                xcb_configure_window(x, request->window, request->value_mask, values);
                break;
            }
            case XCB_CLIENT_MESSAGE: {
                auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                if (message->type == protocols && message->data.data32[0] == ping_atom &&
                    message->data.data32[1] == sent && !answered) {
                    answered = true;
                    slowest_ms = qMax(slowest_ms, (clock.nsecsElapsed() - sent_at) / 1e6);
                }
                break;
            }
            }
            free(event);
        }
        xcb_flush(x);
    }

    // Asks the first window whether it is there, once the last question was answered.
    void ping()
    {
        if (windows.isEmpty())
            return;
        if (!answered) {
            // Not answered yet: counts as that slow so far.
            slowest_ms = qMax(slowest_ms, (clock.nsecsElapsed() - sent_at) / 1e6);
            return;
        }
        xcb_client_message_event_t message = {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = windows.first();
        message.type = protocols;
        message.data.data32[0] = ping_atom;
        message.data.data32[1] = ++sent;
        message.data.data32[2] = windows.first();
        xcb_send_event(x, 0, windows.first(), XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        xcb_flush(x);
        sent_at = clock.nsecsElapsed();
        answered = false;
    }

    // Serves the screen for `msecs`, taking each event as it comes.
    void wait(int msecs)
    {
        QDeadlineTimer deadline(msecs);
        do {
            pollfd watched = {xcb_get_file_descriptor(x), POLLIN, 0};
            poll(&watched, 1, int(qMax<qint64>(0, deadline.remainingTime())));
            serve();
        } while (!deadline.hasExpired());
    }

    // Waits (serving the screen) until `count` windows were mapped.
    bool wait_for_windows(int count, int msecs)
    {
        QDeadlineTimer deadline(msecs);
        while (windows.size() < count && !deadline.hasExpired()) {
            serve();
            QThread::msleep(10);
        }
        return windows.size() >= count;
    }

    // Keys typed into `window` (xdotool, through the X test extension).
    void type(xcb_window_t window, const QStringList& keys)
    {
        serve();
        QProcess xdotool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", display);
        xdotool.setProcessEnvironment(environment);
        xdotool.start("xdotool", QStringList{"windowfocus", QString::number(window), "key", "--delay", "200"} + keys);
        while (!xdotool.waitForFinished(10))
            serve();
    }
};

static QProcessEnvironment bench_environment(const QTemporaryDir& work, const QString& line_end, qint64 bytes)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", work.filePath("config"));
    environment.insert("XDG_STATE_HOME", work.filePath("state"));
    environment.insert("XDG_CACHE_HOME", work.filePath("cache"));
    environment.insert("BENCH_DIR", work.path());
    environment.insert("BENCH_BYTES", QString::number(bytes));
    environment.insert("BENCH_LINE_END", line_end);
    return environment;
}

// Times the flow from "go" to "done"; samples the memory of `pid` meanwhile
// when it is given, and pings the window on `screen` when there is one.
static QString time_flow(const QTemporaryDir& work, const QProcess& process, qint64 pid, run_t* run,
                         screen_t* screen = nullptr)
{
    QDeadlineTimer started(60000);
    while (!QFile::exists(work.filePath("ready"))) {
        if (started.hasExpired() || process.state() == QProcess::NotRunning)
            return QStringLiteral("the session did not start");
        if (screen)
            screen->serve();
        QThread::msleep(5);
    }
    if (pid) {
        for (int i = 0; i < 100; ++i) {
            if (screen)
                screen->serve();
            QThread::msleep(10);
        }
        run->floor_kib = run->peak_kib = resident_kib(pid);
    }
    if (screen)
        screen->slowest_ms = -1;
    QElapsedTimer timer;
    timer.start();
    touch(work.filePath("go"));
    while (!QFile::exists(work.filePath("done"))) {
        if (process.state() != QProcess::Running)
            return QStringLiteral("it ended during the output");
        if (pid)
            run->peak_kib = qMax(run->peak_kib, resident_kib(pid));
        if (screen) {
            screen->ping();
            screen->wait(20);
        } else {
            QThread::msleep(pid ? 20 : 2);
        }
    }
    run->seconds = timer.nsecsElapsed() / 1e9;
    // What the reader still holds, and what it does with it.
    for (int i = 0; pid && i < 20; ++i) {
        run->peak_kib = qMax(run->peak_kib, resident_kib(pid));
        if (screen)
            screen->serve();
        QThread::msleep(50);
    }
    if (screen) {
        screen->serve();
        run->slowest_answer_ms = screen->slowest_ms;
    }
    touch(work.filePath("end"));
    return QString();
}

static QString run_cat(const QString& link, const QString& line_end, qint64 bytes, run_t* run)
{
    QTemporaryDir work;
    QProcess shell;
    shell.setProcessEnvironment(bench_environment(work, line_end, bytes));
    shell.start("/bin/sh", {"-c", "\"$0\" -tt bench-host product | cat > /dev/null", link});
    if (!shell.waitForStarted())
        return QStringLiteral("cat did not start");
    const QString problem = time_flow(work, shell, 0, run);
    if (!shell.waitForFinished(30000))
        shell.kill();
    return problem;
}

// How the client runs: without a window, or with it, the Session Output window closed or open.
enum class client_mode_t { no_window, output_closed, output_open };

static QString run_client(const QString& programs, const QString& line_end, qint64 bytes, client_mode_t mode, run_t* run)
{
    QTemporaryDir work;
    {
        QSettings settings(work.filePath("config/meridane.com/RemoteClient.ini"), QSettings::IniFormat);
        settings.beginGroup("profiles/bench");
        settings.setValue("product_tab", 0);
        settings.setValue("remote_host", "bench-host");
        settings.setValue("remote_auth_type", 0);
        settings.setValue("remote_auth_value", "bench");
        settings.setValue("hxd_path", "/opt/bench");
        settings.setValue("hxd_batch_name", "0");
        settings.endGroup();
        settings.setValue("MainWindow/last_profile", "bench");
    }
    std::unique_ptr<screen_t> screen;
    QProcess client;
    QProcessEnvironment environment = bench_environment(work, line_end, bytes);
    if (mode == client_mode_t::no_window) {
        environment.insert("QT_QPA_PLATFORM", "offscreen");
    } else {
        screen = std::make_unique<screen_t>();
        if (!screen->start())
            return QStringLiteral("no Xvfb screen");
        environment.remove("QT_QPA_PLATFORM");
        environment.insert("DISPLAY", screen->display);
    }
    client.setProcessEnvironment(environment);
    client.setStandardOutputFile(QProcess::nullDevice());
    client.setStandardErrorFile(work.filePath("client.err"));
    client.start(programs + "/remote_display_client",
                 mode == client_mode_t::no_window ? QStringList{"-no_gui", "bench"} : QStringList{});
    if (!client.waitForStarted())
        return QStringLiteral("the client did not start");
    if (screen) {
        if (!screen->wait_for_windows(1, 30000))
            return QStringLiteral("the window did not show");
        const xcb_window_t main_window = screen->windows.first();
        if (mode == client_mode_t::output_open) {
            screen->type(main_window, {"alt+s", "o"});
            if (!screen->wait_for_windows(2, 10000))
                return QStringLiteral("the Session Output window did not show");
        }
        screen->type(main_window, {"F5"});
    }
    QString problem = time_flow(work, client, client.processId(), run, screen.get());
    if (problem.isEmpty() && mode == client_mode_t::no_window && !client.waitForFinished(60000))
        problem = QStringLiteral("the client did not end with its session");
    if (client.state() != QProcess::NotRunning) {
        client.kill();
        client.waitForFinished();
    }
    return problem;
}

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    const bool judge = !arguments.removeAll("--no-goal");
    const qint64 megabytes = arguments.isEmpty() ? 1024 : arguments.first().toLongLong();
    const qint64 bytes = megabytes * 1024 * 1024;

    QTemporaryDir install;
    QProcess installer;
    installer.start(QStringLiteral(RDC_CMAKE_COMMAND), {"--install", RDC_BUILD_DIR, "--prefix", install.path()});
    if (!installer.waitForFinished(120000) || installer.exitCode() != 0) {
        fprintf(stderr, "cannot install the client: %s\n", installer.readAllStandardError().constData());
        return 2;
    }
    // The client's own directory, where it looks for the programs it runs.
    const QString programs = install.filePath("lib/remote-display-client/bin");
    const QString link = QStringLiteral(RDC_BENCH_BIN_DIR "/bench_chatty_link");
    QFile::remove(programs + "/vavirizodovozedadudav.exe");
    QFile viewer(programs + "/vavirizodovozedadudav.exe");
    if (!QFile::exists(programs + "/remote_display_client") || !QFile::copy(link, programs + "/ssh") ||
        !viewer.open(QIODevice::WriteOnly) || viewer.write(VIEWER_SCRIPT) <= 0) {
        fprintf(stderr, "cannot lay out the benchmark's programs in %s\n", qPrintable(programs));
        return 2;
    }
    viewer.close();
    viewer.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    printf("a session printing %lld MiB, the client against cat (goal: time ratio <= %.1f, memory <= level + %.0f "
           "MiB, the window answers within %.0f ms)\n",
           megabytes, TIME_GOAL, MEMORY_LIMIT_MIB, ANSWER_LIMIT_MS);
    printf("%-16s %-15s %8s %9s %7s %7s %10s %10s %8s %10s  %s\n", "lines end in", "client", "cat s", "client s",
           "ratio", "MiB/s", "level MiB", "peak MiB", "growth", "answer ms", "verdict");
    bool all_within = true;
    for (const char* line_end : {"lf", "cr"}) {
        for (client_mode_t mode : {client_mode_t::no_window, client_mode_t::output_closed, client_mode_t::output_open}) {
            run_t floor;
            run_t client;
            QString problem = run_cat(link, QLatin1String(line_end), bytes, &floor);
            if (problem.isEmpty())
                problem = run_client(programs, QLatin1String(line_end), bytes, mode, &client);
            if (!problem.isEmpty()) {
                fprintf(stderr, "%s: %s\n", line_end, qPrintable(problem));
                return 2;
            }
            const double ratio = client.seconds / qMax(floor.seconds, 1e-6);
            const double growth = (client.peak_kib - client.floor_kib) / 1024.0;
            const bool within = ratio <= TIME_GOAL && growth <= MEMORY_LIMIT_MIB &&
                                client.slowest_answer_ms <= ANSWER_LIMIT_MS;
            all_within = all_within && within;
            const char* how = mode == client_mode_t::no_window       ? "no window"
                              : mode == client_mode_t::output_closed ? "output closed"
                                                              : "output open";
            printf("%-16s %-15s %8.3f %9.3f %7.2f %7.0f %10.2f %10.2f %8.2f %10s  %s\n",
                   line_end == QLatin1String("lf") ? "line feed" : "carriage return", how, floor.seconds,
                   client.seconds, ratio, double(megabytes) / client.seconds, client.floor_kib / 1024.0,
                   client.peak_kib / 1024.0, growth,
                   client.slowest_answer_ms < 0 ? "-" : qPrintable(QString::number(client.slowest_answer_ms, 'f', 1)),
                   !judge ? "not judged" : within ? "within" : "OVER");
            fflush(stdout);
        }
    }
    return !judge || all_within ? 0 : 1;
}
