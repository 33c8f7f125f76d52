// hx_qt_process_t against small helper programs built beside this test: what it
// echoes and logs on standard output, what it keeps in its message buffer, and
// how it ends a process together with the one depending on it.

#include "app/debug_log.h"
#include "process/hx_qt_process.h"

#include <QFile>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

const int TIMEOUT_MSECS = 30000;

// Builds a helper's path by joining RDC_TEST_BIN_DIR, "/proc_helper_" and the name, so
// helper("crash") gives <dir>/proc_helper_crash. The macro has to be a string literal for this
// joining to compile.
QString helper(const char* name)
{
    return QStringLiteral(RDC_TEST_BIN_DIR "/proc_helper_") + QLatin1String(name);
}

// The start trace line includes this operating system name, so the expected line is built from the
// same Qt call and matches on any machine.
QString os_name()
{
    return QSysInfo::prettyProductName();
}

// The message buffer and the trace hold this exact text after a crash. The crash, kill and restart
// tests all compare against it.
QString crash_text()
{
    return QStringLiteral("The process crashed some time after starting successfully.");
}

// Sends this process's standard output into a temporary file while it lives,
// with the debug trace switched on or off for that time.
class stdout_capture_t
{
public:
    // If the temporary file cannot be opened, _saved_fd stays -1, active() is false and nothing is
    // redirected, so each test checks active() first. Flushing before dup2 keeps text that was
    // buffered earlier out of the file. The trace is switched on only after the redirect, so all
    // of the run's trace lands in the file.
    explicit stdout_capture_t(bool debug)
    {
        if (!_file.open())
            return;
        fflush(stdout);
        _saved_fd = dup(STDOUT_FILENO);
        dup2(_file.handle(), STDOUT_FILENO);
        set_debug_output(debug);
    }
    // Left early, as by a failed check: QtTest's own report went into the
    // capture too, so pass everything on to the real standard output.
    ~stdout_capture_t()
    {
        // Not active means take() already ended the capture or the constructor failed, so there is
        // nothing to pass on.
        if (!active())
            return;
        QByteArray text = peek().toLocal8Bit();
        // A missing final line end is added so the replayed text does not run into whatever the
        // real output prints next.
        if (!text.isEmpty() && !text.endsWith('\n'))
            text += '\n';
        // The real standard output is restored before writing, otherwise the text would go back
        // into the capture file.
        restore();
        fwrite(text.constData(), 1, size_t(text.size()), stdout);
        fflush(stdout);
    }

    bool active() const { return _saved_fd >= 0; }

    // What has been written so far, capture still running.
    QString peek() { return QString::fromLocal8Bit(peek_bytes()); }
    // Reads through a second QFile opened on the same path instead of the capture handle, which
    // the redirected descriptor shares, so the write position is left alone. The flush first makes
    // bytes still held in stdio's buffer visible. An unreadable file gives a marker text that
    // fails any comparison rather than passing as empty output.
    QByteArray peek_bytes()
    {
        fflush(stdout);
        QFile file(_file.fileName());
        if (!file.open(QIODevice::ReadOnly))
            return "<capture file unreadable>";
        return file.readAll();
    }

    // Ends the capture and returns everything written.
    QString take() { return QString::fromLocal8Bit(take_bytes()); }
    // The bytes are read while the capture is still running, then the capture ends. After that,
    // peek_bytes still reads the same file, because it stays until the object is destroyed.
    QByteArray take_bytes()
    {
        const QByteArray bytes = peek_bytes();
        restore();
        return bytes;
    }

private:
    // Returns at once once restored, so take() followed by the destructor switches the descriptor
    // back only once. The trace is turned off and pending bytes are flushed into the file before
    // the saved descriptor is put back. Closing it and storing -1 makes active() false.
    void restore()
    {
        if (_saved_fd < 0)
            return;
        set_debug_output(false);
        fflush(stdout);
        dup2(_saved_fd, STDOUT_FILENO);
        close(_saved_fd);
        _saved_fd = -1;
    }

    // QTemporaryFile removes the file when the capture object is destroyed.
    QTemporaryFile _file;
    // Copy of the real standard output descriptor while capturing, -1 otherwise.
    int _saved_fd = -1;
};

