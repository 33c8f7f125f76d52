// The session engine against small stand-in programs of the test's own that
// record how they were started: the ssh chain's items, the exact command lines
// as they reach the programs, the tunnel port search and the end of a session.

#include "app/debug_log.h"
#include "engine/remote_engine.h"
#include "app/program_search.h"
#include "session/remote_data.h"
#include "message_recorder.h"
#include "port_holder.h"
#include "own_namespaces.h"
#include "recording_programs.h"
#include "stdout_capture.h"

#include <QSignalSpy>
#include <QElapsedTimer>
#include <QtTest>
#include <csignal>
#include <memory>

// Builds one entry of the ssh chain, with no commands by default. As the hop_list rows show, auth
// 0 passes the value after -l as a user name, 1 passes it after -i as a key file, 2 passes it as
// one item of ssh options, and any other kind passes the bare value.
static host_data_t hop(const QString& host, int auth, const QString& value, const QString& commands = QString())
{
    host_data_t data;
    data._host_name = host;
    data._auth_type = auth;
    data._auth_value = value;
    data._commands = commands;
    return data;
}

// Whether this test has a network of its own (see main).
static bool own_network = false;

// Every port the tunnel may use, 5501 to 6000.
static QList<int> tunnel_ports()
{
    // The range is inclusive, so the list holds 500 ports; the tests that need every candidate
    // busy here ask port_holder_t to hold all of them.
    QList<int> ports;
    for (int port = 5501; port <= 6000; ++port)
        ports << port;
    return ports;
}

// Builds the runs of backslashes that the expected separators contain; a count of 0 gives an empty
// string, which is the separator "&&" of the first two hops.
static QString backslashes(int count)
{
    return QString(count, '\\');
}

class tst_remote_engine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void hop_list_data();
    void hop_list();
    void hop_list_without_commands_still_notes_them();
    void separators_continue_past_six_hops();
    void encode_special_characters_data();
    void encode_special_characters();
    void encoding_choice_data();
    void encoding_choice();

    void session_command_lines_data();
    void session_command_lines();
    void refused_requests_data();
    void refused_requests();
    void words_reach_their_programs_data();
    void words_reach_their_programs();
    void key_file_through_the_first_host_data();
    void key_file_through_the_first_host();
    void all_ports_busy_locally();
    void launches_draw_their_own_ports();
    void port_test_output_data();
    void port_test_output();
    void launch_failures_data();
    void launch_failures();
    void every_port_refused_data();
    void every_port_refused();
    void cancel_during_port_search();
    void viewer_end_ends_session_once();
    void destruction_stops_session();

private:
    QStringList recorded_arguments(const QString& name) const;
    QStringList recordings(const QString& prefix) const;
    std::unique_ptr<remote_data_t> request(const QVector<host_data_t>& hops) const;
    void write_program(const QString& name, const QString& body);
    bool pid_alive(const QString& name) const;

    // PATH as the process started with it; init restores it before each test, so the setup for one
    // test's directory does not carry over into the next.
    QString _original_path;
    std::unique_ptr<QTemporaryDir> _dir;
};

// Runs once before any init, so the value saved is the one the process started with.
void tst_remote_engine::initTestCase()
{
    _original_path = qEnvironmentVariable("PATH");
}

// Each test gets a fresh program directory holding recording stand-ins for the
// interpreter and the viewer; the engine starts its children from there.
void tst_remote_engine::init()
{
    // A new directory for each test keeps recordings such as cmd-0.args from one test out of the
    // next test's counts.
    _dir.reset(new QTemporaryDir);
    QVERIFY(_dir->isValid());
    qputenv("PATH", _original_path.toLocal8Bit());
    prefer_programs_beside(_dir->path());
    EXECUTABLE_PATH = _dir->path();

    QVERIFY(write_recording_programs(_dir->path()));
}

void tst_remote_engine::cleanup()
{
    set_debug_output(false);
    for (const char* name : {"cmd.pid", "viewer.pid"}) {
        QFile file(_dir->filePath(name));
        if (file.open(QIODevice::ReadOnly))
            ::kill(file.readAll().trimmed().toInt(), SIGKILL);
    }
    // Deletes the directory and all its contents; the next init makes a new one.
    _dir.reset();
}

// Puts a program into the directory under the given name. When the write fails, QVERIFY returns
// from this helper only, so the failure is recorded but the caller goes on.
void tst_remote_engine::write_program(const QString& name, const QString& body)
{
    QVERIFY(test_files::write_file(_dir->filePath(name), body.toUtf8(), true));
}

QStringList tst_remote_engine::recorded_arguments(const QString& name) const
{
    QFile file(_dir->filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {"<not started>"};
    QStringList arguments = QString::fromLocal8Bit(file.readAll()).split(QChar(0));
    arguments.removeLast();
    return arguments;
}

// QDir sorts by name, which puts cmd-10 before cmd-2. The comparator sorts again by the number
// between the first "-" and the following ".", so "cmd-2.args" gives 2 and "cmd-10.args" gives 10,
// and the list follows start order.
QStringList tst_remote_engine::recordings(const QString& prefix) const
{
    QStringList names = QDir(_dir->path()).entryList({prefix + "*.args"}, QDir::Files, QDir::Name);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.section('-', 1).section('.', 0, 0).toInt() < b.section('-', 1).section('.', 0, 0).toInt();
    });
    return names;
}

