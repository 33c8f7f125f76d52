// Launch to the product's first frame through one, two and three hosts: the
// client, installed from this build tree and run without a window on a stored
// profile, against the same chain typed by hand, for two hosts
//
//   vncviewer -listen P &
//   ssh -tt -R P:localhost:P alpha ssh -R P:localhost:P beta PRODUCT -desktop P
//
// in the same run. The hops are sshd hosts in network namespaces of their own
// (tests/fixtures/ssh_test_host.sh), the product is tests/fixtures/fake_product.sh
// with its TigerVNC desktop, and both viewers show it on an Xvfb screen started
// here; the first frame is the first screenshot that shows the desktop's colour.
// The hand chain runs in a namespace of its own too, since TigerVNC's viewer
// listens on every address.
//
//   bench_launch_time [runs]      (default 5 of each, after one of each to warm up)
//
// Needs root (for the namespaces). Exit status 1 when the client's median is more
// than 1.2 times the hand chain's for any length of chain.

#include "ssh_hosts.h"
#include "own_namespaces.h"
#include "x_desktop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

using namespace test_files;

static const double GOAL = 1.2;
// The chain's hosts, in order: the last one is the final host.
static const QStringList HOSTS{"alpha", "beta", "gamma"};
static const quint32 DESKTOP_COLOUR = 0xc0ffee;
// A frame of the 320x240 desktop is on the screen.
static const int FRAME_PIXELS = 320 * 240 / 4;

static QString x_display;
// One connection for every screenshot: an X server answers thousands of new
// connections ever more slowly.
static xcb_connection_t* x_connection = nullptr;

static int desktop_pixels_on_screen()
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x_connection)).data;
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        x_connection,
        xcb_get_image(x_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, screen->width_in_pixels,
                      screen->height_in_pixels, ~0u),
        nullptr);
    int count = 0;
    if (reply && reply->depth == 24) {
        const auto* pixels = reinterpret_cast<const quint32*>(xcb_get_image_data(reply));
        const int n = xcb_get_image_data_length(reply) / 4;
        for (int i = 0; i < n; ++i)
            count += (pixels[i] & 0xffffff) == DESKTOP_COLOUR;
    }
    free(reply);
    return count;
}

// Xvfb on a display of ours, far from the low numbers other X servers on this
// machine go for (one that finds its number taken may remove the socket of the
// server that has it); ends with us.
static bool start_x_server(x_desktop_t* x_server)
{
    const int first = 200 + QRandomGenerator::global()->bounded(790);
    const bool started = x_server->start_screen("800x600x24", first, first + 9).isEmpty();
    x_display = x_server->display();
    return started;
}

class bench_t
{
public:
    QString set_up()
    {
        bool skip = false;
        QString problem = _hosts.set_up(HOSTS + QStringList{"desk"}, &skip);
        if (!problem.isEmpty())
            return problem;
        QByteArray known;
        for (const QString& host : HOSTS) {
            const QStringList key = read_text(_hosts.dir() + '/' + host + ".host_key.pub").split(' ');
            known += (host + ' ' + key.value(0) + ' ' + key.value(1) + '\n').toLocal8Bit();
        }
        QFile known_hosts(_hosts.dir() + "/known_hosts");
        if (!known_hosts.open(QIODevice::WriteOnly) || known_hosts.write(known) != known.size())
            return QStringLiteral("cannot write the known hosts");
        known_hosts.close();

        if (!QDir().mkpath(_work.filePath("product")) || !QDir().mkpath(_work.filePath("home")) ||
            !QFile::link(QStringLiteral(RDC_SOURCE_DIR "/tests/fixtures/fake_product.sh"),
                         _work.filePath("product/halvex")))
            return QStringLiteral("cannot lay out ") + _work.path();

        QProcess installer;
        installer.start(QStringLiteral(RDC_CMAKE_COMMAND), {"--install", RDC_BUILD_DIR, "--prefix", _install.path()});
        if (!installer.waitForFinished(120000) || installer.exitCode() != 0)
            return QStringLiteral("cannot install the client: ") + installer.readAllStandardError();

        const QString options = "-F " + _hosts.config();
        QSettings settings(_work.filePath("config/meridane.com/RemoteClient.ini"), QSettings::IniFormat);
        // "bench1" to "bench3": the final host after no, one or two hops.
        for (int hosts = 1; hosts <= HOSTS.size(); ++hosts) {
            settings.beginGroup("profiles/bench" + QString::number(hosts));
            settings.beginWriteArray("host_path", hosts - 1);
            for (int hop = 0; hop < hosts - 1; ++hop) {
                settings.setArrayIndex(hop);
                settings.setValue("host_name", HOSTS[hop]);
                settings.setValue("auth_type", 2);
                settings.setValue("auth_value", options);
            }
            settings.endArray();
            settings.setValue("product_tab", 0);
            settings.setValue("remote_host", HOSTS[hosts - 1]);
            settings.setValue("remote_auth_type", 2);
            settings.setValue("remote_auth_value", options);
            settings.setValue("hxd_path", _work.filePath("product"));
            settings.setValue("hxd_batch_name", "0");
            settings.endGroup();
        }
        return QString();
    }