// Keeps, in their original order, the lines that start with any of the prefixes. The break stops a
// line from being added twice when several prefixes match. This picks the trace lines out of a
// capture that also holds other output.
QStringList lines_starting_with(const QString& text, const QStringList& prefixes)
{
    QStringList found;
    const QStringList lines = text.split('\n');
    for (const QString& line : lines) {
        for (const QString& prefix : prefixes) {
            if (line.startsWith(prefix)) {
                found << line;
                break;
            }
        }
    }
    return found;
}

bool process_gone(qint64 pid)
{
    // Signal 0 only asks whether the pid exists, and ESRCH means it does not. A zombie still
    // answers, so true also means the process has been reaped.
    return ::kill(pid_t(pid), 0) == -1 && errno == ESRCH;
}

} // namespace

class tst_hx_qt_process : public QObject
{
    Q_OBJECT

private slots:
    void normal_exit_data();
    void normal_exit();
    void output_echoed_as_it_arrives_data();
    void output_echoed_as_it_arrives();
    void nul_byte_ends_the_text();
    void crash_data();
    void crash();
    void missing_program();
    void kill_ends_dependent_first();
    void command_line_without_arguments_is_split();
    void next_execute_starts_afresh();
    void message_buffer_keeps_bounded_tail_data();
    void message_buffer_keeps_bounded_tail();
};

void tst_hx_qt_process::normal_exit_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("expected_command");

    // When a label is given it is the command name. With an empty label, command() falls back to
    // the program path, as the last row expects.
    QTest::newRow("labelled, code 0") << "exit job" << 0 << "exit job";
    QTest::newRow("labelled, code 3") << "exit job" << 3 << "exit job";
    QTest::newRow("no label, code 255") << QString() << 255 << helper("exit_code");
}

void tst_hx_qt_process::normal_exit()
{
    QFETCH(QString, label);
    QFETCH(int, code);
    QFETCH(QString, expected_command);

    hx_qt_process_t process;
    // The spy is attached before execute so that no emission of process_finished is missed.
    QSignalSpy finished(&process, &hx_qt_process_t::process_finished);
    stdout_capture_t capture(true);
    QVERIFY(capture.active());

    // The helper is given the wanted exit code as its only argument.
    QVERIFY(process.execute(helper("exit_code"), {QString::number(code)}, label));
    QCOMPARE(process.command(), expected_command);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, TIMEOUT_MSECS);
    const QString out = capture.take();

    // The start trace shows the command name in quotes and the OS name, then a tab and the program
    // followed by its arguments joined by spaces.
    const QString start = "hx_qt_process_t::execute - starting \"" + expected_command + "\" on " + os_name() +
                          ":\n\t" + helper("exit_code") + " " + QString::number(code) + "\n";
    QVERIFY2(out.startsWith(start), qPrintable(out));
    // The helper prints nothing, so the message buffer line ends empty right after "message
    // buffer: ".
    const QString end = "hx_qt_process_t::finished - The command \"" + expected_command +
                        "\" exited normally. The exit code is: " + QString::number(code) +
                        "\nhx_qt_process_t::finished - message buffer: \n";
    QVERIFY2(out.endsWith(end), qPrintable(out));
    QVERIFY(process.message_buffer().isEmpty());
}

void tst_hx_qt_process::output_echoed_as_it_arrives_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QStringList>("kept");

    // Each entry in kept is what the buffer holds for one read. In the UTF-8 row the lone lead
    // byte 0xc3 is held back until its second byte arrives, so the first entry is "caf" and the
    // second begins with é, while standard output still gets the raw bytes.
    QTest::newRow("line in two pieces") << QByteArray("first part") << QByteArray("second part\n")
                                        << QStringList{"first part", "second part\n"};
    QTest::newRow("UTF-8 character cut in two") << QByteArray("caf\xc3") << QByteArray("\xa9 ol\xc3\xa9\n")
                                                << QStringList{"caf", "é olé\n"};
    QTest::newRow("carriage returns only") << QByteArray("10%\r") << QByteArray("20%\r")
                                           << QStringList{"10%\r", "20%\r"};
}