bool tst_remote_engine::pid_alive(const QString& name) const
{
    QFile file(_dir->filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const int pid = file.readAll().trimmed().toInt();
    // A killed child stays a zombie only until QProcess reaps it.
    QFile status(QString("/proc/%1/stat").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    // value(2) is the third blank-separated field, the state letter. If the line has fewer fields,
    // value returns an empty array, which is not "Z", so the process counts as alive.
    return status.readAll().split(' ').value(2) != "Z";
}

// The smallest request that launches: product 1 with the path "/opt/hx" completed by set_mrd_path,
// the program argument -v, the given hops and a viewer path. Each test changes only the fields its
// case needs.
std::unique_ptr<remote_data_t> tst_remote_engine::request(const QVector<host_data_t>& hops) const
{
    std::unique_ptr<remote_data_t> data(new remote_data_t);
    data->_product = 1;
    data->set_mrd_path("/opt/hx");
    data->_mrd_arguments = "-v";
    data->_host_list = hops;
    data->_vncviewer_exe_path = "viewer";
    return data;
}

// Expected items of build_ssh_hop_list for port 5600. Each hop adds its auth words, then -R, the
// forward spec and the host. Every hop but the last adds "-t " with a trailing blank after its
// program word, and hops after the first begin with ssh. If any hop has commands, each host is
// followed by a quote item: a quote and a blank after the first host, four quotes after each later
// one. With no commands anywhere, no quote items appear.
void tst_remote_engine::hop_list_data()
{
    QTest::addColumn<QVector<host_data_t>>("hops");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<bool>("has_commands");

    // The -R spec names the remote port, localhost and the local port; here both ports are the one
    // passed in.
    const QString fwd = "5600:localhost:5600";
    QTest::newRow("one hop, user name")
        << QVector<host_data_t>{hop("h1", 0, "me")} << QStringList{"plinkw.exe", "-l", "me", "-R", fwd, "h1"} << false;
    QTest::newRow("one hop, key file")
        << QVector<host_data_t>{hop("h1", 1, "/k")} << QStringList{"plinkw.exe", "-i", "/k", "-R", fwd, "h1"} << false;
    QTest::newRow("one hop, other options")
        << QVector<host_data_t>{hop("h1", 2, "-F /cfg")} << QStringList{"plinkw.exe", "-F /cfg", "-R", fwd, "h1"}
        << false;
    // Kind 5 is no kind with an option word, so its value, here empty, stands alone as one item
    // where the auth words would be.
    QTest::newRow("one hop, unknown kind, empty value")
        << QVector<host_data_t>{hop("h1", 5, "")} << QStringList{"plinkw.exe", "", "-R", fwd, "h1"} << false;
    QTest::newRow("one hop with commands")
        << QVector<host_data_t>{hop("h1", 0, "me", "cd /tmp")}
        << QStringList{"plinkw.exe", "-l", "me", "-R", fwd, "h1", "\" ", "cd /tmp", "&&"} << true;
    QTest::newRow("two hops, commands on the second")
        << QVector<host_data_t>{hop("h1", 0, "me"), hop("h2", 1, "/k", "module load a,cd /w")}
        << QStringList{"plinkw.exe", "-t ", "-l", "me", "-R", fwd, "h1", "\" ",
                       "ssh", "-i", "/k", "-R", fwd, "h2", "\"\"\"\"", "module load a&&cd /w", "&&"}
        << true;
    QTest::newRow("two hops, commands on the first")
        << QVector<host_data_t>{hop("h1", 0, "me", "a,b"), hop("h2", 0, "you")}
        << QStringList{"plinkw.exe", "-t ", "-l", "me", "-R", fwd, "h1", "\" ", "a&&b", "&&",
                       "ssh", "-l", "you", "-R", fwd, "h2", "\"\"\"\""}
        << true;
    // command_separator(2): three backslashes before each of the two ampersands. It replaces the
    // comma inside the third hop's commands and also follows them as the closing item.
    const QString sep3 = backslashes(3) + "&" + backslashes(3) + "&";
    QTest::newRow("three hops, commands on the third")
        << QVector<host_data_t>{hop("h1", 0, "a"), hop("h2", 2, "-p 22"), hop("h3", 0, "c", "x,y")}
        << QStringList{"plinkw.exe", "-t ", "-l", "a", "-R", fwd, "h1", "\" ",
                       "ssh", "-t ", "-p 22", "-R", fwd, "h2", "\"\"\"\"",
                       "ssh", "-l", "c", "-R", fwd, "h3", "\"\"\"\"", "x" + sep3 + "y", sep3}
        << true;
    // Without commands the chain is just the three links, with no quote items.
    QTest::newRow("three hops, no commands")
        << QVector<host_data_t>{hop("h1", 0, "a"), hop("h2", 0, "b"), hop("h3", 0, "c")}
        << QStringList{"plinkw.exe", "-t ", "-l", "a", "-R", fwd, "h1",
                       "ssh", "-t ", "-l", "b", "-R", fwd, "h2",
                       "ssh", "-l", "c", "-R", fwd, "h3"}
        << false;
}

// Besides the items, checks that has_hop_commands reports the last build, and that with the log on
// the build prints exactly one line: the items joined by single blanks after a fixed prefix.
void tst_remote_engine::hop_list()
{
    QFETCH(QVector<host_data_t>, hops);
    QFETCH(QStringList, items);
    QFETCH(bool, has_commands);

    remote_engine_t engine;
    auto data = request(hops);
    set_debug_output(true);
    stdout_capture_t capture;
    QCOMPARE(engine.build_ssh_hop_list("5600", data.get(), true), items);
    QCOMPARE(engine.has_hop_commands(), has_commands);
    QCOMPARE(capture.finish(), "remote_engine_t::build_ssh_hop_list - ssh command: " + items.join(' ') + "\n");
}

// With false as the last argument, the build leaves out quote items and commands, yet
// has_hop_commands still reports that a hop has commands.
void tst_remote_engine::hop_list_without_commands_still_notes_them()
{
    remote_engine_t engine;
    auto data = request({hop("h1", 0, "me"), hop("h2", 0, "you", "a,b")});
    QCOMPARE(engine.build_ssh_hop_list("5501", data.get(), false),
             (QStringList{"plinkw.exe", "-t ", "-l", "me", "-R", "5501:localhost:5501", "h1",
                          "ssh", "-l", "you", "-R", "5501:localhost:5501", "h2"}));
    QVERIFY(engine.has_hop_commands());
}

// The backslash count before each & steps up every two hop indexes: 0, 0, 3, 3, 15, 15, 63, 63,
// 255. Each new count is four times the one before plus three: 4*0+3=3, 4*3+3=15, 4*15+3=63,
// 4*63+3=255.
void tst_remote_engine::separators_continue_past_six_hops()
{
    const int expected[] = {0, 0, 3, 3, 15, 15, 63, 63, 255};
    for (int i = 0; i < 9; ++i) {
        const QString half = backslashes(expected[i]) + "&";
        QCOMPARE(remote_engine_t::command_separator(i), half + half);
    }
    // Seven hops put the commands on index 6, whose separator has 63 backslashes. The last two
    // items must be "a", the separator and "b" joined together, followed by one more separator.
    QVector<host_data_t> hops;
    for (int i = 0; i < 7; ++i)
        hops << hop(QString("h%1").arg(i), 0, "u");
    hops.last()._commands = "a,b";
    remote_engine_t engine;
    auto data = request(hops);
    const QStringList items = engine.build_ssh_hop_list("5600", data.get(), true);
    const QString sep = backslashes(63) + "&" + backslashes(63) + "&";
    QCOMPARE(items.mid(items.size() - 2), (QStringList{"a" + sep + "b", sep}));
}

// Minus, double quote, single quote, dollar, blank, < and > each become ^, their decimal character
// code and %: "-" gives ^45% and a blank gives ^32%. Everything else passes through unchanged, and
// empty input gives empty output.
void tst_remote_engine::encode_special_characters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("plain") << "nodes=2" << "nodes=2";
    QTest::newRow("minus and space") << "-l nodes=2" << "^45%l^32%nodes=2";
    QTest::newRow("every special") << "-\"'$ <>" << "^45%^34%^39%^36%^32%^60%^62%";
    QTest::newRow("empty") << "" << "";
}

void tst_remote_engine::encode_special_characters()
{
    QFETCH(QString, text);
    QFETCH(QString, encoded);
    QCOMPARE(remote_engine_t::encode_special_characters(text), encoded);
}

// set_encoding_type is called once for each item. The viewer gets the last name only if that name
// is a valid encoding in exactly the listed letter case. Otherwise it gets Zlib, and this holds
// for no call at all, for "none", for a lower-case name, and for an invalid name after a valid
// one.
void tst_remote_engine::encoding_choice_data()
{
    QTest::addColumn<QStringList>("choices");
    QTest::addColumn<QString>("viewer_encoding");
    QTest::newRow("never set") << QStringList{} << "Zlib";
    QTest::newRow("none") << QStringList{"none"} << "Zlib";
    QTest::newRow("Tight") << QStringList{"Tight"} << "Tight";
    QTest::newRow("letter case differs") << QStringList{"tight"} << "Zlib";
    QTest::newRow("valid then invalid") << QStringList{"Raw", "bogus"} << "Zlib";
    QTest::newRow("Raw") << QStringList{"Raw"} << "Raw";
}

// The viewer's recording may appear only after launch returns, so QTRY_COMPARE polls it; the port
// in it must be the one the engine reports.
void tst_remote_engine::encoding_choice()
{
    QFETCH(QStringList, choices);
    QFETCH(QString, viewer_encoding);

    remote_engine_t engine;
    for (const QString& choice : choices)
        engine.set_encoding_type(choice);
    auto data = request({hop("h1", 0, "me")});
    engine.launch(data.get());
    const QString port = engine.port_number();
    QTRY_COMPARE(recorded_arguments("viewer.args"), (QStringList{"/listen", port, "/encoding", viewer_encoding}));
}

// Each launch makes two interpreter runs: the port test, with the /C head and a final exit, and
// the session, with the /K head, the product path, its arguments, -desktop and the port. Batch
// fields add -bq_subcmd, -bq_script and -bq_subqual with the options encoded. A target adds its
// path, and target arguments add -a and then each word. As the interpreter receives them, words
// are split at blanks, so "-t " arrives as "-t".
void tst_remote_engine::session_command_lines_data()
{
    QTest::addColumn<QVector<host_data_t>>("hops");
    QTest::addColumn<QString>("batch_system");
    QTest::addColumn<QString>("batch_options");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("target_arguments");
    QTest::addColumn<QStringList>("test_arguments");    // P stands for the port
    QTest::addColumn<QStringList>("session_arguments"); // as the interpreter receives them

    // Fixed words before the chain in each run; only the test run carries the title argument after
    // start.
    const QStringList test_head{"/C", "start", "testing for valid ports", "/WAIT"};
    const QStringList session_head{"/K", "start", "/WAIT"};

    QTest::newRow("one hop, nothing else")
        << QVector<host_data_t>{hop("h1", 0, "me")} << "" << "" << "" << ""
        << test_head + QStringList{"plinkw.exe", "-l", "me", "-R", "P:localhost:P", "h1", "exit"}
        << session_head + QStringList{"plinkw.exe", "-l", "me", "-R", "P:localhost:P", "h1", "/opt/hx/halvex",
                                      "-v", "-desktop", "P"};
    // The options go through the same encoding as encode_special_characters, so "-l nodes=2"
    // arrives as ^45%l^32%nodes=2, and "one two" arrives as two words after -a.
    QTest::newRow("batch, options, target")
        << QVector<host_data_t>{hop("h1", 1, "/k")} << "Slurm" << "-l nodes=2" << "/bin/app" << "one two"
        << test_head + QStringList{"plinkw.exe", "-i", "/k", "-R", "P:localhost:P", "h1", "exit"}
        << session_head + QStringList{"plinkw.exe", "-i", "/k", "-R", "P:localhost:P", "h1", "/opt/hx/halvex",
                                      "-v", "-desktop", "P", "-bq_subcmd", "sbatch", "-bq_script", "job.sh",
                                      "-bq_subqual", "^45%l^32%nodes=2", "/bin/app", "-a", "one", "two"};
    // What submit options usually hold arrives as typed.
    QTest::newRow("submit options of every day")
        << QVector<host_data_t>{hop("h1", 0, "me")} << "Slurm"
        << "--mail-user=a@b.c -o out.%j -l nodes=2:ppn=4,walltime=1:00:00 -A \"my acct\" +x^y" << "" << ""
        << test_head + QStringList{"plinkw.exe", "-l", "me", "-R", "P:localhost:P", "h1", "exit"}
        << session_head + QStringList{"plinkw.exe", "-l", "me", "-R", "P:localhost:P", "h1", "/opt/hx/halvex",
                                      "-v", "-desktop", "P", "-bq_subcmd", "sbatch", "-bq_script", "job.sh",
                                      "-bq_subqual",
                                      "^45%^45%mail^45%user=a@b.c^32%^45%o^32%out.%j^32%^45%l^32%nodes=2:ppn=4,"
                                      "walltime=1:00:00^32%^45%A^32%^34%my^32%acct^34%^32%+x^y"};
    // Empty options leave out -bq_subqual entirely, while -a and its word still follow even though
    // no target path comes before them.
    QTest::newRow("batch without options, arguments without target")
        << QVector<host_data_t>{hop("h1", 0, "me")} << "Slurm" << "" << "" << "x"
        << test_head + QStringList{"plinkw.exe", "-l", "me", "-R", "P:localhost:P", "h1", "exit"}
        << session_head + QStringList{"plinkw.exe", "-l", "me", "-R", "P:localhost:P", "h1", "/opt/hx/halvex",
                                      "-v", "-desktop", "P", "-bq_subcmd", "sbatch", "-bq_script", "job.sh",
                                      "-a", "x"};
    // The quote items nest the next link's remote command; split as the
    // interpreter sees it, the second link arrives as one argument.
    QTest::newRow("two hops, commands on the second")
        << QVector<host_data_t>{hop("h1", 0, "me"), hop("h2", 2, "-F /c", "cd /w,ls")} << "" << "" << "" << ""
        << test_head + QStringList{"plinkw.exe", "-t", "-l", "me", "-R", "P:localhost:P", "h1", "ssh", "-F",
                                   "/c", "-R", "P:localhost:P", "h2", "exit"}
        << session_head + QStringList{"plinkw.exe", "-t", "-l", "me", "-R", "P:localhost:P", "h1",
                                      "  ssh -F /c -R P:localhost:P h2 \"", "cd", "/w&&ls", "&&",
                                      "/opt/hx/halvex", "-v", "-desktop", "P", "\"   "};
    // Here the commands sit on the first hop. The expected session words show the quote items
    // grouping text: from the first hop's commands up to the next quote, everything arrives as one
    // word, blanks included, and the product command after the third link arrives as another
    // single word.
    QTest::newRow("three hops, commands on the first")
        << QVector<host_data_t>{hop("h1", 0, "a", "hostname"), hop("h2", 0, "b"), hop("h3", 0, "c")} << "" << ""
        << "" << ""
        << test_head + QStringList{"plinkw.exe", "-t", "-l", "a", "-R", "P:localhost:P", "h1", "ssh", "-t", "-l",
                                   "b", "-R", "P:localhost:P", "h2", "ssh", "-l", "c", "-R", "P:localhost:P", "h3",
                                   "exit"}
        << session_head + QStringList{"plinkw.exe", "-t", "-l", "a", "-R", "P:localhost:P", "h1",
                                      "  hostname && ssh -t  -l b -R P:localhost:P h2 \"", "ssh", "-l", "c", "-R",
                                      "P:localhost:P", "h3", "\" /opt/hx/halvex -v  -desktop P  \"",
                                      "\"   "};
}

// Launches with the row's batch, options and target fields, then compares both recorded runs and
// the viewer's arguments with the expected lists, with the drawn port put in for P.
void tst_remote_engine::session_command_lines()
{
    QFETCH(QVector<host_data_t>, hops);
    QFETCH(QString, batch_system);
    QFETCH(QString, batch_options);
    QFETCH(QString, target);
    QFETCH(QString, target_arguments);
    QFETCH(QStringList, test_arguments);
    QFETCH(QStringList, session_arguments);

    auto data = request(hops);
    data->set_batch_system(batch_system);
    data->_batch_submit_command = "sbatch";
    data->_batch_script = "job.sh";
    data->_batch_options = batch_options;
    data->_target_location = target;
    data->_target_arguments = target_arguments;

    remote_engine_t engine;
    QSignalSpy exits(&engine, &remote_engine_t::session_exit);
    engine.launch(data.get());
    const QString port = engine.port_number();
    // The drawn port must lie in the tunnel range, 5501 to 6000 inclusive.
    QVERIFY(port.toInt() >= 5501 && port.toInt() <= 6000);

    // \b limits the swap to a P that stands alone between non-word characters, as in
    // "P:localhost:P".
    auto with_port = [&port](QStringList list) {
        for (QString& item : list)
            item.replace(QRegularExpression("\\bP\\b"), port);
        return list;
    };
    // The children have started; give them a moment to write down their arguments.
    QTRY_COMPARE(recordings("cmd-"), (QStringList{"cmd-0.args", "cmd-1.args"}));
    QCOMPARE(recorded_arguments("cmd-0.args"), with_port(test_arguments));
    QTRY_COMPARE(recorded_arguments("cmd-1.args"), with_port(session_arguments));
    QTRY_COMPARE(recorded_arguments("viewer.args"), (QStringList{"/listen", port, "/encoding", "Zlib"}));
    // No session_exit yet, and both the interpreter and the viewer are still running. QTRY waits
    // until the pid file has been written.
    QCOMPARE(exits.count(), 0);
    QTRY_VERIFY(pid_alive("cmd.pid"));
    QVERIFY(pid_alive("viewer.pid"));
}

// Each row breaks one field of an otherwise valid request and gives the exact title and text of
// the box. The text names the field, its value in quotes and where it sits: hop N counting from 1,
// or the final host for the last entry, with the host in parentheses for auth values. Then comes
// the profile, when the request has one, and the rule the value breaks.
void tst_remote_engine::refused_requests_data()
{
    QTest::addColumn<QVector<host_data_t>>("hops");
    QTest::addColumn<QString>("field"); // another field of the request that is set, if any
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    // Two hosts, so the first is reported as hop 1 and the second as the final host; the lambdas
    // swap one end for the entry under test.
    const QVector<host_data_t> fine{hop("gate", 0, "me"), hop("h1", 0, "me")};
    auto final_host = [](const host_data_t& last) { return QVector<host_data_t>{hop("gate", 0, "me"), last}; };
    auto first_hop = [](const host_data_t& first) { return QVector<host_data_t>{first, hop("h1", 0, "me")}; };
    // This phrase drops out of every text when the request has no profile name, as the "request of
    // no profile" row shows.
    const QString in_alpha = " in the profile \"alpha\"";
    const QString on_final_host = " of Halvex on the final host (h1)" + in_alpha;
    const QString host_rule = " is not valid: a host name, address or ssh alias holds only letters, digits and the "
                              "characters . - _ : % @ (an IPv6 address may stand in brackets), and does not begin "
                              "with \"-\".";
    const QString kind_rule = " is not valid: it is of no kind the window offers.\nChoose User Name, Public Key File "
                              "or Other SSH Options.";
    const QString special = "$ ` \\ ; | & ( ) < > * ? [ ] { } ! #.";
    const QString user_rule = " is not a valid user name: a user name must not be empty, begin with \"-\" or \"~\", or "
                              "contain blanks, quotes or any of " + special;
    const QString key_rule = " is not a valid public key file: its path must not be empty, begin with \"-\", or "
                             "contain quotes, tabs, line breaks or any of " + special;
    const QString path_rule = " is not valid: it reaches the final host through the shell of every hop, so it must "
                              "not begin with \"-\" or contain blanks, quotes or any of " + special + "\n";
    const QString install_advice = "Install the product in a folder whose path has none of them, or enter a link to "
                                   "it whose path has none.";
    const QString program_advice = "Enter a path without them, or a link to the program whose path has none.";
    const QString script_advice = "Enter a path without them, or a link to the script whose path has none.";
    auto options_rule = [](const QString& what) {
        return " are not valid: " + what + " would reach the shells on the way as it is.\nSubmit options may hold "
               "letters, digits, blanks and the characters - \" ' $ < > _ . , : = + / @ % ^ (blanks, quotes, -, $, < "
               "and > are sent encoded); put anything else into the job script.";
    };

    // Clearing the viewer path is refused before any host check, with its own title.
    QTest::newRow("no viewer") << fine << "no viewer" << "" << "VNC Viewer not defined"
                               << "A VNC viewer is not defined, please add a vncviewer to the configuration file.";

    QTest::newRow("host like an option") << final_host(hop("-oProxyCommand=x", 0, "me")) << "" << ""
                                         << "Invalid host name"
                                         << "The Host \"-oProxyCommand=x\" of the final host" + in_alpha + host_rule;
    QTest::newRow("host with a blank") << final_host(hop("a b", 0, "me")) << "" << "" << "Invalid host name"
                                       << "The Host \"a b\" of the final host" + in_alpha + host_rule;
    QTest::newRow("host with a quote") << final_host(hop("h\"2", 0, "me")) << "" << "" << "Invalid host name"
                                       << "The Host \"h\"2\" of the final host" + in_alpha + host_rule;
    QTest::newRow("host with a command") << final_host(hop("h2$(touch F)", 0, "me")) << "" << ""
                                         << "Invalid host name"
                                         << "The Host \"h2$(touch F)\" of the final host" + in_alpha + host_rule;
    QTest::newRow("first hop's host with a backslash")
        << first_hop(hop("gate\\;x", 0, "me")) << "" << "" << "Invalid host name"
        << "The Host \"gate\\;x\" of hop 1" + in_alpha + host_rule;
    // An empty host is refused with the same rule text as a malformed one.
    QTest::newRow("final host missing") << final_host(hop("", 0, "me")) << "" << "" << "Invalid host name"
                                        << "The Host \"\" of the final host" + in_alpha + host_rule;
    // Same host fault as "host with a blank", but with the profile name cleared, so the text has
    // no profile phrase.
    QTest::newRow("request of no profile") << final_host(hop("a b", 0, "me")) << "no profile" << ""
                                           << "Invalid host name" << "The Host \"a b\" of the final host" + host_rule;

    // Kind 7 would pass its value to ssh as options.
    QTest::newRow("unknown authentication") << first_hop(hop("gate", 7, "-oProxyCommand=touch${IFS}F")) << "" << ""
                                            << "Invalid authentication"
                                            << "The Authentication of hop 1 (gate)" + in_alpha + kind_rule;
    // -1, where no kind was chosen, is refused with the same rule text as the unknown kind 7.
    QTest::newRow("no authentication chosen") << final_host(hop("h1", -1, "me")) << "" << ""
                                              << "Invalid authentication"
                                              << "The Authentication of the final host (h1)" + in_alpha + kind_rule;

    QTest::newRow("user name with an option")
        << first_hop(hop("gate", 0, "a -oProxyCommand=touch${IFS}F")) << "" << "" << "Invalid user name"
        << "The Value \"a -oProxyCommand=touch${IFS}F\" of hop 1 (gate)" + in_alpha + user_rule;
    QTest::newRow("user name like an option")
        << final_host(hop("h1", 0, "-oProxyCommand=x")) << "" << "" << "Invalid user name"
        << "The Value \"-oProxyCommand=x\" of the final host (h1)" + in_alpha + user_rule;
    QTest::newRow("user name with a quote") << first_hop(hop("gate", 0, "a\"b")) << "" << "" << "Invalid user name"
                                            << "The Value \"a\"b\" of hop 1 (gate)" + in_alpha + user_rule;
    // Would leave "-l" to take the next word as the user name.
    QTest::newRow("user name empty") << first_hop(hop("gate", 0, "")) << "" << "" << "Invalid user name"
                                     << "The Value \"\" of hop 1 (gate)" + in_alpha + user_rule;

    // Quotes in a key file path are refused even when the text around them reads like a path
    // followed by an option.
    QTest::newRow("key file with an option in quotes")
        << final_host(hop("h1", 1, "/k \"-oProxyCommand=x\"")) << "" << "" << "Invalid key file"
        << "The Value \"/k \"-oProxyCommand=x\"\" of the final host (h1)" + in_alpha + key_rule;
    QTest::newRow("key file with a tab") << first_hop(hop("gate", 1, "/home/me/my\tkey")) << "" << ""
                                         << "Invalid key file"
                                         << "The Value \"/home/me/my\tkey\" of hop 1 (gate)" + in_alpha + key_rule;
    QTest::newRow("key file like an option") << final_host(hop("h1", 1, "-oProxyCommand=x")) << "" << ""
                                             << "Invalid key file"
                                             << "The Value \"-oProxyCommand=x\" of the final host (h1)" + in_alpha +
                                                    key_rule;
    QTest::newRow("key file empty") << first_hop(hop("gate", 1, "")) << "" << "" << "Invalid key file"
                                    << "The Value \"\" of hop 1 (gate)" + in_alpha + key_rule;
    // Blanks in a key file pass on the first two hosts, as words_reach_their_programs and
    // key_file_through_the_first_host show, but are refused from the third host on, with their own
    // text in place of the key-file rule.
    QTest::newRow("key file with a blank on the third host")
        << QVector<host_data_t>{hop("gate", 0, "me"), hop("gw2", 0, "me"), hop("h1", 1, "/home/me/my key")} << ""
        << "" << "Invalid key file"
        << "The Value \"/home/me/my key\" of the final host (h1)" + in_alpha +
               " is not a valid public key file: its path holds blanks, and it reaches the ssh that reads it "
               "through the shells of the hosts before, which do not all take the quoting of a blank off alike "
               "once it has passed another shell.\nBlanks are fine in the key files of the first two hosts of a "
               "chain; here, enter a path without blanks (a link to the key, for example).";

    // set_mrd_path completes the path before it is checked, so the message quotes the completed
    // form: "/opt/my hx" is reported as "/opt/my hx/" plus product 1's program name. The same
    // happens to the option-like path.
    QTest::newRow("product path with a blank")
        << fine << "path" << "/opt/my hx" << "Invalid installation path"
        << "The Installation path \"/opt/my hx/halvex\"" + on_final_host + path_rule + install_advice;
    QTest::newRow("product path like an option")
        << fine << "path" << "-oProxyCommand=x" << "Invalid installation path"
        << "The Installation path \"-oProxyCommand=x/halvex\"" + on_final_host + path_rule + install_advice;
    QTest::newRow("program to debug with a command")
        << fine << "program" << "/bin/true`touch x`" << "Invalid program to debug"
        << "The Program to debug \"/bin/true`touch x`\"" + on_final_host + path_rule + program_advice;
    QTest::newRow("program to debug like an option")
        << fine << "program" << "-oProxyCommand=x" << "Invalid program to debug"
        << "The Program to debug \"-oProxyCommand=x\"" + on_final_host + path_rule + program_advice;
    QTest::newRow("job script with a command")
        << fine << "script" << "j.sh$(touch x)" << "Invalid job script"
        << "The Job script \"j.sh$(touch x)\"" + on_final_host + path_rule + script_advice;
    QTest::newRow("job script with a blank") << fine << "script" << "my job.sh" << "Invalid job script"
                                             << "The Job script \"my job.sh\"" + on_final_host + path_rule +
                                                    script_advice;

    // Each entry is a row name, the submit options and how the message names the first refused
    // character: a control character by its U+ code point, the others in quotes.
    const struct
    {
        const char* row;
        const char* options;
        const char* named;
    } options[] = {
        {"submit options with a tab", "-N 2\t-q x", "a tab"},
        {"submit options with a line break", "-N 2\ntouch x", "a line break"},
        {"submit options with &", "-N 2&touch x", "\"&\""},
        {"submit options with a backquote", "-J `touch x`", "\"`\""},
        {"submit options with ;", "-N 2;touch x", "\";\""},
        {"submit options with |", "-N 2|touch x", "\"|\""},
        {"submit options with parentheses", "-J $(touch x)", "\"(\""},
        {"submit options with a backslash", "-J a\\ b", "\"\\\""},
        {"submit options with a glob", "-o out*", "\"*\""},
        {"submit options with a tilde", "-o ~/out", "\"~\""},
        {"submit options with a comment", "-N 2 #x", "\"#\""},
        {"submit options with a control character", "-N 2\x07", "the character U+0007"},
    };
    // Every entry becomes a row against the two-host request, with field "options".
    for (const auto& row : options)
        QTest::newRow(row.row) << fine << "options" << QString(row.options) << "Invalid submit options"
                               << "The Submit options \"" + QString(row.options) + "\"" + on_final_host +
                                      options_rule(row.named);
    // 342 minus signs encode to 1368 characters.
    QTest::newRow("submit options too long")
        << fine << "options" << QString(342, '-') << "Batch options too long"
        << "The Submit options" + on_final_host +
               " are too long: encoded for the remote command they take 1368 characters, and at most 1023 are "
               "allowed.\nPlease shorten them.";
}

// Refused before anything starts: one box, the session's end, no program run.
void tst_remote_engine::refused_requests()
{
    QFETCH(QVector<host_data_t>, hops);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, title);
    QFETCH(QString, text);

    auto data = request(hops);
    data->_profile_name = "alpha";
    data->set_batch_system("Slurm");
    data->_batch_submit_command = "sbatch";
    data->_batch_script = "job.sh";
    // field picks the one extra field to change. An empty field leaves the request as request()
    // built it, for the rows whose fault lies in the hops.
    if (field == "no viewer")
        data->_vncviewer_exe_path.clear();
    else if (field == "no profile")
        data->_profile_name.clear();
    else if (field == "path")
        data->set_mrd_path(value);
    else if (field == "program")
        data->_target_location = value;
    else if (field == "script")
        data->_batch_script = value;
    else if (field == "options")
        data->_batch_options = value;

    // The refusal must be complete when launch returns: the single critical box and the single
    // session_exit are checked with no polling, and no interpreter run or viewer has left a
    // recording.
    remote_engine_t engine;
    QSignalSpy exits(&engine, &remote_engine_t::session_exit);
    message_recorder_t messages;
    engine.launch(data.get());
    QCOMPARE(messages.shown.size(), 1);
    QCOMPARE(messages.shown[0].kind, message_recorder_t::critical);
    QCOMPARE(messages.shown[0].title, title);
    QCOMPARE(messages.shown[0].text, text);
    QCOMPARE(exits.count(), 1);
    QCOMPARE(recordings("cmd-"), QStringList());
    QVERIFY(!QFile::exists(_dir->filePath("viewer.args")));
}