    // Seconds from the start to the first frame through the first `hosts` of
    // HOSTS, or a negative number.
    double hand_chain(int hosts, QString* problem)
    {
        const QString port = QString::number(5501 + QRandomGenerator::global()->bounded(500));
        const QString forward = port + ':' + "localhost:" + port;
        const QString ns = _hosts.namespace_of("desk");
        clear_records();
        QProcess viewer;
        QProcess chain;
        for (QProcess* process : {&viewer, &chain})
            process->setProcessEnvironment(environment());
        viewer.setProcessChannelMode(QProcess::MergedChannels);
        viewer.setStandardOutputFile(_work.filePath("viewer.out"));
        chain.setProcessChannelMode(QProcess::MergedChannels);
        chain.setStandardOutputFile(_work.filePath("hand.out"));
        QElapsedTimer timer;
        timer.start();
        viewer.start(tool("ip"), {"netns", "exec", ns, "vncviewer", "-listen", port});
        // As by hand: the viewer listens before the chain is started.
        if (!listening(viewer, port)) {
            *problem = "hand chain: the viewer does not listen\n" + read_text(_work.filePath("viewer.out"));
            return -1;
        }
        QStringList words{"netns", "exec", ns};
        for (int host = 0; host < hosts; ++host) {
            words << "ssh" << "-F" << _hosts.config();
            if (host == 0)
                words << "-tt";
            words << "-R" << forward << HOSTS[host];
        }
        chain.start(tool("ip"), words + QStringList{_work.filePath("product/halvex"), "-desktop", port});
        const double seconds = first_frame(timer, chain, problem);
        if (seconds < 0)
            *problem = "hand chain: " + *problem + '\n' + read_text(_work.filePath("hand.out"));
        chain.terminate();
        viewer.terminate();
        chain.waitForFinished();
        viewer.waitForFinished();
        wait_for_the_end(port, problem);
        return seconds;
    }

    double client(int hosts, QString* problem)
    {
        QProcessEnvironment client_environment = environment();
        client_environment.insert("XDG_CONFIG_HOME", _work.filePath("config"));
        QProcess client;
        client.setProcessEnvironment(client_environment);
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.setStandardOutputFile(_work.filePath("client.out"));
        clear_records();
        QElapsedTimer timer;
        timer.start();
        client.start(_install.filePath("bin/remote_display_client"), {"-no_gui", "bench" + QString::number(hosts)});
        const double seconds = first_frame(timer, client, problem);
        if (seconds < 0)
            *problem = "client: " + *problem + '\n' + read_text(_work.filePath("client.out"));
        const QString port = ports().value(0);
        // Ends its session as End does.
        client.terminate();
        if (!client.waitForFinished(30000) && problem->isEmpty())
            *problem = QStringLiteral("the client did not end");
        wait_for_the_end(port, problem);
        return seconds;
    }

private:
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("QT_QPA_PLATFORM");
        environment.remove("XDG_RUNTIME_DIR");
        environment.insert("DISPLAY", x_display);
        environment.insert("HOME", _work.filePath("home"));
        return environment;
    }

    // Waits until `viewer` listens on TCP port `port`, in its own network namespace.
    static bool listening(const QProcess& viewer, const QString& port)
    {
        // In /proc/PID/net/tcp*: "N: ADDRESS:PORT REMOTE STATE ...", hexadecimal, 0A for listening.
        const QString local_port = QStringLiteral(":%1").arg(port.toInt(), 4, 16, QChar('0')).toUpper();
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && viewer.state() != QProcess::NotRunning) {
            for (const char* table : {"tcp", "tcp6"}) {
                const QString path = QStringLiteral("/proc/%1/net/%2").arg(viewer.processId()).arg(table);
                for (const QString& line : read_lines(path)) {
                    const QString fields = line.simplified();
                    if (fields.section(' ', 1, 1).endsWith(local_port) && fields.section(' ', 3, 3) == "0A")
                        return true;
                }
            }
            QThread::msleep(2);
        }
        return false;
    }

    // The product's records of earlier runs go.
    void clear_records()
    {
        QDir product(_work.filePath("product"));
        for (const QString& name : product.entryList(QDir::Files))
            if (name != "halvex")
                product.remove(name);
    }

    // Ports the product was started with.
    QStringList ports() const
    {
        QStringList found;
        for (const QString& name : QDir(_work.filePath("product")).entryList({"args.*"}, QDir::Files))
            found << name.mid(5);
        return found;
    }

    static double first_frame(const QElapsedTimer& timer, const QProcess& watched, QString* problem)
    {
        while (desktop_pixels_on_screen() < FRAME_PIXELS) {
            if (timer.elapsed() > 60000 || watched.state() == QProcess::NotRunning) {
                *problem = QStringLiteral("no frame within a minute, or the session ended first");
                return -1;
            }
            QThread::msleep(5);
        }
        return timer.elapsed() / 1000.0;
    }

    // Until the product has ended and its desktop is off the screen.
    void wait_for_the_end(const QString& port, QString* problem)
    {
        QDeadlineTimer deadline(30000);
        while ((read_text(_work.filePath("product/ended." + port)).isEmpty() || desktop_pixels_on_screen() > 0) &&
               !deadline.hasExpired())
            QThread::msleep(50);
        if (deadline.hasExpired() && problem->isEmpty())
            *problem = QStringLiteral("the product on port %1 did not end").arg(port);
        // What is left of the connections goes, too.
        QThread::msleep(500);
    }

    ssh_hosts_t _hosts;
    QTemporaryDir _work;
    QTemporaryDir _install;
};

