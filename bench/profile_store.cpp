// Start-up, switching and no-window runs with 10,000 stored profiles against
// the same with 10, each measured in the same run.

#include "app/debug_log.h"
#include "client/message_boxes.h"
#include "client/remote_client.h"
#include "app/program_search.h"
#include "app/remote_main_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <xcb/xcb.h>
#include <chrono>
#include <cstdio>

namespace {

struct figures_t
{
    double program_shown_ms = 0;
    double cold_shown_ms = 0;
    double shown_ms = 0;
    double switch_ms = 0;
    bool switch_wrote = false;
    double first_child_ms = 0;
    double filter_key_ms = 0;
    double filter_key_max_ms = 0;
};

double program_to_window(const QProcessEnvironment& environment, const QString& program);

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void write_profiles(const QString& file, int count)
{
    QSettings s(file, QSettings::IniFormat);
    for (int i = 0; i < count; ++i) {
        s.beginGroup(QString("profiles/cluster-%1").arg(i, 5, 10, QChar('0')));
        s.beginWriteArray("host_path", 2);
        for (int h = 0; h < 2; ++h) {
            s.setArrayIndex(h);
            s.setValue("host_name", QString("gate%1.site%2").arg(h).arg(i));
            s.setValue("auth_type", 0);
            s.setValue("auth_value", "user");
            s.setValue("commands", "module load x11");
        }
        s.endArray();
        s.setValue("product_tab", 0);
        s.setValue("remote_host", QString("node%1").arg(i));
        s.setValue("remote_auth_value", "user");
        s.setValue("hxd_path", "/opt/halvex/bin");
        s.setValue("hxd_batch_name", "0");
        s.setValue("lm_path", "/opt/lumora/bin");
        s.endGroup();
    }
    s.setValue("MainWindow/last_profile", "cluster-00005");
    s.setValue("vncviewers/VAVirizoDovozedAdudav/exe_path", "vavirizodovozedadudav.exe");
}

double show_window()
{
    QElapsedTimer timer;
    timer.start();
    auto* client = new remote_client_t;
    client->_main_window->show();
    QCoreApplication::processEvents();
    const double ms = timer.nsecsElapsed() / 1e6;
    client->_main_window->hide();
    delete client;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return ms;
}

figures_t measure(int count, const QString& client_program)
{
    figures_t f;
    QTemporaryDir dir;
    const QString config = dir.filePath("config");
    qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
    qputenv("XDG_CACHE_HOME", dir.filePath("cache").toLocal8Bit());
    const QString settings = config + "/meridane.com/RemoteClient.ini";
    write_profiles(settings, count);

    // The first start reads the file and makes its index; later starts use the index.
    f.cold_shown_ms = show_window();
    QVector<double> shown;
    for (int i = 0; i < 5; ++i)
        shown << show_window();
    f.shown_ms = median(shown);

    {
        auto* client = new remote_client_t;
        client->_main_window->show();
        QCoreApplication::processEvents();
        const QDateTime before = QFileInfo(settings).lastModified();
        const qint64 size_before = QFileInfo(settings).size();
        QVector<double> switches;
        for (int i = 0; i < 20; ++i) {
            QElapsedTimer timer;
            timer.start();
            client->_profile_list_widget->setCurrentRow(i % 2 ? 1 : count - 1);
            QCoreApplication::processEvents();
            switches << timer.nsecsElapsed() / 1e6;
        }
        f.switch_ms = median(switches);
        f.switch_wrote = QFileInfo(settings).lastModified() != before || QFileInfo(settings).size() != size_before;

        // Typing into the filter over the list, a key at a time, until the
        // list shows what was typed: narrowing, widening again, emptying.
        auto* filter = client->_main_window->findChild<QLineEdit*>("profile_filter_lineEdit");
        QVector<double> keys;
        if (filter) {
            filter->setFocus();
            QCoreApplication::processEvents();
            auto press = [&](int key, const QString& text) {
                QElapsedTimer timer;
                timer.start();
                QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
                QCoreApplication::sendEvent(filter, &down);
                QCoreApplication::processEvents();
                keys << timer.nsecsElapsed() / 1e6;
            };
            for (int round = 0; round < 3; ++round) {
                for (QChar c : QStringLiteral("er-0009"))
                    press(c.unicode(), c);
                for (int i = 0; i < 7; ++i)
                    press(Qt::Key_Backspace, QString());
            }
        }
        if (!keys.isEmpty()) {
            f.filter_key_ms = median(keys);
            f.filter_key_max_ms = *std::max_element(keys.cbegin(), keys.cend());
        }
        client->_main_window->hide();
        delete client;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", config);
        environment.insert("XDG_CACHE_HOME", dir.filePath("cache"));
        f.program_shown_ms = program_to_window(environment, client_program);
    }

    // A no-window run of the real program: the time until the first program it
    // starts (the port test's cmd.exe) is running.
    QDir root(dir.path());
    root.mkpath("bin");
    QFile::link(client_program, root.filePath("bin/remote_display_client"));
    QFile::link(RDC_SOURCE_DIR "/ui", root.filePath("ui"));
    QFile::link(RDC_SOURCE_DIR "/images", root.filePath("images"));
    QFile::copy(RDC_SOURCE_DIR "/mrd_batch_defs.ini", root.filePath("bin/mrd_batch_defs.ini"));
    for (const char* name : {"cmd.exe", "vavirizodovozedadudav.exe"}) {
        QFile program(root.filePath(QString("bin/") + name));
        program.open(QIODevice::WriteOnly);
        program.write("#!/bin/sh\n[ -e \"$(dirname \"$0\")/first\" ] || date +%s%N > \"$(dirname \"$0\")/first\"\n");
        program.close();
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QVector<double> runs;
    for (int i = 0; i < 5; ++i) {
        QFile::remove(root.filePath("bin/first"));
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        run.setProcessEnvironment(environment);
        run.setStandardOutputFile(QProcess::nullDevice());
        const qint64 start_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
        run.start(root.filePath("bin/remote_display_client"), {"-no_gui", "cluster-00001"});
        run.waitForFinished(60000);
        QFile first(root.filePath("bin/first"));
        if (first.open(QIODevice::ReadOnly))
            runs << (first.readAll().trimmed().toLongLong() - start_ns) / 1e6;
    }
    f.first_child_ms = runs.isEmpty() ? -1 : median(runs);
    return f;
}

// The real program started on an X screen, until its window is mapped there
// (median of 5); -1 without Xvfb.
double program_to_window(const QProcessEnvironment& environment, const QString& program)
{
    QProcess xvfb;
    xvfb.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"});
    if (!xvfb.waitForReadyRead(10000))
        return -1;
    const QByteArray display = ':' + xvfb.readLine().trimmed();
    xcb_connection_t* x = xcb_connect(display.constData(), nullptr);
    if (xcb_connection_has_error(x))
        return -1;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);

    QVector<double> runs;
    for (int i = 0; i < 6; ++i) {
        QProcess client;
        QProcessEnvironment env = environment;
        env.insert("DISPLAY", QString::fromLatin1(display));
        env.remove("QT_QPA_PLATFORM");
        client.setProcessEnvironment(env);
        client.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        client.start(program, {});
        double shown = -1;
        while (xcb_generic_event_t* event = xcb_wait_for_event(x)) {
            const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
            free(event);
            if (mapped) {
                shown = timer.nsecsElapsed() / 1e6;
                break;
            }
        }
        client.kill();
        client.waitForFinished();
        if (i > 0) // the first run warms the disk cache
            runs << shown;
    }
    xcb_disconnect(x);
    xvfb.terminate();
    xvfb.waitForFinished();
    return median(runs);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    install_message_boxes();
    QTemporaryDir programs;
    UI_PATH = RDC_SOURCE_DIR "/ui/";
    EXECUTABLE_PATH = programs.path();
    QFile::copy(RDC_SOURCE_DIR "/mrd_batch_defs.ini", programs.filePath("mrd_batch_defs.ini"));
    const QString client_program = RDC_BIN_DIR "/remote_display_client";
    const int many = argc > 1 ? atoi(argv[1]) : 10000;

    const figures_t few = measure(10, client_program);
    const figures_t lots = measure(many, client_program);
    printf("%-44s %12s %12s %8s\n", "", "10 profiles", QString("%1 profiles").arg(many).toLatin1().constData(),
           "ratio");
    auto line = [](const char* what, double a, double b) {
        printf("%-44s %9.1f ms %9.1f ms %7.2fx\n", what, a, b, b / a);
    };
    line("program started to window on screen", few.program_shown_ms, lots.program_shown_ms);
    line("window shown (first start, index made)", few.cold_shown_ms, lots.cold_shown_ms);
    line("window shown (controller built, shown)", few.shown_ms, lots.shown_ms);
    line("switching the shown profile", few.switch_ms, lots.switch_ms);
    line("no-window run, time to its first child", few.first_child_ms, lots.first_child_ms);
    line("a key typed into the filter, list shown", few.filter_key_ms, lots.filter_key_ms);
    line("the same, slowest key", few.filter_key_max_ms, lots.filter_key_max_ms);
    printf("settings file written by switching: %s / %s\n", few.switch_wrote ? "yes" : "no",
           lots.switch_wrote ? "yes" : "no");
    // A key typed into the filter is judged by what one sees: the list follows
    // within one frame of a 60 Hz screen, however many profiles it holds.
    const bool met = lots.program_shown_ms <= 2 * few.program_shown_ms && lots.switch_ms <= 2 * few.switch_ms &&
                     lots.first_child_ms <= 2 * few.first_child_ms && !lots.switch_wrote && !few.switch_wrote &&
                     lots.filter_key_max_ms <= 16.7;
    printf("goals (each <= 2x, no write on switching, every filter key within a frame): %s\n",
           met ? "met" : "NOT met");
    return met ? 0 : 1;
}