// Values in forms users write, such as bracketed or zoned IPv6 addresses, aliases with dots,
// dashes and underscores, a key under ~ and a non-ASCII path, must pass the checks. words lists
// what the port test run receives after its four head words and before -R. Two hops, so the first
// link carries "-t".
void tst_remote_engine::words_reach_their_programs_data()
{
    QTest::addColumn<host_data_t>("first");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("words"); // the first link's words, before "-R"

    QTest::newRow("address in brackets") << hop("[::1]", 0, "me") << "/opt/hx"
                                         << QStringList{"plinkw.exe", "-t", "-l", "me"};
    QTest::newRow("address with a zone")
        << hop("fe80::1%eth0", 0, "j.doe") << "/opt/hx" << QStringList{"plinkw.exe", "-t", "-l", "j.doe"};
    QTest::newRow("alias, key in the home folder, path not ASCII")
        << hop("login_2.site-a", 1, "~/.ssh/id_ed25519") << "/opt/café/hx-8.1"
        << QStringList{"plinkw.exe", "-t", "-i", "~/.ssh/id_ed25519"};
    // The first link's ssh runs here, without a shell: the blanks stay in the
    // one word, which never turns into an option.
    QTest::newRow("key file with blanks")
        << hop("gate", 1, "/home/me/my  keys/id -oProxyCommand=x") << "/opt/hx"
        << QStringList{"plinkw.exe", "-t", "-i", "/home/me/my  keys/id -oProxyCommand=x"};
    // The user's own text for ssh, split as it always was.
    QTest::newRow("other ssh options")
        << hop("me@gate", 2, "-o \"ProxyJump=a b\" -p 22") << "/opt/hx"
        << QStringList{"plinkw.exe", "-t", "-o", "ProxyJump=a b", "-p", "22"};
}

