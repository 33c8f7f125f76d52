// The three stand-in programs (cmd.exe, plinkw.exe and the viewer) run against
// the real things they lean on: OpenSSH's client talking to sshd daemons that
// live in network namespaces made for the test, and TigerVNC's viewer on an
// Xvfb display started here.

#include "common/chain_words.h"
#include "port_holder.h"
#include "own_namespaces.h"
#include "ssh_hosts.h"
#include "x_desktop.h"
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <csignal>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

using namespace test_files;

static const QString BIN_DIR = QStringLiteral(RDC_BIN_DIR);

// The port search runs exactly this through cmd.exe (with the hops filled in).
static const QString PORT_TEST_COMMAND =
    QStringLiteral("cmd.exe /C start \"testing for valid ports\" /WAIT %1 exit");

static QString bin(const QString& name)
{
    return BIN_DIR + '/' + name;
}


// Whatever happens to this test (a crash, the ctest timeout), `process` does not outlive it.
static void end_with_test(QProcess& process)
{
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// Records the path it was started by ($0) and then every argument, one a line,
// and exits with $RDC_STATUS. The file appears complete or not at all.
static const QByteArray RECORD_ARGS_SCRIPT = "#!/bin/sh\n"
                                             "printf '%s\\n' \"$0\" \"$@\" > \"$RDC_RECORD.part\"\n"
                                             "mv \"$RDC_RECORD.part\" \"$RDC_RECORD\"\n"
                                             "exit \"${RDC_STATUS:-0}\"\n";

// Writes its pid and then sleeps for long, as the same process.
static const QByteArray SLEEPER_SCRIPT = "#!/bin/sh\n"
                                         "echo $$ > \"$RDC_RECORD.part\"\n"
                                         "mv \"$RDC_RECORD.part\" \"$RDC_RECORD\"\n"
                                         "exec sleep 600\n";


static bool wait_for_file(const QString& path, int msecs)
{
    QDeadlineTimer deadline(msecs);
    while (!QFile::exists(path)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

// True once `pid` has ended; a zombie nobody has reaped yet counts as ended.
static bool process_ended(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const int after_name = text.lastIndexOf(')');
    return after_name < 0 || text.mid(after_name + 2, 1) == "Z";
}

static bool wait_until_ended(qint64 pid, int msecs)
{
    QDeadlineTimer deadline(msecs);
    while (!process_ended(pid)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

static QStringList command_line_of(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray text = file.readAll();
    if (text.endsWith('\0'))
        text.chop(1);
    QStringList args;
    for (const QByteArray& arg : text.split('\0'))
        args << QString::fromLocal8Bit(arg);
    return args;
}

// The processes `pid` has started that still run.
static QList<qint64> children_of(qint64 pid)
{
    QList<qint64> children;
    for (const QByteArray& child : read_text(QStringLiteral("/proc/%1/task/%1/children").arg(pid)).toLatin1().split(' '))
        if (!child.trimmed().isEmpty() && !process_ended(child.trimmed().toLongLong()))
            children << child.trimmed().toLongLong();
    return children;
}

// The addresses listening on TCP port `port` here.
static QStringList listeners_on(const QString& port)
{
    QProcess ss;
    ss.start(tool("ss"), {"-H", "-l", "-t", "-n", "sport = :" + port});
    ss.waitForFinished(5000);
    QStringList addresses;
    for (const QString& line : QString::fromLocal8Bit(ss.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        addresses << line.simplified().section(' ', 3, 3);
    return addresses;
}

static void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

static bool read_exactly(QIODevice& socket, qint64 size, QByteArray* data, int msecs = 5000)
{
    QDeadlineTimer deadline(msecs);
    while (socket.bytesAvailable() < size) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
    }
    *data = socket.read(size);
    return true;
}


// Sets the ssh hosts up on first use; skips where this machine cannot have them.
#define REQUIRE_SSH_HOSTS()                                                                                  \
    do {                                                                                                      \
        if (!need_hosts()) {                                                                                  \
            if (_hosts_skip)                                                                                  \
                QSKIP(qPrintable(_hosts_problem));                                                            \
            QFAIL(qPrintable(_hosts_problem));                                                                \
        }                                                                                                     \
    } while (false)

class tst_stand_ins : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _temp;
    QString _helper_dir; // on PATH for the cmd.exe tests
    ssh_hosts_t _hosts;
    bool _hosts_tried = false;
    bool _hosts_skip = false;
    QString _hosts_problem;
    x_desktop_t _x_server;
    bool _x_tried = false;
    QString _x_problem;
    int _serial = 0;

    QProcessEnvironment helper_environment(const QString& record, int status = 0) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PATH", _helper_dir + ':' + environment.value("PATH"));
        environment.insert("RDC_RECORD", record);
        environment.insert("RDC_STATUS", QString::number(status));
        return environment;
    }

    bool need_hosts()
    {
        if (!_hosts_tried) {
            _hosts_tried = true;
            _hosts_problem = _hosts.set_up({"alpha", "beta"}, &_hosts_skip);
        }
        return _hosts_problem.isEmpty();
    }

    bool need_x_server()
    {
        if (!_x_tried) {
            _x_tried = true;
            _x_problem = _x_server.start_screen("640x480x24");
        }
        return _x_problem.isEmpty();
    }

private slots:
    void initTestCase()
    {
        for (const char* name : {"cmd.exe", "plinkw.exe", "vavirizodovozedadudav.exe"})
            QVERIFY2(QFileInfo(bin(QLatin1String(name))).isExecutable(), name);
        QVERIFY(_temp.isValid());
        _helper_dir = _temp.filePath("helpers");
        QVERIFY(QDir().mkpath(_helper_dir));
        QVERIFY(write_file(_helper_dir + "/record-args", RECORD_ARGS_SCRIPT, true));
        QVERIFY(write_file(_helper_dir + "/sleeper", SLEEPER_SCRIPT, true));
    }

    void cleanupTestCase()
    {
        _hosts.tear_down();
        _x_server.stop();
    }

    // ---- cmd.exe -------------------------------------------------------------

    void cmd_start_runs_program_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("expected_args");

        QTest::newRow("title, as the port search has it")
            << PORT_TEST_COMMAND.arg("record-args -R 5500:localhost:5500 alpha") << 0
            << QStringList{"-R", "5500:localhost:5500", "alpha", "exit"};
        QTest::newRow("no title, status passed on")
            << QStringLiteral("cmd.exe /C start /WAIT record-args \"two words\" x") << 3
            << QStringList{"two words", "x"};
        QTest::newRow("lower case switches") << QStringLiteral("cmd.exe /c start \"t\" /wait record-args") << 42
                                             << QStringList{};
    }

    // The command is split the way QProcess::startCommand splits the client's.
    void cmd_start_runs_program()
    {
        QFETCH(QString, command);
        QFETCH(int, status);
        QFETCH(QStringList, expected_args);

        const QString record = _temp.filePath(QStringLiteral("record-%1").arg(++_serial));
        QStringList args = QProcess::splitCommand(command);
        QCOMPARE(args.takeFirst(), "cmd.exe");

        QProcess cmd;
        cmd.setProcessEnvironment(helper_environment(record, status));
        cmd.start(bin("cmd.exe"), args);
        QVERIFY(cmd.waitForFinished(10000));
        QCOMPARE(cmd.exitStatus(), QProcess::NormalExit);
        QCOMPARE(cmd.exitCode(), status);
        QCOMPARE(cmd.readAllStandardError(), QByteArray());
        QCOMPARE(read_lines(record), QStringList{_helper_dir + "/record-args"} + expected_args);
    }

    // A program beside cmd.exe wins over one of the same name on PATH, as
    // plinkw.exe beside the client's cmd.exe must.
    void cmd_prefers_program_beside_itself()
    {
        const QString beside = _temp.filePath("beside");
        QVERIFY(QDir().mkpath(beside));
        QFile::remove(beside + "/cmd.exe");
        QVERIFY(QFile::copy(bin("cmd.exe"), beside + "/cmd.exe"));
        QVERIFY(write_file(beside + "/record-args", RECORD_ARGS_SCRIPT, true));
        const QString record = _temp.filePath("record-beside");

        QProcess cmd;
        cmd.setProcessEnvironment(helper_environment(record));
        cmd.start(beside + "/cmd.exe", {"/C", "start", "/WAIT", "record-args", "x"});
        QVERIFY(cmd.waitForFinished(10000));
        QCOMPARE(cmd.exitCode(), 0);
        QCOMPARE(read_lines(record), (QStringList{beside + "/record-args", "x"}));
    }

    // The session runs under /K. There is no console window here to keep open:
    // cmd.exe ends with the program (input still open), with its status, so that
    // the client sees the chain end.
    void cmd_keep_ends_with_program()
    {
        const QString record = _temp.filePath("record-keep");
        QProcess cmd;
        cmd.setProcessEnvironment(helper_environment(record, 5));
        cmd.start(bin("cmd.exe"), {"/K", "start", "/WAIT", "record-args", "k"});
        QVERIFY(cmd.waitForFinished(10000));
        QCOMPARE(read_lines(record), (QStringList{_helper_dir + "/record-args", "k"}));
        QCOMPARE(cmd.exitStatus(), QProcess::NormalExit);
        QCOMPARE(cmd.exitCode(), 5);
    }

    void cmd_ending_takes_program_down_data()
    {
        QTest::addColumn<bool>("hard");
        QTest::newRow("SIGKILL (QProcess::kill)") << true;
        QTest::newRow("SIGTERM (QProcess::terminate)") << false;
    }

    void cmd_ending_takes_program_down()
    {
        QFETCH(bool, hard);
        const QString record = _temp.filePath(hard ? "sleeper-kill" : "sleeper-term");
        QFile::remove(record);

        QProcess cmd;
        cmd.setProcessEnvironment(helper_environment(record));
        cmd.start(bin("cmd.exe"), {"/K", "start", "/WAIT", "sleeper"});
        QVERIFY(wait_for_file(record, 10000));
        const qint64 sleeper = read_lines(record).value(0).toLongLong();
        QVERIFY(sleeper > 0);
        QVERIFY(!process_ended(sleeper));

        if (hard)
            cmd.kill();
        else
            cmd.terminate();
        QVERIFY(cmd.waitForFinished(5000));
        const bool ended = wait_until_ended(sleeper, 5000);
        if (!ended)
            ::kill(pid_t(sleeper), SIGKILL);
        QVERIFY2(ended, "the program started by cmd.exe outlived it");
    }

    void cmd_refuses_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("message");

        const QByteArray usage = "cmd.exe: usage: cmd.exe /C|/K start [\"title\"] [/WAIT] PROGRAM [ARGS...]\n";
        QTest::newRow("missing program")
            << QStringList{"/C", "start", "testing for valid ports", "/WAIT", "no-such-program-here", "a"}
            << QByteArray("Remote Display Client is not completely installed: a program of its own "
                          "(no-such-program-here) is missing. Reinstall the client.\n");
        QTest::newRow("nothing to start") << QStringList{"/C", "start", "title", "/WAIT"} << usage;
        QTest::newRow("unknown switch") << QStringList{"/Q", "start", "/WAIT", "record-args"} << usage;
        QTest::newRow("no arguments") << QStringList{} << usage;
    }

    void cmd_refuses()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, message);

        QProcess cmd;
        cmd.setProcessEnvironment(helper_environment(_temp.filePath("record-refused")));
        cmd.start(bin("cmd.exe"), args);
        QVERIFY(cmd.waitForFinished(10000));
        QCOMPARE(cmd.readAllStandardError(), message);
        QCOMPARE(cmd.readAllStandardOutput(), QByteArray());
        QCOMPARE(cmd.exitCode(), 1);
        QVERIFY(!QFile::exists(_temp.filePath("record-refused")));
    }

    // ---- plinkw.exe against sshd ----------------------------------------------

    void plinkw_port_test_data()
    {
        QTest::addColumn<bool>("through_cmd");
        QTest::addColumn<bool>("port_taken");
        QTest::addColumn<int>("port");

        QTest::newRow("free port") << false << false << 5901;
        QTest::newRow("free port, through cmd.exe") << true << false << 5902;
        QTest::newRow("taken port") << false << true << 5903;
        QTest::newRow("taken port, through cmd.exe") << true << true << 5904;
    }

    // What the port search sees: a usable port gives no output at all, a taken
    // one ssh's forwarding failure.
    void plinkw_port_test()
    {
        QFETCH(bool, through_cmd);
        QFETCH(bool, port_taken);
        QFETCH(int, port);
        REQUIRE_SSH_HOSTS();
        const QString ns = _hosts.namespace_of("alpha");
        QVERIFY(!ns.isEmpty());
        const QString p = QString::number(port);

        port_holder_t holders;
        if (port_taken)
            QCOMPARE(holders.hold(ns, {p.toInt()}), QString());

        const QString hop = "plinkw.exe -F " + _hosts.config() + " -R " + p + ":localhost:" + p + " alpha";
        QStringList args = QProcess::splitCommand(PORT_TEST_COMMAND.arg(hop));
        QString program = bin(args.takeFirst());
        if (!through_cmd) {
            args = args.mid(args.indexOf("plinkw.exe"));
            program = bin(args.takeFirst());
        }

        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, args);
        QVERIFY(process.waitForFinished(30000));
        const QString output = QString::fromLocal8Bit(process.readAll());
        if (port_taken) {
            QCOMPARE(output, "Error: remote port forwarding failed for listen port " + p + "\r\n");
            QCOMPARE(process.exitCode(), 255);
        } else {
            QCOMPARE(output, QString());
            QCOMPARE(process.exitCode(), 0);
        }
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    }

    void plinkw_remote_command_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("status");

        QTest::newRow("output") << QStringList{"-F", "CFG", "-R", "5911:localhost:5911", "alpha", "echo", "hello"}
                                << "hello\r\n" << 0;
        QTest::newRow("exit status") << QStringList{"-F", "CFG", "alpha", "exit", "7"} << QString() << 7;
        // The user's own word on host keys holds: no question about a key nobody knows.
        QTest::newRow("host keys not checked, as configured")
            << QStringList{"-F", "CFG", "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
                           "alpha", "echo", "hello"}
            << "hello\r\n" << 0;
        // The client's chain: the first link gets -t, the next is an "ssh -t" run on
        // the first host, which needs a terminal there.
        QTest::newRow("second hop")
            << QStringList{"-t", "-F", "CFG", "-R", "5912:localhost:5912", "alpha",
                           "ssh", "-t", "-F", "CFG", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=accept-new",
                           "-o", "LogLevel=ERROR", "-R", "5912:localhost:5912", "beta", "echo", "hello"}
            << "hello\r\n" << 0;
    }

    void plinkw_remote_command()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, output);
        QFETCH(int, status);
        REQUIRE_SSH_HOSTS();
        args.replaceInStrings(QRegularExpression("^CFG$"), _hosts.config());

        QProcess plinkw;
        plinkw.setProcessChannelMode(QProcess::MergedChannels);
        plinkw.start(bin("plinkw.exe"), args);
        QVERIFY(plinkw.waitForFinished(30000));
        QCOMPARE(QString::fromLocal8Bit(plinkw.readAll()), output);
        QCOMPARE(plinkw.exitStatus(), QProcess::NormalExit);
        QCOMPARE(plinkw.exitCode(), status);
    }

    // Ending the chain on purpose (the client ends the session) ends ssh with it,
    // and plinkw.exe then has nothing to say about the hosts.
    void plinkw_ended_says_nothing()
    {
        REQUIRE_SSH_HOSTS();
        QProcess plinkw;
        plinkw.setProcessChannelMode(QProcess::MergedChannels);
        plinkw.start(bin("plinkw.exe"),
                     {"-t", "-F", _hosts.config(), "-R", "5913:localhost:5913", "alpha", "ssh", "-t", "-F",
                      _hosts.config(), "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=accept-new", "-o",
                      "LogLevel=ERROR", "-R", "5913:localhost:5913", "beta", "echo ready; exec sleep 60"});
        QByteArray output;
        QDeadlineTimer deadline(20000);
        while (!output.contains("ready\r\n") && plinkw.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            output += plinkw.readAll();
        QCOMPARE(output, QByteArray("ready\r\n"));
        plinkw.terminate();
        QVERIFY(plinkw.waitForFinished(10000));
        QCOMPARE(plinkw.readAll(), QByteArray());
        QCOMPARE(plinkw.exitStatus(), QProcess::NormalExit);
        QCOMPARE(plinkw.exitCode(), 128 + SIGTERM);
    }

    void plinkw_shares_the_test_connection_data()
    {
        QTest::addColumn<bool>("port_taken");
        QTest::addColumn<QString>("session"); // the session's command on the first host; empty: none
        QTest::addColumn<int>("logins");      // on the first host, test and session together

        QTest::newRow("test, then the session") << false << "echo session" << 1;
        QTest::newRow("test, then a session the client ends") << false << "echo ready; exec sleep 60" << 1;
        QTest::newRow("test on a taken port") << true << QString() << 1;
    }

    // The port test's connection to the first host serves the session that
    // follows on the same port; its control socket lies in a directory only
    // the user can enter, and nothing of it is left once the session is over
    // (or the test failed).
    void plinkw_shares_the_test_connection()
    {
        QFETCH(bool, port_taken);
        QFETCH(QString, session);
        QFETCH(int, logins);
        REQUIRE_SSH_HOSTS();
        const QString p = QString::number(5920 + QTest::currentDataTag()[0] % 10);
        // Short: a socket's path has room for about 100 characters.
        QTemporaryDir runtime(QDir::tempPath() + "/rdc-XXXXXX");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        const QString sockets = runtime.filePath("rdc-ssh");
        auto accepted = [this] { return read_text(_hosts.dir() + "/alpha.sshd.log").count("Accepted "); };
        // The shared connection's ssh names its socket, so is found by it.
        auto sharing_left = [&] {
            QStringList left = QDir(sockets).entryList(QDir::System | QDir::Files);
            for (const QString& name : QDir("/proc").entryList(QDir::Dirs))
                if (read_text("/proc/" + name + "/cmdline").contains(sockets))
                    left << "process " + name;
            return left;
        };
        const int accepted_before = accepted();
        port_holder_t holders;
        if (port_taken)
            QCOMPARE(holders.hold(_hosts.namespace_of("alpha"), {p.toInt()}), QString());

        const QStringList link{"-t", "-F", _hosts.config(), "-R", p + ":localhost:" + p, "alpha"};
        QProcess test;
        test.setProcessEnvironment(environment);
        test.start(bin("plinkw.exe"), link + QStringList{"exit"});
        QVERIFY(test.waitForFinished(30000));
        QCOMPARE(test.exitCode(), port_taken ? 255 : 0);
        // Nobody else may enter it (group and others: no rights).
        QVERIFY(QFileInfo(sockets).isDir());
        QCOMPARE(int(QFileInfo(sockets).permissions() & 0x0077), 0);
        if (!session.isEmpty()) {
            QCOMPARE(QDir(sockets).entryList(QDir::System).size(), 1);
            QProcess chain;
            chain.setProcessEnvironment(environment);
            chain.setProcessChannelMode(QProcess::MergedChannels);
            chain.start(bin("plinkw.exe"), link + QStringList{session});
            QByteArray output;
            if (session.contains("sleep")) {
                QTRY_VERIFY_WITH_TIMEOUT((output += chain.readAll()).contains("ready"), 20000);
                chain.terminate();
                QVERIFY(chain.waitForFinished(10000));
                QCOMPARE(chain.exitCode(), 128 + SIGTERM);
            } else {
                QVERIFY(chain.waitForFinished(30000));
                // A terminal as without sharing: its line ends are translated.
                QCOMPARE(chain.readAll(), QByteArray("session\r\n"));
                QCOMPARE(chain.exitCode(), 0);
            }
        }
        QCOMPARE(accepted() - accepted_before, logins);
        QTRY_COMPARE_WITH_TIMEOUT(sharing_left(), QStringList(), 5000);
    }

    // A shared connection that was killed outright leaves its socket behind;
    // the next run on that port removes it and shares a connection of its own.
    void plinkw_clears_a_killed_connection()
    {
        REQUIRE_SSH_HOSTS();
        const QString p = QStringLiteral("5929");
        QTemporaryDir runtime(QDir::tempPath() + "/rdc-XXXXXX");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        const QString sockets = runtime.filePath("rdc-ssh");
        const QStringList link{"-t", "-F", _hosts.config(), "-R", p + ":localhost:" + p, "alpha", "exit"};
        auto masters = [&] {
            QList<qint64> found;
            for (const QString& name : QDir("/proc").entryList(QDir::Dirs))
                if (read_text("/proc/" + name + "/cmdline").contains(sockets))
                    found << name.toLongLong();
            return found;
        };
        auto run_test = [&] {
            QProcess test;
            test.setProcessEnvironment(environment);
            test.start(bin("plinkw.exe"), link);
            return test.waitForFinished(30000) && test.exitStatus() == QProcess::NormalExit && test.exitCode() == 0;
        };

        QVERIFY(run_test());
        QCOMPARE(masters().size(), 1);
        const QStringList first = QDir(sockets).entryList(QDir::System);
        QCOMPARE(first.size(), 1);
        ::kill(pid_t(masters()[0]), SIGKILL);
        QTRY_COMPARE_WITH_TIMEOUT(masters().size(), 0, 5000);
        QCOMPARE(QDir(sockets).entryList(QDir::System), first);

        QVERIFY(run_test());
        QCOMPARE(masters().size(), 1);
        QCOMPARE(QDir(sockets).entryList(QDir::System), first);
        QProcess check;
        check.start(tool("ssh"), {"-o", "ControlPath=" + sockets + '/' + first[0], "-O", "check", "alpha"});
        QVERIFY(check.waitForFinished(10000));
        QCOMPARE(check.exitCode(), 0);
        ::kill(pid_t(masters()[0]), SIGTERM);
        QTRY_COMPARE_WITH_TIMEOUT(masters().size(), 0, 5000);
    }

    // One launch tries ports until the last host takes one: every host logs in
    // once, for all the tests and the session; once the session is over nothing
    // of it is left on the hosts or here.
    void plinkw_one_login_per_launch()
    {
        REQUIRE_SSH_HOSTS();
        QTemporaryDir runtime(QDir::tempPath() + "/rdc-XXXXXX");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        environment.insert("RDC_LAUNCH", "0123456789abcdef");
        const QString sockets = runtime.filePath("rdc-ssh");
        auto accepted = [this](const QString& host) {
            return read_text(_hosts.dir() + '/' + host + ".sshd.log").count("Accepted ");
        };
        const int alpha_before = accepted("alpha");
        const int beta_before = accepted("beta");
        port_holder_t holders;
        QCOMPARE(holders.hold(_hosts.namespace_of("beta"), {5941}), QString());

        auto chain = [&](const QString& p, const QString& last_command) {
            const QString forward = p + ":localhost:" + p;
            return QStringList{"-t", "-F", _hosts.config(), "-R", forward, "alpha",
                               "ssh -F " + _hosts.config() + " -R " + forward + " beta " + last_command};
        };
        // The refused port drawn a second time is refused again (the shared
        // connection that was refused it still lists it among its forwardings).
        for (const QString p : {"5941", "5941", "5942"}) {
            QProcess test;
            test.setProcessEnvironment(environment);
            test.setProcessChannelMode(QProcess::MergedChannels);
            test.start(bin("plinkw.exe"), chain(p, "exit"));
            QVERIFY(test.waitForFinished(30000));
            const QString output = QString::fromLocal8Bit(test.readAll());
            QVERIFY2(test.exitCode() == (p == "5941" ? 255 : 0), qPrintable(output));
            QCOMPARE(output.contains("remote port forwarding failed for listen port " + p), p == "5941");
        }
        QProcess session;
        session.setProcessEnvironment(environment);
        session.setProcessChannelMode(QProcess::MergedChannels);
        session.start(bin("plinkw.exe"), chain("5942", "echo session"));
        QVERIFY(session.waitForFinished(30000));
        const QString said = QString::fromLocal8Bit(session.readAll());
        QVERIFY2(said.startsWith("session\r\n"), qPrintable(said));
        QCOMPARE(session.exitCode(), 0);

        QCOMPARE(accepted("alpha") - alpha_before, 1);
        QCOMPARE(accepted("beta") - beta_before, 1);
        QCOMPARE(QDir(sockets).entryList(QDir::System | QDir::Files), QStringList());
        QCOMPARE(QDir("/tmp").entryList({".rdc-*"}, QDir::System | QDir::Hidden), QStringList());
        QTRY_COMPARE_WITH_TIMEOUT(QDir(QDir::homePath()).entryList({".rdc-*"}, QDir::System | QDir::Hidden),
                                  QStringList(), 5000);
    }

    void plinkw_shares_later_links_data()
    {
        QTest::addColumn<QString>("link_options"); // the second link's options
        QTest::addColumn<int>("logins");           // on the second host, test and session together
        QTest::addColumn<bool>("retried");         // the test ran once more without sharing

        QTest::newRow("shared") << QString() << 1 << false;
        // The user's control path comes first, so the second link cannot make its socket.
        QTest::newRow("hop cannot make the socket") << "-oControlPath=/nonexistent/rdc-%C" << 3 << true;
    }

    // The later links share their connections between the port test and the
    // session too. A hop where ssh cannot make the control socket (and then
    // gives up) gets the test again without sharing, and the session on that
    // port shares nothing beyond the first host; the note saying so goes with
    // the session.
    void plinkw_shares_later_links()
    {
        QFETCH(QString, link_options);
        QFETCH(int, logins);
        QFETCH(bool, retried);
        REQUIRE_SSH_HOSTS();
        const QString p = QString::number(5935 + QTest::currentDataTag()[0] % 10);
        QTemporaryDir runtime(QDir::tempPath() + "/rdc-XXXXXX");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        const QString note = runtime.filePath("rdc-ssh/" + p + "-later-links-alone");
        auto accepted = [this] { return read_text(_hosts.dir() + "/beta.sshd.log").count("Accepted "); };
        const int accepted_before = accepted();

        const QString forward = p + ":localhost:" + p;
        const QString second_link = "ssh -F " + _hosts.config() + " " + link_options + " -R " + forward + " beta";
        const QStringList first_link{"-t", "-F", _hosts.config(), "-R", forward, "alpha"};
        QProcess test;
        test.setProcessEnvironment(environment);
        test.setProcessChannelMode(QProcess::MergedChannels);
        test.start(bin("plinkw.exe"), first_link + QStringList{second_link + " exit"});
        QVERIFY(test.waitForFinished(30000));
        const QString tested = QString::fromLocal8Bit(test.readAll());
        QCOMPARE(test.exitCode(), 0);
        QCOMPARE(tested.contains("unix_listener: "), retried);
        QCOMPARE(QFileInfo::exists(note), retried);

        QProcess session;
        session.setProcessEnvironment(environment);
        session.setProcessChannelMode(QProcess::MergedChannels);
        session.start(bin("plinkw.exe"), first_link + QStringList{second_link + " echo session"});
        QVERIFY(session.waitForFinished(30000));
        const QString said = QString::fromLocal8Bit(session.readAll());
        QVERIFY2(said.startsWith("session\r\n"), qPrintable(said));
        QCOMPARE(session.exitCode(), 0);
        QCOMPARE(accepted() - accepted_before, logins);
        QVERIFY(!QFileInfo::exists(note));
    }

    void plinkw_later_link_stops_on_forwarding_failure_data()
    {
        QTest::addColumn<QStringList>("link_options");
        QTest::addColumn<QString>("first_words");

        QTest::newRow("link that warns first")
            << QStringList{"-o", "UserKnownHostsFile=/dev/null", "-o", "StrictHostKeyChecking=no"}
            << "Warning: Permanently added 'beta'";
        QTest::newRow("link at a quiet log level")
            << QStringList{"-o", "StrictHostKeyChecking=accept-new", "-o", "LogLevel=ERROR"} << "Error: ";
    }

    // The port is taken on the second host: the chain's second link ends there
    // and says so, as the first link does, whatever it printed before and
    // whatever its log level; the command beyond it never runs.
    void plinkw_later_link_stops_on_forwarding_failure()
    {
        QFETCH(QStringList, link_options);
        QFETCH(QString, first_words);
        REQUIRE_SSH_HOSTS();
        const QString p = QStringLiteral("5914");
        port_holder_t holders;
        QCOMPARE(holders.hold(_hosts.namespace_of("beta"), {p.toInt()}), QString());

        const QString forward = p + ":localhost:" + p;
        QProcess plinkw;
        plinkw.setProcessChannelMode(QProcess::MergedChannels);
        end_with_test(plinkw);
        plinkw.start(bin("plinkw.exe"), QStringList{"-t", "-F", _hosts.config(), "-R", forward, "alpha", "ssh", "-t",
                                                    "-F", _hosts.config(), "-o", "BatchMode=yes"} +
                                            link_options +
                                            QStringList{"-R", forward, "beta", "'echo started; sleep 30'"});
        QVERIFY(plinkw.waitForFinished(20000));
        const QString output = QString::fromLocal8Bit(plinkw.readAll());
        QVERIFY2(output.startsWith(first_words), qPrintable(output));
        QVERIFY2(output.contains("Error: remote port forwarding failed for listen port " + p + "\r"),
                 qPrintable(output));
        QVERIFY2(!output.contains("started"), qPrintable(output));
        // The refusal says why: no login is said to have failed.
        QVERIFY2(!output.contains(RDC_NO_FURTHER) && !output.contains(RDC_CANNOT_CONNECT), qPrintable(output));
        QCOMPARE(plinkw.exitCode(), 255);
    }

    // The viewer's reverse connection travels the tunnel: a connection made on
    // the host to its localhost:P reaches the viewer's socket here, in the
    // user's private directory; nothing listens on P on this computer.
    void plinkw_forward_carries_connection()
    {
        REQUIRE_SSH_HOSTS();
        QTemporaryDir runtime(QDir::tempPath() + "/rdc-XXXXXX");
        QVERIFY(QDir().mkdir(runtime.filePath("rdc-ssh")));
        QVERIFY(QFile::setPermissions(runtime.filePath("rdc-ssh"), QFile::ReadOwner | QFile::WriteOwner |
                                                                       QFile::ExeOwner));
        const QString p = QStringLiteral("5916");
        QLocalServer viewer;
        QVERIFY(viewer.listen(runtime.filePath("rdc-ssh/" + p + ".viewer")));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", runtime.path());

        QProcess plinkw;
        plinkw.setProcessEnvironment(environment);
        plinkw.setProcessChannelMode(QProcess::MergedChannels);
        plinkw.start(bin("plinkw.exe"), {"-F", _hosts.config(), "-R", p + ":localhost:" + p, "alpha",
                                         "echo through-the-tunnel | nc -N 127.0.0.1 " + p});
        QVERIFY2(viewer.waitForNewConnection(20000), "nothing came through the tunnel");
        QCOMPARE(listeners_on(p), QStringList());
        QLocalSocket* socket = viewer.nextPendingConnection();
        QByteArray data;
        while (!data.endsWith('\n') && socket->waitForReadyRead(5000))
            data += socket->readAll();
        QCOMPARE(data, QByteArray("through-the-tunnel\n"));
        socket->close(); // nc on the host ends when we do
        QVERIFY(plinkw.waitForFinished(20000));
        QCOMPARE(plinkw.readAll(), QByteArray());
        QCOMPARE(plinkw.exitCode(), 0);
    }

    // ---- the viewer ---------------------------------------------------------

    void viewer_listens_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QStringList>("viewer_args");
        QTest::addColumn<int>("first_encoding"); // RFB number; -1: TigerVNC's own choice

        QTest::newRow("Zlib") << "Zlib" << QStringList{"-PreferredEncoding", "ZRLE"} << 16;
        QTest::newRow("zlib") << "zlib" << QStringList{"-PreferredEncoding", "ZRLE"} << 16;
        QTest::newRow("HexTile") << "HexTile" << QStringList{"-PreferredEncoding", "Hextile"} << 5;
        QTest::newRow("CoRRE") << "CoRRE" << QStringList{"-PreferredEncoding", "Hextile"} << 5;
        QTest::newRow("Tight") << "Tight" << QStringList{"-PreferredEncoding", "Tight"} << 7;
        QTest::newRow("Raw") << "Raw" << QStringList{"-PreferredEncoding", "Raw"} << 0;
        QTest::newRow("unknown") << "Ultra" << QStringList{} << -1;
    }

    // The viewer becomes TigerVNC's vncviewer (same process, so killing it ends the
    // viewer), listens on the port, speaks RFB to whoever connects and asks for the
    // encoding we mapped first.
    void viewer_listens()
    {
        QFETCH(QString, encoding);
        QFETCH(QStringList, viewer_args);
        QFETCH(int, first_encoding);
        if (QStandardPaths::findExecutable("vncviewer").isEmpty())
            QSKIP("TigerVNC's vncviewer is not installed");
        if (!need_x_server())
            QSKIP(qPrintable(_x_problem));

        quint16 port = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            port = probe.serverPort();
        }
        const QString p = QString::number(port);
        // Short: a socket's path has room for about 100 characters.
        QTemporaryDir runtime(QDir::tempPath() + "/rdc-XXXXXX");
        const QString desktop_path = runtime.filePath("rdc-ssh/" + p + ".viewer");

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", _x_server.display());
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        QProcess viewer;
        viewer.setProcessChannelMode(QProcess::MergedChannels);
        viewer.setProcessEnvironment(environment);
        end_with_test(viewer);
        viewer.start(bin("vavirizodovozedadudav.exe"), {"/listen", p, "/encoding", encoding});
        QVERIFY(viewer.waitForStarted());

        // TigerVNC's viewer runs as its child, connected to it through a socket
        // of its own.
        QList<qint64> children;
        QStringList command;
        QDeadlineTimer started(15000);
        // Until the child has become the viewer: between fork and exec it is
        // still the stand-in, or has no command line at all.
        while ((command.isEmpty() || command[0].endsWith("vavirizodovozedadudav.exe")) && !started.hasExpired()) {
            QThread::msleep(50);
            children = children_of(viewer.processId());
            command = children.isEmpty() ? QStringList() : command_line_of(children[0]);
        }
        QCOMPARE(children.size(), 1);
        QCOMPARE(command.mid(0, command.size() - 1), QStringList{"vncviewer"} + viewer_args);
        const QString socket_path = command.value(command.size() - 1);
        QVERIFY2(socket_path.startsWith('/'), qPrintable(socket_path));
        // Once the viewer is connected, the socket's name is gone.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(socket_path), 10000);

        // The desktop's way in is a socket only the user may reach, in a
        // directory only the user may enter; no TCP port listens.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(desktop_path), 10000);
        QCOMPARE(int(QFileInfo(desktop_path).permissions() & 0x0077), 0);
        QCOMPARE(int(QFileInfo(runtime.filePath("rdc-ssh")).permissions() & 0x0077), 0);
        QCOMPARE(listeners_on(p), QStringList());
        QTcpSocket tcp;
        tcp.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(!tcp.waitForConnected(5000));

        QLocalSocket socket;
        socket.connectToServer(desktop_path);
        QVERIFY(socket.waitForConnected(5000));
        // One connection is all it takes: then nobody else gets in.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(desktop_path), 10000);

        // We are the server of a reverse connection: version, no security, init.
        QByteArray data;
        socket.write("RFB 003.008\n");
        QVERIFY(read_exactly(socket, 12, &data));
        QCOMPARE(data, QByteArray("RFB 003.008\n"));
        socket.write(QByteArray("\x01\x01", 2)); // one security type: None
        QVERIFY(read_exactly(socket, 1, &data));
        QCOMPARE(data, QByteArray("\x01", 1));
        socket.write(QByteArray(4, '\0')); // security result: OK
        QVERIFY(read_exactly(socket, 1, &data)); // ClientInit
        // ServerInit: 64x48, 32 bpp depth 24 little-endian true colour rgb888, name "test".
        socket.write(QByteArray::fromHex("00400030" "20180001" "00ff00ff00ff" "100800" "000000" "00000004") +
                     "test");

        // Read its messages up to SetEncodings; the first real encoding in it is its preference.
        const QList<qint32> real_encodings{0, 1, 2, 4, 5, 7, 16};
        int preferred = -2;
        while (preferred == -2) {
            QVERIFY(read_exactly(socket, 1, &data));
            const int type = quint8(data[0]);
            if (type == 0) { // SetPixelFormat
                QVERIFY(read_exactly(socket, 19, &data));
            } else if (type == 3) { // FramebufferUpdateRequest
                QVERIFY(read_exactly(socket, 9, &data));
            } else {
                QCOMPARE(type, 2); // SetEncodings
                QVERIFY(read_exactly(socket, 3, &data));
                const int count = qFromBigEndian<quint16>(data.constData() + 1);
                QVERIFY(read_exactly(socket, 4 * count, &data));
                preferred = -1;
                for (int i = 0; i < count && preferred == -1; ++i) {
                    const qint32 number = qFromBigEndian<qint32>(data.constData() + 4 * i);
                    if (real_encodings.contains(number))
                        preferred = number;
                }
            }
        }
        if (first_encoding >= 0)
            QCOMPARE(preferred, first_encoding);
        else
            QVERIFY(preferred >= 0);

        socket.abort();
        stop(viewer);
    }

    void viewer_ends_with_us_data()
    {
        QTest::addColumn<int>("signal_number");
        QTest::newRow("SIGKILL") << int(SIGKILL);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }

    // However the viewer program is ended, TigerVNC's viewer goes with it.
    void viewer_ends_with_us()
    {
        QFETCH(int, signal_number);
        if (QStandardPaths::findExecutable("vncviewer").isEmpty())
            QSKIP("TigerVNC's vncviewer is not installed");
        if (!need_x_server())
            QSKIP(qPrintable(_x_problem));
        QTemporaryDir runtime(QDir::tempPath() + "/rdc-XXXXXX");
        const QString desktop_path = runtime.filePath("rdc-ssh/5915.viewer");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", _x_server.display());
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        QProcess viewer;
        viewer.setProcessEnvironment(environment);
        end_with_test(viewer);
        viewer.start(bin("vavirizodovozedadudav.exe"), {"/listen", "5915", "/encoding", "Zlib"});
        QVERIFY(viewer.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(children_of(viewer.processId()).size(), 1, 15000);
        const qint64 vncviewer = children_of(viewer.processId()).value(0);

        ::kill(pid_t(viewer.processId()), signal_number);
        QVERIFY(viewer.waitForFinished(10000));
        const bool ended = wait_until_ended(vncviewer, 10000);
        if (!ended)
            ::kill(pid_t(vncviewer), SIGKILL);
        QVERIFY2(ended, "TigerVNC's viewer outlived the viewer program");

        // Whatever a viewer killed outright left behind, the next one on the
        // same port takes the desktop.
        QProcess next;
        next.setProcessChannelMode(QProcess::MergedChannels);
        next.setProcessEnvironment(environment);
        end_with_test(next);
        next.start(bin("vavirizodovozedadudav.exe"), {"/listen", "5915", "/encoding", "Zlib"});
        QVERIFY(next.waitForStarted());
        bool connected = false;
        QString why;
        for (QDeadlineTimer deadline(15000); !connected && !deadline.hasExpired(); QThread::msleep(50)) {
            QLocalSocket desktop;
            desktop.connectToServer(desktop_path);
            connected = desktop.waitForConnected(1000);
            why = desktop.errorString();
        }
        QVERIFY2(connected, qPrintable(next.readAll() + ' ' + why));
        QCOMPARE(next.state(), QProcess::Running);
        stop(next);
        QVERIFY(!QFileInfo::exists(desktop_path));
    }

    // A port taken here ends the viewer at once, and it says why.
    void viewer_port_taken()
    {
        if (QStandardPaths::findExecutable("vncviewer").isEmpty())
            QSKIP("TigerVNC's vncviewer is not installed");
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost));
        const QString p = QString::number(taken.serverPort());
        QProcess viewer;
        viewer.start(bin("vavirizodovozedadudav.exe"), {"/listen", p, "/encoding", "Zlib"});
        QVERIFY(viewer.waitForFinished(10000));
        QCOMPARE(viewer.readAllStandardOutput(),
                 ("VNC viewer: cannot use port " + p + ": Address already in use\n").toLocal8Bit());
        QCOMPARE(viewer.exitCode(), 1);
    }

    void viewer_without_vncviewer()
    {
        QTemporaryDir empty;
        QVERIFY(empty.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PATH", empty.path());
        QProcess viewer;
        viewer.setProcessEnvironment(environment);
        viewer.start(bin("vavirizodovozedadudav.exe"), {"/listen", "5999", "/encoding", "Zlib"});
        QVERIFY(viewer.waitForFinished(10000));
        QCOMPARE(viewer.readAllStandardOutput(),
                 QByteArray("VNC viewer: no VNC viewer found: install TigerVNC's \"vncviewer\" "
                            "(Debian package tigervnc-viewer).\n"));
        QCOMPARE(viewer.readAllStandardError(), QByteArray());
        QCOMPARE(viewer.exitStatus(), QProcess::NormalExit);
        QCOMPARE(viewer.exitCode(), 1);
    }

    void viewer_refuses_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no arguments") << QStringList{};
        QTest::newRow("no port") << QStringList{"/encoding", "Zlib"};
        QTest::newRow("port not a number") << QStringList{"/listen", "59x1", "/encoding", "Zlib"};
        QTest::newRow("port missing after /listen") << QStringList{"/encoding", "Zlib", "/listen"};
    }

    void viewer_refuses()
    {
        QFETCH(QStringList, args);
        QProcess viewer;
        viewer.start(bin("vavirizodovozedadudav.exe"), args);
        QVERIFY(viewer.waitForFinished(10000));
        QCOMPARE(viewer.readAllStandardOutput(),
                 QByteArray("VNC viewer: usage: /listen PORT [/encoding NAME]\n"));
        QCOMPARE(viewer.exitCode(), 2);
    }
};

int main(int argc, char** argv)
{
    // What the sessions leave in /tmp and in the home directory is this run's alone.
    const QString own = use_own_tmp_and_home();
    if (!own.isEmpty())
        fprintf(stderr, "tst_stand_ins: %s; other runs' sessions may show among ours\n", qPrintable(own));
    QCoreApplication application(argc, argv);
    tst_stand_ins test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_stand_ins.moc"
