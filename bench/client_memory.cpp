// The client's resident memory over a session that prints 1 GiB: the client,
// installed from this build tree, runs a stored profile without a window; its
// ssh chain's first link is bench_chatty_link, which prints the output once the
// session runs. The floor is the client's resident size with the session
// started and silent; the figure is the highest size sampled while the output
// flows and just after. Run once with line feeds, once with carriage returns only.
//
//   bench_client_memory [MiB]      (default 1024)
//
// Exit status 1 when a run ends more than 2 MiB above its floor.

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

static const double LIMIT_MIB = 2.0;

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

static bool wait_for_file(const QString& path, const QProcess& client, int msecs)
{
    QDeadlineTimer deadline(msecs);
    while (!QFile::exists(path)) {
        if (deadline.hasExpired() || client.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(20);
    }
    return true;
}

static bool touch(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

static QString mib(long kib)
{
    return QString::number(kib / 1024.0, 'f', 2);
}

struct run_t
{
    long floor = 0;
    long peak = 0;
    long after = 0;
    double seconds = 0;
};

static QString run_session(const QString& install, const QString& line_end, qint64 bytes, run_t* run)
{
    QTemporaryDir work;
    if (!work.isValid())
        return QStringLiteral("no temporary directory");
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

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_CONFIG_HOME", work.filePath("config"));
    environment.insert("BENCH_DIR", work.path());
    environment.insert("BENCH_BYTES", QString::number(bytes));
    environment.insert("BENCH_LINE_END", line_end);
    QProcess client;
    client.setProcessEnvironment(environment);
    client.setStandardOutputFile(QProcess::nullDevice());
    client.setStandardErrorFile(work.filePath("client.err"));
    client.start(install + "/bin/remote_display_client", {"-no_gui", "bench"});
    if (!client.waitForStarted())
        return QStringLiteral("the client did not start");
    const qint64 pid = client.processId();

    if (!wait_for_file(work.filePath("ready"), client, 60000))
        return QStringLiteral("the session did not start");
    QThread::msleep(1000);
    run->floor = resident_kib(pid);
    run->peak = run->floor;

    QElapsedTimer timer;
    timer.start();
    touch(work.filePath("go"));
    while (!QFile::exists(work.filePath("done")) && client.state() == QProcess::Running) {
        run->peak = qMax(run->peak, resident_kib(pid));
        QThread::msleep(50);
    }
    // The client may still be reading what the link wrote last.
    for (int i = 0; i < 20; ++i) {
        run->peak = qMax(run->peak, resident_kib(pid));
        QThread::msleep(50);
    }
    run->seconds = timer.elapsed() / 1000.0;
    run->after = resident_kib(pid);
    run->peak = qMax(run->peak, run->after);

    touch(work.filePath("end"));
    if (!client.waitForFinished(30000)) {
        client.kill();
        client.waitForFinished();
        return QStringLiteral("the client did not end with its session");
    }
    return QString();
}

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    const qint64 bytes = megabytes * 1024 * 1024;

    QTemporaryDir install;
    QProcess installer;
    installer.start(QStringLiteral(RDC_CMAKE_COMMAND),
                    {"--install", RDC_BUILD_DIR, "--prefix", install.path()});
    if (!installer.waitForFinished(120000) || installer.exitCode() != 0) {
        fprintf(stderr, "cannot install the client: %s\n", installer.readAllStandardError().constData());
        return 2;
    }
    // The chain's first link prints the output; the viewer only waits.
    QFile::remove(install.filePath("bin/plinkw.exe"));
    QFile::remove(install.filePath("bin/vavirizodovozedadudav.exe"));
    QFile viewer(install.filePath("bin/vavirizodovozedadudav.exe"));
    if (!QFile::copy(QStringLiteral(RDC_BENCH_BIN_DIR "/bench_chatty_link"), install.filePath("bin/plinkw.exe")) ||
        !viewer.open(QIODevice::WriteOnly) || viewer.write("#!/bin/sh\nexec sleep 3600\n") <= 0) {
        fprintf(stderr, "cannot lay out the benchmark's programs\n");
        return 2;
    }
    viewer.close();
    viewer.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    printf("client resident memory over a session printing %lld MiB (limit: floor + %.0f MiB)\n", megabytes,
           LIMIT_MIB);
    printf("%-18s %10s %10s %10s %12s %8s %10s  %s\n", "lines end in", "floor MiB", "peak MiB", "after MiB",
           "peak-floor", "ratio", "MiB/s", "verdict");
    bool all_within = true;
    for (const char* line_end : {"lf", "cr"}) {
        run_t run;
        const QString problem = run_session(install.path(), QLatin1String(line_end), bytes, &run);
        if (!problem.isEmpty()) {
            fprintf(stderr, "%s: %s\n", line_end, qPrintable(problem));
            return 2;
        }
        const long growth = run.peak - run.floor;
        const bool within = growth <= long(LIMIT_MIB * 1024);
        all_within = all_within && within;
        printf("%-18s %10s %10s %10s %12s %8.3f %10.0f  %s\n",
               line_end == QLatin1String("lf") ? "line feed" : "carriage return", qPrintable(mib(run.floor)),
               qPrintable(mib(run.peak)), qPrintable(mib(run.after)), qPrintable(mib(growth)),
               double(run.peak) / double(run.floor), double(megabytes) / run.seconds,
               within ? "within" : "OVER");
        fflush(stdout);
    }
    return all_within ? 0 : 1;
}