// Fields that are names, addresses and paths as users write them are not
// refused, and each arrives as one word.
void tst_remote_engine::words_reach_their_programs()
{
    // mid(4) skips the test run's head of /C, start, the title and /WAIT. The expected words must
    // be followed directly by -R, the forward spec and the host, so no value has shifted the words
    // by splitting into more.
    QFETCH(host_data_t, first);
    QFETCH(QString, path);
    QFETCH(QStringList, words);

    auto data = request({first, hop("h1", 0, "me")});
    data->set_mrd_path(path);
    remote_engine_t engine;
    message_recorder_t messages;
    engine.launch(data.get());
    QCOMPARE(messages.shown.size(), 0);
    const QString forward = engine.port_number() + ":localhost:" + engine.port_number();
    QTRY_COMPARE(recordings("cmd-"), (QStringList{"cmd-0.args", "cmd-1.args"}));
    const QStringList test = recorded_arguments("cmd-0.args").mid(4);
    QCOMPARE(test.mid(0, words.size()), words);
    QCOMPARE(test.mid(words.size(), 3), (QStringList{"-R", forward, first._host_name}));
    // The session run must carry the completed installation path as one whole item.
    QTRY_VERIFY(recorded_arguments("cmd-1.args").contains(data->_mrd_path));
}

