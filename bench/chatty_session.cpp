// A chatty session as users run it, against `cat`: the client, installed from
// this build tree, runs a stored profile without a window (-no_gui); its ssh
// chain's first link is bench_chatty_link, which prints the output once the
// session runs (the viewer has said that the desktop connected). The floor is
// the same link printing into `cat > /dev/null`, in the same run. Once with
// lines ended by line feeds, once by carriage returns only (a progress display).
//
// Figures: the time from the link's first byte until it has written the last
// (the reader keeps up or the link waits), and the client's resident memory:
// its level with the session running and silent, and the highest sampled
// while the output flows and just after.
//
//   bench_chatty_session [MiB] [--no-goal]      (default 1024)
//
// Exit status 1 when the client takes more than 1.5 times as long as `cat`, or
// grows more than 2 MiB; --no-goal judges nothing (the test run's tiny run).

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

static const double TIME_GOAL = 1.5;
static const double MEMORY_LIMIT_MIB = 2.0;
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

static bool wait_for_file(const QString& path, const QProcess& process, int msecs)
{
    QDeadlineTimer deadline(msecs);
    while (!QFile::exists(path)) {
        if (deadline.hasExpired() || process.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(5);
    }
    return true;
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

// Times the flow from "go" to "done"; samples the memory of `pid` meanwhile when it is given.
static QString time_flow(const QTemporaryDir& work, const QProcess& process, qint64 pid, run_t* run)
{
    if (!wait_for_file(work.filePath("ready"), process, 60000))
        return QStringLiteral("the session did not start");
    if (pid) {
        QThread::msleep(1000);
        run->floor_kib = run->peak_kib = resident_kib(pid);
    }
    QElapsedTimer timer;
    timer.start();
    touch(work.filePath("go"));
    while (!QFile::exists(work.filePath("done"))) {
        if (process.state() != QProcess::Running)
            return QStringLiteral("it ended during the output");
        if (pid)
            run->peak_kib = qMax(run->peak_kib, resident_kib(pid));
        QThread::msleep(pid ? 20 : 2);
    }
    run->seconds = timer.nsecsElapsed() / 1e9;
    // What the reader still holds, and what it does with it.
    for (int i = 0; pid && i < 20; ++i) {
        run->peak_kib = qMax(run->peak_kib, resident_kib(pid));
        QThread::msleep(50);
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

static QString run_client(const QString& programs, const QString& line_end, qint64 bytes, run_t* run)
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
    }
    QProcess client;
    QProcessEnvironment environment = bench_environment(work, line_end, bytes);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    client.setProcessEnvironment(environment);
    client.setStandardOutputFile(QProcess::nullDevice());
    client.setStandardErrorFile(work.filePath("client.err"));
    client.start(programs + "/remote_display_client", {"-no_gui", "bench"});
    if (!client.waitForStarted())
        return QStringLiteral("the client did not start");
    QString problem = time_flow(work, client, client.processId(), run);
    if (problem.isEmpty() && !client.waitForFinished(60000))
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

    printf("a session printing %lld MiB, the client without a window against cat (goal: time ratio <= %.1f, "
           "memory <= level + %.0f MiB)\n",
           megabytes, TIME_GOAL, MEMORY_LIMIT_MIB);
    printf("%-16s %8s %9s %7s %7s %10s %10s %10s  %s\n", "lines end in", "cat s", "client s", "ratio", "MiB/s",
           "level MiB", "peak MiB", "growth", "verdict");
    bool all_within = true;
    for (const char* line_end : {"lf", "cr"}) {
        run_t floor;
        run_t client;
        QString problem = run_cat(link, QLatin1String(line_end), bytes, &floor);
        if (problem.isEmpty())
            problem = run_client(programs, QLatin1String(line_end), bytes, &client);
        if (!problem.isEmpty()) {
            fprintf(stderr, "%s: %s\n", line_end, qPrintable(problem));
            return 2;
        }
        const double ratio = client.seconds / qMax(floor.seconds, 1e-6);
        const double growth = (client.peak_kib - client.floor_kib) / 1024.0;
        const bool within = ratio <= TIME_GOAL && growth <= MEMORY_LIMIT_MIB;
        all_within = all_within && within;
        printf("%-16s %8.3f %9.3f %7.2f %7.0f %10.2f %10.2f %10.2f  %s\n",
               line_end == QLatin1String("lf") ? "line feed" : "carriage return", floor.seconds, client.seconds,
               ratio, double(megabytes) / client.seconds, client.floor_kib / 1024.0, client.peak_kib / 1024.0,
               growth, !judge ? "not judged" : within ? "within" : "OVER");
        fflush(stdout);
    }
    return !judge || all_within ? 0 : 1;
}