// Output goes to standard output byte for byte as each piece arrives, without
// waiting for a line end; the buffer keeps the text of each piece.
void tst_hx_qt_process::output_echoed_as_it_arrives()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QStringList, kept);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString go_file = dir.filePath("go");

    hx_qt_process_t process;
    QSignalSpy finished(&process, &hx_qt_process_t::process_finished);
    // The trace is off here, so the capture holds nothing but the echoed bytes.
    stdout_capture_t capture(false);
    QVERIFY(capture.active());

    // The pieces go through the command line as hex so that any byte survives. go_file is created
    // only after the first piece has shown up, which makes the two pieces arrive as separate
    // reads.
    QVERIFY(process.execute(helper("split_line"),
                            {go_file, QString::fromLatin1(first.toHex()), QString::fromLatin1(second.toHex())},
                            "split"));
    // Polls until exactly the first piece is in the capture. This proves it was echoed before any
    // line end arrived.
    QTRY_COMPARE_WITH_TIMEOUT(capture.peek_bytes(), first, TIMEOUT_MSECS);

    // Creating this empty file is what lets the helper send its second piece.
    QFile go(go_file);
    QVERIFY(go.open(QIODevice::WriteOnly));
    go.close();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, TIMEOUT_MSECS);

    // Every byte is passed on unchanged and in order, including the cut UTF-8 character and the
    // bare carriage returns.
    QCOMPARE(capture.take_bytes(), first + second);
    QCOMPARE(process.message_buffer(), kept);
}

void tst_hx_qt_process::nul_byte_ends_the_text()
{
    hx_qt_process_t process;
    QSignalSpy finished(&process, &hx_qt_process_t::process_finished);
    stdout_capture_t capture(true);
    QVERIFY(capture.active());

    // The helper writes one chunk holding a NUL byte in the middle.
    QVERIFY(process.execute(helper("nul_byte"), {"chunk"}, "nul"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, TIMEOUT_MSECS);
    const QByteArray out = capture.take_bytes();

    // The trace line for the chunk (its text ends at the NUL), straight after it
    // the chunk itself, every byte of it.
    const QByteArray echoed("before\0after\n", 13);
    // Expected: the trace line shows "Data: before", so the traced text stops at the NUL. The raw
    // 13 bytes follow at once, and the next trace line starts right after them.
    QVERIFY2(out.contains("hx_qt_process_t::readFromStdout - readFromStdout signal received for command "
                          "\"nul\"\n\tData: before\n" + echoed + "hx_qt_process_t::"),
             out.constData());
    // Like the trace, the buffer keeps only the text before the NUL.
    QCOMPARE(process.message_buffer(), QStringList{"before"});
}

void tst_hx_qt_process::crash_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("signal_number");

    // The expected exit code in the finished line is the signal number, for example 6 for SIGABRT
    // on Linux.
    QTest::newRow("abort") << "abort" << int(SIGABRT);
    QTest::newRow("segmentation fault") << "segv" << int(SIGSEGV);
}