// The key holds a double blank and text that reads like an option, so any splitting on the way
// would change what the second host's ssh receives.
void tst_remote_engine::key_file_through_the_first_host_data()
{
    QTest::addColumn<QVector<host_data_t>>("hops");
    QTest::addColumn<QString>("key");

    const QString key = "/home/me/my  keys/id -oProxyCommand=x";
    QTest::newRow("second of two hosts") << QVector<host_data_t>{hop("gate", 0, "me"), hop("node", 1, key)} << key;
    QTest::newRow("second of two hosts, both with commands")
        << QVector<host_data_t>{hop("gate", 0, "me", "true"), hop("node", 1, key, "true,true")} << key;
    QTest::newRow("second of three hosts, commands on the last")
        << QVector<host_data_t>{hop("gate", 0, "me"), hop("gw2", 1, key), hop("node", 0, "me", "true")} << key;
    // A key under ~ is expected as the home folder of this machine, because the shells run below
    // expand ~ locally.
    QTest::newRow("in the home folder") << QVector<host_data_t>{hop("gate", 0, "me"), hop("node", 1, "~/my key")}
                                        << QDir::homePath() + "/my key";
}

// The second host's key file is read by an ssh that the first host's shell
// starts: whether that shell is sh or bash, in the port test and in the
// session, the ssh gets the path as one word with its blanks.
void tst_remote_engine::key_file_through_the_first_host()
{
    QFETCH(QVector<host_data_t>, hops);
    QFETCH(QString, key);

    auto data = request(hops);
    remote_engine_t engine;
    message_recorder_t messages;
    engine.launch(data.get());
    QCOMPARE(messages.shown.size(), 0);
    QTRY_COMPARE(recordings("cmd-"), (QStringList{"cmd-0.args", "cmd-1.args"}));

    // The first host's ssh, which notes its arguments.
    write_program("ssh", "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$(dirname \"$0\")/ssh.args\"\n");
    // Built from the reported port, it finds the first link's -R value in each recording.
    const QString forward = engine.port_number() + ":localhost:" + engine.port_number();
    for (const QString chain : {"cmd-0.args", "cmd-1.args"}) {
        // plinkw.exe sends the words after the first host, joined by blanks, to
        // be run by that host's shell.
        const QStringList words = recorded_arguments(chain);
        // The words after the forward spec and the first host, indexOf(forward) + 2, make up the
        // remote command. In [..., "-R", forward, "gate", "ssh", ...] that range starts at "ssh".
        const QString command = words.mid(words.indexOf(forward) + 2).join(' ');
        for (const QString shell : {"sh", "bash"}) {
            QFile::remove(_dir->filePath("ssh.args"));
            QProcess first_host;
            first_host.start(shell, {"-c", command});
            QVERIFY(first_host.waitForFinished());
            const QStringList ssh = recorded_arguments("ssh.args");
            QVERIFY2(ssh.contains("-i"), qPrintable(chain + ", " + shell + ": " + command));
            // The word after -i must equal the key exactly, blanks and ~ expansion included.
            QCOMPARE(ssh.at(ssh.indexOf("-i") + 1), key);
        }
    }
}

// Holds every port from 5501 to 6000 on this machine, so each candidate the engine draws is busy
// here.
void tst_remote_engine::all_ports_busy_locally()
{
    if (!own_network)
        QSKIP("holding every tunnel port here needs a network of the test's own (root)");
    port_holder_t holder;
    // A non-empty result from hold means some port of the range could not be taken, and the test
    // is skipped.
    if (!holder.hold(QString(), tunnel_ports(), port_holder_t::any).isEmpty())
        QSKIP("a port of the tunnel range is in use on this machine");

    auto data = request({hop("h1", 0, "me")});
    remote_engine_t engine;
    QSignalSpy exits(&engine, &remote_engine_t::session_exit);
    message_recorder_t messages;
    set_debug_output(true);
    stdout_capture_t capture;
    engine.launch(data.get());
    const QString log = capture.finish();
    set_debug_output(false);

    QCOMPARE(messages.shown.size(), 1);
    QCOMPARE(messages.shown[0].kind, message_recorder_t::critical);
    QCOMPARE(messages.shown[0].title, QString("Could not connect through tunneling"));
    QCOMPARE(messages.shown[0].text, QString("Tried 20 times and could not find valid port for tunneling\nPlease "
                                             "check messages.\n\nEvery port tried was in use on this computer."));
    QCOMPARE(exits.count(), 1);
    // The log line appears once per attempt: exactly 20 candidates are tried, none gets as far as
    // an interpreter run, and the box adds that every port tried was in use here.
    QCOMPARE(log.count("remote_engine_t::test_tcp_port - trying "), 20);
    QCOMPARE(recordings("cmd-"), QStringList());
    QVERIFY(!QFile::exists(_dir->filePath("viewer.args")));
}

