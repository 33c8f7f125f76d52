// Start-up, switching and no-window runs with 10,000 stored profiles against
// the same with 10, each measured in the same run; the first start after the
// settings file was changed elsewhere against a start from its index; the
// memory that first start takes at 100,000 profiles against the file's size;
// and the window of the installed command against a program that shows only
// its form.
//
//   bench_profile_store [profiles] [many profiles]      (default 10000 100000)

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

// The figures one call of measure gathers for one profile count. Times are in milliseconds. A -1
// marks a figure that could not be taken: no X server, a child that timed out or printed something
// else, or no script started.
struct figures_t
{
    qint64 file_bytes = 0;
    // Peak resident size of a separate first start less its size before the client was built, in
    // MiB; main divides it by file_bytes for the memory ratio.
    double first_start_growth_mib = 0;
    double program_shown_ms = 0;
    double cold_shown_ms = 0;
    double shown_ms = 0;
    double switch_ms = 0;
    // True when the settings file's modification time or size changed while the shown profile was
    // being switched.
    bool switch_wrote = false;
    double first_child_ms = 0;
    // Median and slowest of all 42 timed key presses in the filter; both stay 0 when the form has
    // no filter field.
    double filter_key_ms = 0;
    double filter_key_max_ms = 0;
};

// Declared here because measure calls it and it is defined further down.
QVector<double> windows_on_screen(const QVector<QProcessEnvironment>& environments, const QVector<QStringList>& commands);
// Path of the command that main installs under a temporary prefix; main sets it before the first
// call to measure, which reads it.
QString installed_client;

// The client's resident size (KiB) now, and its peak.
long status_kib(const char* field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Takes the first word after the field name: "VmRSS:   52340 kB" trims to "52340 kB" and gives
    // 52340. Returns -1 when the file cannot be opened or no line starts with the field.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLong();
    return -1;
}

double median(QVector<double> values)
{
    // Sorts its own copy and takes the element at size/2: the middle for odd counts and the upper
    // of the two middles for even ones, so 20 switch times give the 11th smallest. The vector must
    // not be empty.
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The profiles as QSettings writes them (the same keys, the same layout),
// written directly: at 100,000 profiles QSettings itself would take minutes.
void write_profiles(const QString& file, int count)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    // The last profile named here, cluster-00005, exists for every count above 5.
    QByteArray text = "[MainWindow]\nlast_profile=cluster-00005\n\n[profiles]\n";
    for (int i = 0; i < count; ++i) {
        // Names are zero-padded to five digits, so i = 42 gives cluster-00042; from 100,000 on the
        // width only pads, and the names grow to six digits.
        const QByteArray name = QString("cluster-%1").arg(i, 5, 10, QChar('0')).toLatin1();
        const QByteArray n = QByteArray::number(i);
        // Two hops per profile, in the 1-based array layout of QSettings (host_path\1\...,
        // host_path\2\..., then host_path\size=2), while the host names count from gate0.
        for (int h = 0; h < 2; ++h) {
            const QByteArray hop = name + "\\host_path\\" + QByteArray::number(h + 1) + "\\";
            text += hop + "auth_type=0\n" + hop + "auth_value=user\n" + hop + "commands=module load x11\n" + hop +
                    "host_name=gate" + QByteArray::number(h) + ".site" + n + "\n";
        }
        text += name + "\\host_path\\size=2\n" + name + "\\hxd_batch_name=0\n" + name +
                "\\hxd_path=/opt/halvex/bin\n" + name + "\\lm_path=/opt/lumora/bin\n" + name +
                "\\product_tab=0\n" + name + "\\remote_auth_value=user\n" + name + "\\remote_host=node" + n + "\n";
        // Writing the buffer out once it passes 1 MiB keeps the bench's own memory bounded at
        // 100,000 profiles instead of holding the whole file.
        if (text.size() > (1 << 20)) {
            out.write(text);
            text.clear();
        }
    }
    text += "\n[vncviewers]\nVAVirizoDovozedAdudav\\exe_path=vavirizodovozedadudav.exe\n";
    out.write(text);
}