void tst_hx_qt_process::crash()
{
    QFETCH(QString, how);
    QFETCH(int, signal_number);

    hx_qt_process_t process;
    QSignalSpy finished(&process, &hx_qt_process_t::process_finished);
    stdout_capture_t capture(true);
    QVERIFY(capture.active());

    QVERIFY(process.execute(helper("crash"), {how}, "crasher"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, TIMEOUT_MSECS);
    const QString out = capture.take();

    // A crash first produces an error trace with the crash text.
    QVERIFY2(out.contains("hx_qt_process_t::error - error signal received for command \"crasher\"\n\t" +
                          crash_text() + "\n"),
             qPrintable(out));
    // After a crash, the finished line gives the signal number as the exit code and repeats the
    // crash text. The message buffer line shows that text once.
    const QString end = "hx_qt_process_t::finished - The command \"crasher\" did NOT exit normally. "
                        "The exit code is: " +
                        QString::number(signal_number) + "\n" + crash_text() +
                        "\nhx_qt_process_t::finished - message buffer: " + crash_text() + "\n";
    QVERIFY2(out.endsWith(end), qPrintable(out));
    // The buffer holds only the crash text; any earlier output of the helper is not kept alongside
    // it.
    QCOMPARE(process.message_buffer(), QStringList{crash_text()});
}

void tst_hx_qt_process::missing_program()
{
    const QString failed_text = QStringLiteral(
        "The process failed to start. Either the invoked program is missing, or you may have insufficient "
        "permissions to invoke the program.");

    hx_qt_process_t process;
    QSignalSpy finished(&process, &hx_qt_process_t::process_finished);
    stdout_capture_t capture(true);
    QVERIFY(capture.active());

    // The capture is read right after execute, without waiting, because the failure to start is
    // expected while execute runs. execute then returns false and process_finished is never
    // emitted.
    QVERIFY(!process.execute(helper("does_not_exist"), {"x"}, "missing"));
    const QString out = capture.take();

    QVERIFY2(out.contains("hx_qt_process_t::error - error signal received for command \"missing\"\n\t" +
                          failed_text + "\n"),
             qPrintable(out));
    QCOMPARE(process.message_buffer(), QStringList{failed_text});
    QCOMPARE(finished.count(), 0);
}

void tst_hx_qt_process::kill_ends_dependent_first()
{
    hx_qt_process_t owner;
    hx_qt_process_t dependent;
    QStringList finish_order;
    // Each lambda appends its name when its process finishes, so finish_order records the order of
    // the finish reports.
    connect(&owner, &hx_qt_process_t::process_finished, this, [&] { finish_order << "owner"; });
    connect(&dependent, &hx_qt_process_t::process_finished, this, [&] { finish_order << "dependent"; });

    stdout_capture_t capture(true);
    QVERIFY(capture.active());

    // Both have said "ready", so both ignore SIGTERM by now.
    QVERIFY(dependent.execute_wait(helper("ignore_term"), {"60"}, "dep"));
    QVERIFY(owner.execute_wait(helper("ignore_term"), {"60"}, "own"));
    const qint64 owner_pid = owner.process_id();
    const qint64 dependent_pid = dependent.process_id();
    QVERIFY(owner_pid > 0 && dependent_pid > 0);

    // After linking, kill on the owner is expected to trace the owner's termination, then end the
    // dependent and let it report first. Both ignore SIGTERM, so both exit codes are SIGKILL's.
    owner.set_dependent_process(&dependent);
    owner.kill();
    // This is checked right after kill, without waiting, so kill must see both processes finished
    // before it returns.
    QCOMPARE(finish_order, QStringList({"dependent", "owner"}));
    QVERIFY(process_gone(owner_pid));
    QVERIFY(process_gone(dependent_pid));

    // The link is gone: a second kill touches only the owner.
    owner.kill();
    // Waiting 100 ms gives any late finish report time to arrive; none should, since the owner had
    // already ended.
    QTest::qWait(100);
    QCOMPARE(finish_order, QStringList({"dependent", "owner"}));
    const QString out = capture.take();

    QVERIFY2(out.contains("hx_qt_process_t::execute_wait\nhx_qt_process_t::execute - starting \"dep\""),
             qPrintable(out));
    const QStringList expected = {
        "hx_qt_process_t::set_dependent_process - setting command  \"dep\" is dependent on \"own\"",
        "hx_qt_process_t::kill - terminating \"own\"",
        "hx_qt_process_t::kill - killing dependent process (command=dep) for owner process (command=own)",
        "hx_qt_process_t::kill - terminating \"dep\"",
        "hx_qt_process_t::finished - The command \"dep\" did exit normally by a kill call. The exit code is: " +
            QString::number(SIGKILL),
        "hx_qt_process_t::finished - The command \"own\" did exit normally by a kill call. The exit code is: " +
            QString::number(SIGKILL),
        "hx_qt_process_t::kill - terminating \"own\"",
    };
    // The error prefix is included so that any error line would show up as an extra entry and fail
    // the comparison.
    QCOMPARE(lines_starting_with(out, {"hx_qt_process_t::set_dependent_process", "hx_qt_process_t::kill",
                                       "hx_qt_process_t::finished - The command", "hx_qt_process_t::error"}),
             expected);
    // The crash a kill causes is not reported as an error.
    QCOMPARE(owner.message_buffer(), QStringList{"ready\n"});
    QCOMPARE(dependent.message_buffer(), QStringList{"ready\n"});
}

void tst_hx_qt_process::command_line_without_arguments_is_split()
{
    // The program path is quoted, and "two words" must reach the helper as one argument.
    const QString line = "\"" + helper("print_args") + "\" one \"two words\" three";

    hx_qt_process_t process;
    QSignalSpy finished(&process, &hx_qt_process_t::process_finished);
    stdout_capture_t capture(true);
    QVERIFY(capture.active());

    // With an empty argument list the whole line is split into a program and arguments, honouring
    // the quotes. The empty label makes command() the whole line.
    QVERIFY(process.execute(line, {}, QString()));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, TIMEOUT_MSECS);
    const QString out = capture.take();

    // print_args prints each argument in brackets on its own line. The entries are joined because
    // the reads may split the text anywhere.
    QCOMPARE(process.message_buffer().join(QString()), QStringLiteral("[one]\n[two words]\n[three]\n"));
    QCOMPARE(process.command(), line);
    QVERIFY2(out.startsWith("hx_qt_process_t::execute - starting \"" + line + "\" on " + os_name() + ":\n\t" +
                            line + "\n"),
             qPrintable(out));
}