void tst_remote_engine::launch_failures_data()
{
    QTest::addColumn<QStringList>("chain"); // HOST or HOST:COMMANDS, the final host last
    QTest::addColumn<QString>("path");      // the Installation path as typed
    QTest::addColumn<QString>("setup");     // port_tests:COMMAND or session_run:COMMAND, or "no viewer"
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("lost");
    QTest::addColumn<bool>("viewer_started");

    const QStringList three{"gw1", "gw22", "node"};
    QTest::newRow("first host unknown")
        << three << "/opt/hx"
        << "port_tests:echo 'ssh: Could not resolve hostname gw1: Name or service not known'; "
           "echo 'Could not connect to hop 1 (gw1).'; exit 255"
        << "Could not reach the remote host"
        << "Could not connect to hop 1 (gw1).\nssh said: \"ssh: Could not resolve hostname gw1: Name or service not "
           "known\"\nCheck the Host and the Authentication of hop 1 (gw1), and that gw1 can be reached from this "
           "computer.\n\n(exit code 255)"
        << false << false;
    // The summary stops at hop 1 and the resolve error names gw22, so the box blames hop 2 as
    // reached from hop 1. The \r\n the printf leaves is not part of the quoted ssh text.
    QTest::newRow("second hop unknown")
        << three << "/opt/hx"
        << "port_tests:printf 'ssh: Could not resolve hostname gw22: Temporary failure in name resolution\\r\\n'; "
           "echo 'The ssh chain went no further than hop 1 (gw1).'; exit 255"
        << "Could not reach the remote host"
        << "Could not connect to hop 2 (gw22) from hop 1 (gw1).\nssh said: \"ssh: Could not resolve hostname gw22: "
           "Temporary failure in name resolution\"\nCheck the Host and the Authentication of hop 2 (gw22), and that "
           "gw22 can be reached from gw1.\n\n(exit code 255)"
        << false << false;
    // The known-hosts warning is passed over. The permission line names node, so the final host is
    // blamed, as reached from hop 2 (gw22).
    QTest::newRow("final host refuses the login")
        << three << "/opt/hx"
        << "port_tests:echo \"Warning: Permanently added 'gw22' (ED25519) to the list of known hosts.\"; "
           "echo 'me@node: Permission denied (publickey).'; "
           "echo 'The ssh chain went no further than hop 1 (gw1).'; exit 255"
        << "Could not reach the remote host"
        << "Could not connect to the final host (node) from hop 2 (gw22).\nssh said: \"me@node: Permission denied "
           "(publickey).\"\nCheck the Host and the Authentication of the final host (node), and that node can be "
           "reached from gw22.\n\n(exit code 255)"
        << false << false;
    // What ssh says of a proxy that found nobody names no host: the ones it may be are named.
    QTest::newRow("a host beyond the first that ssh does not name")
        << three << "/opt/hx"
        << "port_tests:echo 'kex_exchange_identification: Connection closed by remote host'; "
           "echo 'Connection closed by UNKNOWN port 65535'; "
           "echo 'The ssh chain went no further than hop 1 (gw1).'; exit 255"
        << "Could not reach the remote host"
        << "The ssh chain went no further than hop 1 (gw1): a link beyond it failed, to hop 2 (gw22) or the final "
           "host (node).\nssh said: \"kex_exchange_identification: Connection closed by remote host\"\nCheck the "
           "Host and the Authentication of those hosts, and that each can be reached from the host before it."
           "\n\n(exit code 255)"
        << false << false;
    // Session failures come after the viewer has started, so viewer_started is true from this row
    // on, except in the last row.
    QTest::newRow("installation path missing")
        << three << "/opt/hx"
        << "session_run:echo 'bash: line 1: /opt/hx/halvex: No such file or directory'; exit 127"
        << "Product Not Started"
        << "Halvex could not be started on the final host (node): its Installation path \"/opt/hx/halvex\" does "
           "not lead to the program there (No such file or directory).\nThe shell there said: \"bash: line 1: "
           "/opt/hx/halvex: No such file or directory\"\nCorrect the Installation path on the Halvex tab."
           "\n\n(exit code 127)"
        << false << true;
    // "/opt/halvex" already ends in the program name, so set_mrd_path keeps it, and the box
    // suggests that path with the name appended.
    QTest::newRow("installation directory")
        << three << "/opt/halvex"
        << "session_run:echo 'bash: line 1: /opt/halvex: Is a directory'; exit 126"
        << "Product Not Started"
        << "Halvex could not be started on the final host (node): its Installation path \"/opt/halvex\" is a "
           "directory there (Is a directory), not the program.\nThe shell there said: \"bash: line 1: /opt/halvex: "
           "Is a directory\"\nEnter the path of the program itself as the Installation path on the Halvex tab: "
           "/opt/halvex/halvex\n\n(exit code 126)"
        << false << true;
    // sh says the same of a directory as of a file that may not be run.
    QTest::newRow("installation directory, in sh's words")
        << QStringList{"node"} << "/opt/hx/ui4/halvex"
        << "session_run:echo 'sh: 1: /opt/hx/ui4/halvex: Permission denied'; exit 126"
        << "Product Not Started"
        << "Halvex could not be started on the final host (node): its Installation path \"/opt/hx/ui4/halvex\" "
           "cannot be run there (Permission denied).\nThe shell there said: \"sh: 1: /opt/hx/ui4/halvex: "
           "Permission denied\"\nIf it is the directory Halvex is installed in, enter the path of the program "
           "itself as the Installation path on the Halvex tab: /opt/hx/ui4/halvex/hxmain. Otherwise the program "
           "must be made executable for you.\n\n(exit code 126)"
        << false << true;
    // With nothing printed, exit 127 alone gives a generic text that points at both the path and
    // the final host's commands.
    QTest::newRow("final host's shell without words")
        << QStringList{"node"} << "/opt/hx" << "session_run:exit 127" << "Product Not Started"
        << "Halvex could not be started on the final host (node): a program or a path there was not found or "
           "cannot be run (No such file or directory).\nCheck the Installation path on the Halvex tab and the "
           "Commands of the final host.\n\n(exit code 127)"
        << false << true;
    // The first entry carries two commands; the box quotes "modul load hx", the one the shell's
    // line names, not "cd /scratch".
    QTest::newRow("command of a hop")
        << QStringList{"gw1:cd /scratch,modul load hx", "node"} << "/opt/hx"
        << "session_run:echo 'bash: line 1: modul: command not found'; exit 127"
        << "Commands Failed"
        << "A command of hop 1 (gw1) failed: \"modul load hx\".\nThe shell there said: \"bash: line 1: modul: "
           "command not found\"\nCorrect the Commands of hop 1 (gw1) in the hop table.\n\n(exit code 127)"
        << false << true;
    QTest::newRow("command of the final host")
        << QStringList{"gw1", "node:module load hx"} << "/opt/hx"
        << "session_run:echo 'bash: line 1: module: command not found'; exit 127"
        << "Commands Failed"
        << "A command of the final host (node) failed: \"module load hx\".\nThe shell there said: \"bash: line 1: "
           "module: command not found\"\nCorrect the Commands of the final host (node) under Final host."
           "\n\n(exit code 127)"
        << false << true;
    // The rows with lost set are the lost-connection cases, where launch_again must fire once.
    QTest::newRow("first host stops answering")
        << three << "/opt/hx"
        << "session_run:echo 'Lost the connection to hop 1 (gw1): it stopped answering.'; exit 255"
        << "Connection Lost"
        << "The connection to hop 1 (gw1) was lost: it stopped answering. The session has ended.\nCheck the network "
           "to gw1, then launch again.\n\n(exit code 255)"
        << true << true;
    QTest::newRow("a later host stops answering")
        << three << "/opt/hx" << "session_run:printf 'Timeout, server gw22 not responding.\\r\\n'; exit 255"
        << "Connection Lost"
        << "The connection to hop 2 (gw22) was lost: it stopped answering. The session has ended.\nssh said: "
           "\"Timeout, server gw22 not responding.\"\nCheck the network to gw22, then launch again.\n\n(exit code 255)"
        << true << true;
    // A forwarding refusal in the session, after the port test had passed, is reported as the
    // session ending, not as a lost connection, and asks for a new launch.
    QTest::newRow("port taken between the test and the session")
        << three << "/opt/hx"
        << "session_run:printf 'Error: remote port forwarding failed for listen port 5555\\r\\n'; exit 255"
        << "Session Ended"
        << "The final host (node) refused to forward the tunnel port, which it had accepted a moment before. ssh "
           "said: \"Error: remote port forwarding failed for listen port 5555\"\nLaunch again: another port will "
           "be tried.\n\n(exit code 255)"
        << false << true;
    QTest::newRow("program to debug missing")
        << three << "/opt/hx"
        << "session_run:echo 'halvex: cannot open /home/me/prog: No such file or directory'; exit 3"
        << "Session Ended"
        << "Halvex ended on the final host (node) before its desktop connected, saying of its Program to debug "
           "\"/home/me/prog\":\n\"halvex: cannot open /home/me/prog: No such file or directory\"\nCheck the Program "
           "to debug on the Halvex tab.\n\n(exit code 3)"
        << false << true;
    // Exit 0 still counts as a failure when the product ends before its desktop connects; the box
    // then quotes the last output lines.
    QTest::newRow("product ends before its desktop connected")
        << QStringList{"gate"} << "/opt/hx" << "session_run:echo 'halvex: no licence available'; exit 0"
        << "Session Ended"
        << "Halvex on the final host (gate) ended before its desktop connected. The last lines:\n\n"
           "halvex: no licence available"
        << false << true;
    // Only the start of this text is fixed, because the rest depends on the start error;
    // launch_failures compares it with startsWith.
    QTest::newRow("viewer program missing")
        << QStringList{"gate"} << "/opt/hx" << "no viewer" << "VNC Viewer not started"
        << "The VNC viewer could not be started:\n" << false << false;
}