// The memory a first start takes (its peak resident size less the size before
// it), in a process of its own: the bench itself, with --first-start.
double first_start_growth_mib(const QString& settings)
{
    // The child gets its own copy of the file under a fresh temporary directory with an empty
    // cache, so it starts from the file alone.
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("config/meridane.com"));
    QFile::copy(settings, dir.filePath("config/meridane.com/RemoteClient.ini"));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    environment.insert("XDG_CACHE_HOME", dir.filePath("cache"));
    // The child opens no real window; only its memory is wanted.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {"--first-start"});
    // Allows ten minutes; a child that has not ended by then counts as -1.
    if (!child.waitForFinished(600000))
        return -1;
    const QList<QByteArray> kib = child.readAllStandardOutput().trimmed().split(' ');
    // The child prints "before peak" in KiB: "40000 91200" gives (91200 - 40000) / 1024 = 50 MiB.
    // Output of any other shape gives -1.
    return kib.size() == 2 ? (kib[1].toLong() - kib[0].toLong()) / 1024.0 : -1;
}

// Times building a client, showing its main window and one pass of the event loop. The client is
// then destroyed and posted deferred deletions are delivered, so objects freed with deleteLater do
// not carry over into the next measurement.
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
    // Setting these in this process's environment points every in-process client built below, and
    // every child that copies systemEnvironment(), at this count's temporary settings and cache.
    qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
    qputenv("XDG_CACHE_HOME", dir.filePath("cache").toLocal8Bit());
    const QString settings = config + "/meridane.com/RemoteClient.ini";
    write_profiles(settings, count);
    // Used by main for the first start's memory against the file's size.
    f.file_bytes = QFileInfo(settings).size();
    // Taken in a separate process, so the bench's own allocations stay out of the figure.
    f.first_start_growth_mib = first_start_growth_mib(settings);

    // The first start reads the file and makes its index; later starts use the index.
    f.cold_shown_ms = show_window();
    // Five later starts; their median is the third smallest.
    QVector<double> shown;
    for (int i = 0; i < 5; ++i)
        shown << show_window();
    f.shown_ms = median(shown);

    {
        // One client stays up for both the switching and the typing, so those times leave out
        // building it.
        auto* client = new remote_client_t;
        client->_main_window->show();
        QCoreApplication::processEvents();
        const QDateTime before = QFileInfo(settings).lastModified();
        const qint64 size_before = QFileInfo(settings).size();
        QVector<double> switches;
        // Even i selects the last row and odd i row 1, so each of the 20 switches jumps between
        // the list's far ends; at 10 profiles that is rows 9 and 1.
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
            // Focus is given and settled before the first timed key.
            filter->setFocus();
            QCoreApplication::processEvents();
            // Each press is timed from sending the key event to the end of the event pass after
            // it; only the press is sent, with no release.
            auto press = [&](int key, const QString& text) {
                QElapsedTimer timer;
                timer.start();
                QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
                QCoreApplication::sendEvent(filter, &down);
                QCoreApplication::processEvents();
                keys << timer.nsecsElapsed() / 1e6;
            };
            // Each round types seven characters, narrowing the list one step at a time, then seven
            // backspaces widen it again until the field is empty: 3 rounds of 14 keys give 42
            // times.
            for (int round = 0; round < 3; ++round) {
                for (QChar c : QStringLiteral("er-0009"))
                    press(c.unicode(), c);
                for (int i = 0; i < 7; ++i)
                    press(Qt::Key_Backspace, QString());
            }
        }
        // Without the filter field no key is timed and both filter figures stay 0.
        if (!keys.isEmpty()) {
            f.filter_key_ms = median(keys);
            f.filter_key_max_ms = *std::max_element(keys.cbegin(), keys.cend());
        }
        // Torn down as show_window does, before the next section starts its own processes.
        client->_main_window->hide();
        delete client;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", config);
        environment.insert("XDG_CACHE_HOME", dir.filePath("cache"));
        // The installed command, run with no arguments against this count's settings; -1 when
        // windows_on_screen found no X server and returned nothing.
        f.program_shown_ms = windows_on_screen({environment}, {{installed_client}}).value(0, -1);
    }

    // A no-window run of the real program: the time until the first program it
    // starts (the port test's cmd.exe) is running.
    QDir root(dir.path());
    // Lays out a tree for the real program: bin holds a link to the built program and a copy of
    // the batch definitions, and ui and images sit beside bin as links into the source tree.
    root.mkpath("bin");
    QFile::link(client_program, root.filePath("bin/remote_display_client"));
    QFile::link(RDC_SOURCE_DIR "/ui", root.filePath("ui"));
    QFile::link(RDC_SOURCE_DIR "/images", root.filePath("images"));
    QFile::copy(RDC_SOURCE_DIR "/mrd_batch_defs.ini", root.filePath("bin/mrd_batch_defs.ini"));
    // Shell scripts are put under the names of the programs the run may start.
    for (const char* name : {"cmd.exe", "vavirizodovozedadudav.exe"}) {
        QFile program(root.filePath(QString("bin/") + name));
        program.open(QIODevice::WriteOnly);
        // Each script writes date +%s%N (nanoseconds since the epoch) into bin/first only when
        // that file is missing, so only the first script started in a run leaves its time.
        program.write("#!/bin/sh\n[ -e \"$(dirname \"$0\")/first\" ] || date +%s%N > \"$(dirname \"$0\")/first\"\n");
        program.close();
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QVector<double> runs;
    for (int i = 0; i < 5; ++i) {
        // Removing the mark before each run keeps one run's time from being read as the next
        // one's.
        QFile::remove(root.filePath("bin/first"));
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        run.setProcessEnvironment(environment);
        run.setStandardOutputFile(QProcess::nullDevice());
        // The start comes from the system clock, the same wall clock the script's date reads, so
        // the two can be compared across processes: a mark 85,000,000 ns after start_ns gives 85
        // ms.
        const qint64 start_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
        // cluster-00001 exists at every count written here.
        run.start(root.filePath("bin/remote_display_client"), {"-no_gui", "cluster-00001"});
        run.waitForFinished(60000);
        QFile first(root.filePath("bin/first"));
        // A run whose scripts never started leaves no mark and adds nothing; with no marks at all
        // the figure is -1.
        if (first.open(QIODevice::ReadOnly))
            runs << (first.readAll().trimmed().toLongLong() - start_ns) / 1e6;
    }
    f.first_child_ms = runs.isEmpty() ? -1 : median(runs);
    return f;
}