static double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const int n = int(values.size());
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

static QString listed(const QList<double>& values)
{
    QStringList texts;
    for (double value : values)
        texts << QString::number(value, 'f', 2);
    return texts.join(' ');
}

int main(int argc, char** argv)
{
    // The hosts' sockets in /tmp and shared connections in the home directory
    // are this run's alone: other runs on the machine clear what they take for
    // their own leftovers there.
    const QString own = use_own_tmp_and_home();
    if (!own.isEmpty())
        fprintf(stderr, "bench_launch_time: %s\n", qPrintable(own));
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? qMax(1, atoi(argv[1])) : 5;
    for (const char* name : {"Xvfb", "Xvnc", "vncconfig", "xsetroot", "vncviewer"})
        if (tool(QLatin1String(name)).isEmpty()) {
            fprintf(stderr, "%s is not installed\n", name);
            return 2;
        }
    x_desktop_t x_server;
    const bool x_started = start_x_server(&x_server);
    if (x_started)
        x_connection = xcb_connect(x_display.toLocal8Bit().constData(), nullptr);
    if (!x_started || xcb_connection_has_error(x_connection)) {
        fprintf(stderr, "Xvfb did not start\n");
        return 2;
    }

    int result = 0;
    {
        bench_t bench;
        const QString problem = bench.set_up();
        if (!problem.isEmpty()) {
            fprintf(stderr, "%s\n", qPrintable(problem));
            result = 2;
        }
        printf("launch to the product's first frame, median of %d runs each (goal: ratio <= %.1f)\n", runs, GOAL);
        printf("%-6s %-12s %8s  %s\n", "hosts", "", "median s", "runs s");
        for (int hosts = 1; hosts <= HOSTS.size() && result != 2; ++hosts) {
            QList<double> hand;
            QList<double> client;
            for (int run = -1; run < runs && result != 2; ++run) {
                QString problem;
                const double by_hand = bench.hand_chain(hosts, &problem);
                const double by_client = problem.isEmpty() ? bench.client(hosts, &problem) : -1;
                if (!problem.isEmpty()) {
                    fprintf(stderr, "%s\n", qPrintable(problem));
                    result = 2;
                } else if (run >= 0) {
                    hand << by_hand;
                    client << by_client;
                }
            }
            if (result == 2)
                break;
            const double ratio = median(client) / median(hand);
            printf("%-6d %-12s %8.2f  %s\n", hosts, "hand chain", median(hand), qPrintable(listed(hand)));
            printf("%-6d %-12s %8.2f  %s\n", hosts, "client", median(client), qPrintable(listed(client)));
            printf("%-6d %-12s %8.2f  %s\n", hosts, "ratio", ratio, ratio <= GOAL ? "within" : "OVER");
            fflush(stdout);
            if (ratio > GOAL)
                result = 1;
        }
    }
    xcb_disconnect(x_connection);
    return result;
}