// A launch or a session that fails says why, in the window's words, once the
// session has ended, never while it is still running; a lost connection offers
// to launch again.
void tst_remote_engine::launch_failures()
{
    QFETCH(QStringList, chain);
    QFETCH(QString, path);
    QFETCH(QString, setup);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(bool, lost);
    QFETCH(bool, viewer_started);
    // "no viewer" removes the program file that the viewer is started from, so starting the viewer
    // fails.
    if (setup == "no viewer") {
        QVERIFY(QFile::remove(_dir->filePath("vavirizodovozedadudav.exe")));
    } else {
        // The file name is the part before the first colon; section(':', 1) keeps every later
        // colon in the command.
        QFile file(_dir->filePath(setup.section(':', 0, 0)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(setup.section(':', 1).toUtf8() + "\n");
    }

    QVector<host_data_t> hops;
    // Splits each entry into host and commands; an entry without a colon gets empty commands.
    for (const QString& host : chain)
        hops << hop(host.section(':', 0, 0), 0, "me", host.section(':', 1));
    auto data = request(hops);
    data->set_mrd_path(path);
    data->_target_location = "/home/me/prog";
    remote_engine_t engine;
    QSignalSpy again(&engine, &remote_engine_t::launch_again);
    message_recorder_t messages(true);
    int shown_at_exit = -1;
    // Notes how many boxes had been shown when session_exit fired. The check below needs 0, so the
    // box must come only after the session has ended.
    connect(&engine, &remote_engine_t::session_exit, this, [&] { shown_at_exit = int(messages.shown.size()); });
    engine.launch(data.get());
    // The failure shows only when a child ends, so the box is polled for.
    QTRY_COMPARE(messages.shown.size(), 1);
    QCOMPARE(shown_at_exit, 0);
    QCOMPARE(messages.shown[0].kind, message_recorder_t::critical);
    QCOMPARE(messages.shown[0].title, title);
    if (setup == "no viewer")
        QVERIFY2(messages.shown[0].text.startsWith(text), qPrintable(messages.shown[0].text));
    else
        QCOMPARE(messages.shown[0].text, text);
    // The engine must also keep the title and whether the connection was lost, matching the box
    // and the row's lost flag.
    QCOMPARE(engine.failure_title(), title);
    QCOMPARE(engine.failure_is_lost(), lost);
    // Launch Again is there for a lost connection alone, and was pressed.
    QCOMPARE(again.count(), lost ? 1 : 0);
    // The viewer recording exists exactly when the row says the viewer had started.
    QCOMPARE(QFile::exists(_dir->filePath("viewer.args")), viewer_started);
    // Neither child may outlive the failed session.
    QVERIFY(!pid_alive("cmd.pid"));
    QVERIFY(!pid_alive("viewer.pid"));
}

// refusal is what every test run prints; first_test, when not empty, is an extra line that only
// the first run prints. Each expected text starts with the fixed lines in start and then names who
// refused.
void tst_remote_engine::every_port_refused_data()
{
    QTest::addColumn<QStringList>("chain");
    QTest::addColumn<QString>("first_test"); // what the first test prints besides the refusal
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("text");

    const QString start = "Tried 20 times and could not find valid port for tunneling\nPlease check messages.\n\n";
    QTest::newRow("final host behind a hop")
        << QStringList{"gw1", "node"} << QString() << "Warning: remote port forwarding failed for listen port 5555"
        << start + "The final host (node) refused to forward the tunnel port. ssh said: \"Warning: remote port "
                   "forwarding failed for listen port 5555\"\nEither every port from 5501 to 6000 is in use there, "
                   "or its ssh server does not allow forwarding (AllowTcpForwarding): ask its administrators.";
    // Tried through the connections the launch keeps, ssh's words are others.
    QTest::newRow("asked through a shared connection")
        << QStringList{"node"} << QString()
        << "mux_client_forward: forwarding request failed: remote port forwarding failed for listen port 5555"
        << start + "The final host (node) refused to forward the tunnel port. ssh said: \"mux_client_forward: "
                   "forwarding request failed: remote port forwarding failed for listen port 5555\"\nEither every "
                   "port from 5501 to 6000 is in use there, or its ssh server does not allow forwarding "
                   "(AllowTcpForwarding): ask its administrators.";
    // The first run's extra line, about a listen path on the middle hop, makes the box name hop 2
    // as a possible refuser too and add a closing line about it.
    QTest::newRow("a hop that forwards no sockets")
        << QStringList{"gw1", "gw2", "node"}
        << "Warning: remote port forwarding failed for listen path /tmp/.rdc-0123456789abcdef-2"
        << "Error: remote port forwarding failed for listen port 5555"
        << start + "The final host (node) or hop 2 (gw2) refused to forward the tunnel port. ssh said: \"Error: "
                   "remote port forwarding failed for listen port 5555\"\nEither every port from 5501 to 6000 is in "
                   "use there, or its ssh server does not allow forwarding (AllowTcpForwarding): ask its "
                   "administrators.\nHop 2 (gw2) forwards no private sockets, so it was asked for the port too: if "
                   "the refusal was its own, its ssh server forwards nothing at all.";
}

// Every candidate refused: the words the message always had, then who refused and ssh's line.
void tst_remote_engine::every_port_refused()
{
    QFETCH(QStringList, chain);
    QFETCH(QString, first_test);
    QFETCH(QString, refusal);
    QFETCH(QString, text);
    QFile tests(_dir->filePath("port_tests"));
    QVERIFY(tests.open(QIODevice::WriteOnly));
    // One line per try, each printing the refusal followed by \r\n and exiting 255. Only the first
    // line also echoes first_test, and only when it is set. With refusal R, a line reads printf
    // 'R\r\n'; exit 255.
    for (int i = 0; i < remote_engine_t::PORT_TRIES; ++i)
        tests.write(QString("%1printf '%2\\r\\n'; exit 255\n")
                        .arg(i == 0 && !first_test.isEmpty() ? "echo '" + first_test + "'; " : QString(), refusal)
                        .toUtf8());
    tests.close();

    QVector<host_data_t> hops;
    for (const QString& host : chain)
        hops << hop(host, 0, "me");
    auto data = request(hops);
    remote_engine_t engine;
    message_recorder_t messages;
    stdout_capture_t capture;
    engine.launch(data.get());
    capture.finish();
    QCOMPARE(messages.shown.size(), 1);
    QCOMPARE(messages.shown[0].title, QString("Could not connect through tunneling"));
    // Ports that something here uses are not tested, and are counted.
    const int busy_here = remote_engine_t::PORT_TRIES - int(recordings("cmd-").size());
    // With 20 tries, 18 cmd recordings give 2, and the text gains "2 of the ports tried were in
    // use on this computer." When every try ran, nothing is added.
    if (busy_here > 0)
        text += QString("\n\n%1 of the ports tried were in use on this computer.").arg(busy_here);
    QCOMPARE(messages.shown[0].text, text);
    QVERIFY(!QFile::exists(_dir->filePath("viewer.args")));
}

// Cancel while a test chain hangs: the launch returns, the session ends
// without a message, and nothing of it is started.
void tst_remote_engine::cancel_during_port_search()
{
    // A port test that sleeps 20 seconds keeps the first try hanging until Cancel.
    QFile tests(_dir->filePath("port_tests"));
    QVERIFY(tests.open(QIODevice::WriteOnly));
    tests.write("sleep 20\n");
    tests.close();

    auto data = request({hop("gate", 0, "me")});
    remote_engine_t engine;
    QSignalSpy exits(&engine, &remote_engine_t::session_exit);
    QStringList steps;
    // The slot arms a 300 ms single-shot cancel_launch on the engine. The timer can fire only
    // while launch runs an event loop, so the checks below need launch to keep handling events
    // while the first test hangs.
    connect(&engine, &remote_engine_t::launch_step, this, [&](const QString& step) {
        steps << step;
        QTimer::singleShot(300, &engine, &remote_engine_t::cancel_launch);
    });
    message_recorder_t messages;
    QElapsedTimer timer;
    timer.start();
    engine.launch(data.get());
    // Well under the 20-second sleep, so launch did not wait for the hanging test to end.
    QVERIFY2(timer.elapsed() < 10000, "the launch went on after Cancel");
    QCOMPARE(exits.count(), 1);
    QCOMPARE(steps.size(), 1);
    QVERIFY(steps.first().startsWith("Testing port "));
    QVERIFY(steps.first().endsWith(" on gate, try 1 of 20..."));
    // Cancel is not a failure: failure_title stays empty, and after a short wait that lets queued
    // events run, still no box has appeared.
    QCOMPARE(engine.failure_title(), QString());
    QTest::qWait(100);
    QCOMPARE(messages.shown.size(), 0);
    QVERIFY(!QFile::exists(_dir->filePath("viewer.args")));
}

// Two launches in the same second try different ports.
void tst_remote_engine::launches_draw_their_own_ports()
{
    if (!own_network)
        QSKIP("holding every tunnel port here needs a network of the test's own (root)");
    port_holder_t holder;
    if (!holder.hold(QString(), tunnel_ports(), port_holder_t::any).isEmpty())
        QSKIP("a port of the tunnel range is in use on this machine");
    // Early in a second, so that both launches fall in it.
    QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentMSecsSinceEpoch() % 1000 < 300, 2000);

    // The same request serves both launches. With every port held, each launch makes 20 logged
    // tries and fails, which gives the two boxes checked below.
    auto data = request({hop("h1", 0, "me")});
    message_recorder_t messages;
    QList<QStringList> tried;
    for (int launch = 0; launch < 2; ++launch) {
        remote_engine_t engine;
        set_debug_output(true);
        stdout_capture_t capture;
        engine.launch(data.get());
        const QString log = capture.finish();
        set_debug_output(false);
        QStringList ports;
        // Gathers the tried ports from the log in the order they were tried.
        const QRegularExpression trying("remote_engine_t::test_tcp_port - trying (\\d+)");
        for (auto match = trying.globalMatch(log); match.hasNext();)
            ports << match.next().captured(1);
        QCOMPARE(ports.size(), 20);
        tried << ports;
    }
    QCOMPARE(messages.shown.size(), 2);
    // The two sequences must differ; on failure the first one is printed.
    QVERIFY2(tried[0] != tried[1], qPrintable(tried[0].join(' ')));
}

void tst_remote_engine::port_test_output_data()
{
    // A refused row must fail the first candidate and start a second port test before the session.
    // A row without the refusal line lets the first candidate pass.
    QTest::addColumn<QString>("test_run"); // what the first candidate's test chain does
    QTest::addColumn<bool>("refused");

    const QString failure = "echo 'Warning: remote port forwarding failed for listen port 5555'";
    QTest::newRow("refused at once") << failure + "; exit 255" << true;
    // A later hop speaks after whatever the hops before it printed.
    QTest::newRow("refused after a warning")
        << "echo \"Warning: Permanently added 'h2' (ED25519) to the list of known hosts.\"; sleep 0.5; " + failure
        << true;
    QTest::newRow("refused after a banner without line end")
        << "printf 'Authorized use only'; sleep 0.5; " + failure << true;
    QTest::newRow("refusal cut in two")
        << "printf 'Error: remote port forw'; sleep 0.5; printf 'arding failed for listen port 5555\\r\\n'" << true;
    QTest::newRow("refusal before a long output")
        << failure + "; head -c 1048576 /dev/zero | tr '\\0' '.'" << true;
    QTest::newRow("warning only") << "echo 'Warning: Permanently added h2'; sleep 0.5; echo bye" << false;
    QTest::newRow("silent") << "true" << false;
}

// A candidate is judged on all its test run prints, up to the run's end.
void tst_remote_engine::port_test_output()
{
    QFETCH(QString, test_run);
    QFETCH(bool, refused);
    QFile port_tests(_dir->filePath("port_tests"));
    QVERIFY(port_tests.open(QIODevice::WriteOnly));
    port_tests.write(test_run.toUtf8() + '\n');
    port_tests.close();

    auto data = request({hop("h1", 0, "me"), hop("h2", 0, "you")});
    remote_engine_t engine;
    QSignalSpy exits(&engine, &remote_engine_t::session_exit);
    stdout_capture_t capture;
    engine.launch(data.get());
    capture.finish();

    // If the first candidate is refused, cmd-1 is a second port test and cmd-2 the session;
    // otherwise cmd-1 is the session.
    const QStringList expected = refused ? QStringList{"cmd-0.args", "cmd-1.args", "cmd-2.args"}
                                         : QStringList{"cmd-0.args", "cmd-1.args"};
    QTRY_COMPARE(recordings("cmd-"), expected);
    QCOMPARE(recorded_arguments("cmd-0.args").first(), QString("/C"));
    if (refused)
        QCOMPARE(recorded_arguments("cmd-1.args").first(), QString("/C"));
    const QString session = expected.last();
    QTRY_COMPARE(recorded_arguments(session).first(), QString("/K"));
    const QString port = engine.port_number();
    // The run just before the session tested the port the session forwards, so the candidate that
    // passed is the one in use.
    QVERIFY(recorded_arguments(expected[expected.size() - 2]).contains(port + ":localhost:" + port));
    QVERIFY(recorded_arguments(session).contains(port + ":localhost:" + port));
    QCOMPARE(exits.count(), 0);
}

void tst_remote_engine::viewer_end_ends_session_once()
{
    // Creates an empty file named viewer_quits in the program directory; this is the only setup,
    // and the session must then end on its own.
    QFile(_dir->filePath("viewer_quits")).open(QIODevice::WriteOnly);
    auto data = request({hop("h1", 0, "me")});
    remote_engine_t engine;
    QSignalSpy exits(&engine, &remote_engine_t::session_exit);
    engine.launch(data.get());
    QTRY_COMPARE(exits.count(), 1);
    // The chain was killed with the session, and its own end did not report again.
    QTRY_VERIFY(!pid_alive("cmd.pid"));
    // After 200 ms more, there is still only one session_exit.
    QTest::qWait(200);
    QCOMPARE(exits.count(), 1);
}

void tst_remote_engine::destruction_stops_session()
{
    auto data = request({hop("h1", 0, "me")});
    // Held on the heap so that reset() destroys the engine in the middle of a running session,
    // while the log is captured.
    auto engine = std::make_unique<remote_engine_t>();
    engine->launch(data.get());
    QTRY_VERIFY(pid_alive("cmd.pid"));
    QVERIFY(pid_alive("viewer.pid"));

    set_debug_output(true);
    stdout_capture_t capture;
    // Destruction must stop both children before it returns: they are checked right after reset,
    // without polling.
    engine.reset();
    const QString log = capture.finish();
    QVERIFY(!pid_alive("cmd.pid"));
    QVERIFY(!pid_alive("viewer.pid"));
    // The viewer is killed before the chain that owns it.
    const int viewer_kill = log.indexOf("kill - terminating \"vavirizodovozedadudav.exe\"");
    const int chain_end = log.indexOf("The command \"plinked cmd: \" did exit normally by a kill call.");
    QVERIFY2(viewer_kill >= 0 && chain_end > viewer_kill, qPrintable(log));
    // The log must begin with the destructor's line, then the chain's termination and the kill of
    // the viewer it owns, in that order.
    QVERIFY(log.startsWith("remote_engine_t::~remote_engine_t\n"
                           "hx_qt_process_t::kill - terminating \"plinked cmd: \"\n"
                           "hx_qt_process_t::kill - killing dependent process (command=vavirizodovozedadudav.exe)"
                           " for owner process (command=plinked cmd: )\n"));
}

int main(int argc, char** argv)
{
    // Holding every tunnel port here must not fail another test run's launches.
    const QString own = use_own_network();
    // An empty result means the test runs in a network of its own. Otherwise the reason is printed
    // and the tests that hold every tunnel port skip.
    if (!own.isEmpty())
        fprintf(stderr, "tst_remote_engine: %s; the tests that hold every tunnel port are skipped\n", qPrintable(own));
    own_network = own.isEmpty();
    // main is written out in place of a QTEST_*_MAIN macro, so the network setup above runs before
    // the application object and the test object exist.
    QCoreApplication application(argc, argv);
    tst_remote_engine test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_remote_engine.moc"