void tst_hx_qt_process::next_execute_starts_afresh()
{
    hx_qt_process_t process;
    QSignalSpy finished(&process, &hx_qt_process_t::process_finished);
    // Debug off, so the capture gets only what the helpers print.
    stdout_capture_t capture(false);
    QVERIFY(capture.active());

    QVERIFY(process.execute(helper("print_args"), {"first"}, "again"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, TIMEOUT_MSECS);
    QCOMPARE(process.message_buffer(), QStringList{"[first]\n"});
    // Killing a process that has already ended leaves nothing to kill.
    process.kill();

    // A new run neither shows the old output nor hides its own crash.
    QVERIFY(process.execute(helper("crash"), {"abort"}, "again"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, TIMEOUT_MSECS);
    // The buffer holds just this run's crash text, with nothing left from "[first]".
    QCOMPARE(process.message_buffer(), QStringList{crash_text()});

    QVERIFY(process.execute(helper("print_args"), {"second"}, "again"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, TIMEOUT_MSECS);
    QCOMPARE(process.message_buffer(), QStringList{"[second]\n"});
    // Each echoed line went out once.
    QCOMPARE(capture.take(), QStringLiteral("[first]\n[second]\n"));
}

void tst_hx_qt_process::message_buffer_keeps_bounded_tail_data()
{
    QTest::addColumn<QString>("line_end");
    QTest::newRow("line feeds") << "lf";
    QTest::newRow("carriage returns only") << "cr";
}

void tst_hx_qt_process::message_buffer_keeps_bounded_tail()
{
    QFETCH(QString, line_end);
    // 12000 lines of 100 characters make 1,200,000 characters in all.
    const int line_count = 12000; // 100 characters each, well over the limit
    QString all_output;
    for (int i = 0; i < line_count; ++i) {
        // "line %06d " is 12 characters (5 + 6 digits + 1 space). Padding with dots to 99 and
        // adding the line end gives 100.
        QString line = QString::asprintf("line %06d ", i);
        line = line.leftJustified(99, '.') + (line_end == "cr" ? '\r' : '\n');
        all_output += line;
    }

    hx_qt_process_t process;
    QSignalSpy finished(&process, &hx_qt_process_t::process_finished);
    stdout_capture_t capture(false);
    QVERIFY(capture.active());

    // The helper is asked for the same count and line end, and the capture is compared with
    // all_output below.
    QVERIFY(process.execute(helper("flood"), {QString::number(line_count), line_end}, "flood"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, TIMEOUT_MSECS);
    // All of it was passed on, nothing held back.
    QCOMPARE(capture.take(), all_output);

    const QString kept = process.message_buffer().join(QString());
    // The kept text is trimmed to at most MESSAGE_BUFFER_MAX_CHARS, whichever line end splits it.
    QVERIFY2(kept.size() <= hx_qt_process_t::MESSAGE_BUFFER_MAX_CHARS, qPrintable(QString::number(kept.size())));
    // Every read is far smaller than the limit, so well over half of it stays.
    QVERIFY2(kept.size() > hx_qt_process_t::MESSAGE_BUFFER_MAX_CHARS / 2, qPrintable(QString::number(kept.size())));
    // The kept text is a tail of the output: the oldest text is dropped and the newest stays, in
    // order.
    QVERIFY(all_output.endsWith(kept));
}

QTEST_GUILESS_MAIN(tst_hx_qt_process)
#include "tst_hx_qt_process.moc"