// Each program started on an X screen, until its window is mapped there: in
// turns, one of each after the other, six turns, the first to warm the disk
// cache; the median of each. Empty without Xvfb.
QVector<double> windows_on_screen(const QVector<QProcessEnvironment>& environments, const QVector<QStringList>& commands)
{
    QProcess xvfb;
    // -displayfd 1 makes Xvfb write the number of its display to standard output; it is read below
    // and given a colon, so 3 becomes ":3".
    xvfb.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"});
    // Empty when Xvfb does not start or writes nothing within ten seconds.
    if (!xvfb.waitForReadyRead(10000))
        return {};
    const QByteArray display = ':' + xvfb.readLine().trimmed();
    xcb_connection_t* x = xcb_connect(display.constData(), nullptr);
    if (xcb_connection_has_error(x))
        return {};
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    // Substructure notification on the root window reports the mapping of every top-level window,
    // which is how a program's first window is seen.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);

    QVector<QVector<double>> runs(commands.size());
    for (int turn = 0; turn < 6; ++turn) {
        for (int which = 0; which < commands.size(); ++which) {
            QProcess client;
            // With fewer environments than commands, the first one is reused; main passes one
            // environment for two commands.
            QProcessEnvironment env = environments.value(which, environments.first());
            env.insert("DISPLAY", QString::fromLatin1(display));
            // The bench process runs with QT_QPA_PLATFORM=offscreen, which systemEnvironment()
            // copies; removing it lets the child open its window on the Xvfb display.
            env.remove("QT_QPA_PLATFORM");
            client.setProcessEnvironment(env);
            client.setStandardOutputFile(QProcess::nullDevice());
            QElapsedTimer timer;
            timer.start();
            client.start(commands[which].first(), commands[which].mid(1));
            double shown = -1;
            // Waits for the first map event from any window; the time stays -1 if the connection
            // fails first.
            while (xcb_generic_event_t* event = xcb_wait_for_event(x)) {
                // Masking with 0x7f drops the bit X sets on events sent by clients, so those count
                // as map events too.
                const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
                free(event);
                if (mapped) {
                    shown = timer.nsecsElapsed() / 1e6;
                    break;
                }
            }
            // The child is killed once its window is mapped, so every start begins from a new
            // process.
            client.kill();
            client.waitForFinished();
            // Turn 0 only warms the disk cache; turns 1 to 5 give five values per command, and the
            // median is the third smallest.
            if (turn > 0)
                runs[which] << shown;
        }
    }
    xcb_disconnect(x);
    xvfb.terminate();
    xvfb.waitForFinished();
    QVector<double> medians;
    for (const QVector<double>& values : runs)
        medians << median(values);
    return medians;
}

} // namespace

int main(int argc, char** argv)
{
    // In --first-start mode the bench is the child that first_start_growth_mib starts. It builds
    // one client from the settings its environment points at and prints two KiB numbers.
    if (argc > 1 && qstrcmp(argv[1], "--first-start") == 0) {
        QApplication application(argc, argv);
        install_message_boxes();
        QTemporaryDir programs;
        UI_PATH = RDC_SOURCE_DIR "/ui/";
        EXECUTABLE_PATH = programs.path();
        // VmRSS before the client and VmHWM, the peak, after it, so the difference covers all the
        // first start allocated, even memory freed again before the print.
        const long before = status_kib("VmRSS:");
        auto* client = new remote_client_t;
        client->_main_window->show();
        QCoreApplication::processEvents();
        printf("%ld %ld\n", before, status_kib("VmHWM:"));
        return 0;
    }
    // Set before QApplication exists, so the in-process clients draw offscreen; children inherit
    // it unless they remove it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    install_message_boxes();
    QTemporaryDir programs;
    UI_PATH = RDC_SOURCE_DIR "/ui/";
    // The programs directory is an empty temporary one holding only the copy of the batch
    // definitions made below.
    EXECUTABLE_PATH = programs.path();
    QFile::copy(RDC_SOURCE_DIR "/mrd_batch_defs.ini", programs.filePath("mrd_batch_defs.ini"));
    const QString client_program = RDC_BIN_DIR "/remote_display_client";
    // atoi gives 0 for an argument that is not a number.
    const int many = argc > 1 ? atoi(argv[1]) : 10000;
    const int most = argc > 2 ? atoi(argv[2]) : 100000;

    // The command as it is installed.
    QTemporaryDir install;
    QProcess installer;
    // The build tree is installed into a temporary prefix. The bench exits with 2, before any
    // measurement, when the install fails or takes longer than two minutes.
    installer.start(QStringLiteral(RDC_CMAKE_COMMAND), {"--install", RDC_BUILD_DIR, "--prefix", install.path()});
    if (!installer.waitForFinished(120000) || installer.exitCode() != 0) {
        fprintf(stderr, "cannot install the client: %s\n", installer.readAllStandardError().constData());
        return 2;
    }
    installed_client = install.filePath("bin/remote_display_client");

    // Ten profiles is the baseline that every ratio column divides by.
    const figures_t few = measure(10, client_program);
    const figures_t lots = measure(many, client_program);
    const figures_t huge = measure(most, client_program);

    // The installed command's window against the bare form's, in turns.
    QTemporaryDir bare_settings;
    // The bare form and the installed command both run against the same 10-profile settings in a
    // temporary directory.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", bare_settings.filePath("config"));
    environment.insert("XDG_CACHE_HOME", bare_settings.filePath("cache"));
    write_profiles(bare_settings.filePath("config/meridane.com/RemoteClient.ini"), 10);
    const QVector<double> windows = windows_on_screen(
        {environment}, {{RDC_BENCH_BIN_DIR "/bench_bare_form", RDC_SOURCE_DIR "/ui/remote_client.ui"}, {installed_client}});
    // Index 0 is the bare form and 1 the installed command, in the order the commands were passed;
    // both are -1 without Xvfb.
    const double bare_ms = windows.value(0, -1);
    const double client_ms = windows.value(1, -1);

    printf("%-44s %12s %12s %12s %8s %8s\n", "", "10 profiles", QString("%1").arg(many).toLatin1().constData(),
           QString("%1").arg(most).toLatin1().constData(), "ratio", "ratio");
    // Prints the three counts' values and the second and third divided by the first: 12, 18 and 30
    // ms give 1.50x and 2.50x.
    auto line = [](const char* what, double a, double b, double c) {
        printf("%-44s %9.1f ms %9.1f ms %9.1f ms %7.2fx %7.2fx\n", what, a, b, c, b / a, c / a);
    };
    line("program started to window on screen", few.program_shown_ms, lots.program_shown_ms, huge.program_shown_ms);
    line("window shown (first start, index made)", few.cold_shown_ms, lots.cold_shown_ms, huge.cold_shown_ms);
    line("window shown (controller built, shown)", few.shown_ms, lots.shown_ms, huge.shown_ms);
    line("switching the shown profile", few.switch_ms, lots.switch_ms, huge.switch_ms);
    line("no-window run, time to its first child", few.first_child_ms, lots.first_child_ms, huge.first_child_ms);
    line("a key typed into the filter, list shown", few.filter_key_ms, lots.filter_key_ms, huge.filter_key_ms);
    line("the same, slowest key", few.filter_key_max_ms, lots.filter_key_max_ms, huge.filter_key_max_ms);
    printf("settings file written by switching: %s / %s / %s\n", few.switch_wrote ? "yes" : "no",
           lots.switch_wrote ? "yes" : "no", huge.switch_wrote ? "yes" : "no");
    // The first start at the middle count against the median of the later starts at that count.
    const double first_ratio = lots.cold_shown_ms / lots.shown_ms;
    printf("first start against a start from the index, %d profiles: %.2fx\n", many, first_ratio);
    // MiB of growth per MiB of file: 50 MiB for a 25 MiB file gives 2.00x.
    const double memory_ratio = huge.first_start_growth_mib / (huge.file_bytes / 1048576.0);
    printf("first start's memory, %d profiles: %.1f MiB for a file of %.1f MiB: %.2fx\n", most,
           huge.first_start_growth_mib, huge.file_bytes / 1048576.0, memory_ratio);
    printf("installed command to window on screen: %.1f ms, the bare form window %.1f ms: %.2fx\n", client_ms,
           bare_ms, client_ms / bare_ms);
    // Every goal must hold. The filter limit, 16.7 ms, is one frame at 60 frames a second. The
    // exit status is 0 when all are met and 1 otherwise, apart from 2 for a failed install.
    const bool met = lots.program_shown_ms <= 2 * few.program_shown_ms && lots.switch_ms <= 2 * few.switch_ms &&
                     lots.first_child_ms <= 2 * few.first_child_ms && !lots.switch_wrote && !few.switch_wrote &&
                     huge.program_shown_ms <= 2 * few.program_shown_ms && !huge.switch_wrote && first_ratio <= 3 &&
                     memory_ratio <= 3 && client_ms <= 1.1 * bare_ms && lots.filter_key_max_ms <= 16.7;
    printf("goals (each <= 2x, no write on switching, first start <= 3x, its memory <= 3x the file, window <= 1.1x "
           "the bare form's, every filter key at %d within a frame): %s\n",
           many, met ? "met" : "NOT met");
    return met ? 0 : 1;
}
