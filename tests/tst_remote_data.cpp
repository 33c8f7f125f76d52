/*
 * Checks remote_data_t and the two code-to-name lookups it sits beside: how set_mrd_path completes
 * an installation path for the product code it holds, how set_batch_system decides whether a batch
 * system is in use, which names codes map to, and what dump prints. Each test builds a default
 * remote_data_t, sets its public fields directly and compares the result. The dump tests switch
 * debug output on and read stdout through stdout_capture_t. cleanup switches debug output off
 * after every test, so the dump tests below can rely on the log starting off.
 */
#include "app/debug_log.h"
#include "session/remote_data.h"
#include "stdout_capture.h"

#include <QtTest>

class tst_remote_data : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test function, so a test that switched the log on cannot make a later dump
    // print text that test does not expect.
    void cleanup() { set_debug_output(false); }

    void product_path_completion_data();
    void product_path_completion();
    void completion_is_not_repeated();
    void batch_system_use_data();
    void batch_system_use();
    void code_names_data();
    void code_names();
    void dump_writes_the_whole_request();
    void dump_without_hops_and_silent_when_log_off();
};

// Completion by product code: 1 and 2 append their program name after a single slash, so "/opt/hx"
// and "/opt/hx/" both become "/opt/hx/" plus the name, and an empty path becomes "/" plus the
// name. A path that already ends in an accepted name is kept, even when that name is only the tail
// of a longer one. The match is case-sensitive, so an upper-case spelling is extended. For product
// 1 only, a path with a ui4 component gets a different name. Codes 3 and 0 leave any path, even an
// empty one, as typed.
void tst_remote_data::product_path_completion_data()
{
    QTest::addColumn<int>("product");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("completed");

    QTest::newRow("halvex empty") << 1 << "" << "/halvex";
    QTest::newRow("halvex dir") << 1 << "/opt/hx" << "/opt/hx/halvex";
    QTest::newRow("halvex dir slash") << 1 << "/opt/hx/" << "/opt/hx/halvex";
    QTest::newRow("halvex ui4") << 1 << "/a/ui4/bin" << "/a/ui4/bin/hxmain";
    QTest::newRow("halvex hx8 kept") << 1 << "/usr/bin/hx8" << "/usr/bin/hx8";
    QTest::newRow("halvex hxmain kept") << 1 << "/x/hxmain" << "/x/hxmain";
    QTest::newRow("halvex name inside longer name") << 1 << "/opt/myhalvex" << "/opt/myhalvex";
    QTest::newRow("halvex letter case differs") << 1 << "/opt/HALVEX" << "/opt/HALVEX/halvex";
    QTest::newRow("lumora dir") << 2 << "/opt/lm" << "/opt/lm/lumora";
    QTest::newRow("lumora dir slash") << 2 << "/opt/lm/" << "/opt/lm/lumora";
    QTest::newRow("lumora kept") << 2 << "/opt/lm/lumora" << "/opt/lm/lumora";
    QTest::newRow("lumora ui4 is not special") << 2 << "/ui4" << "/ui4/lumora";
    QTest::newRow("forgeline unchanged") << 3 << "/opt/fl" << "/opt/fl";
    QTest::newRow("forgeline empty unchanged") << 3 << "" << "";
    QTest::newRow("none unchanged") << 0 << "/opt/x" << "/opt/x";
}

// _product is set before set_mrd_path because the completion is chosen by the code the object
// holds when the path is set.
void tst_remote_data::product_path_completion()
{
    QFETCH(int, product);
    QFETCH(QString, path);
    QFETCH(QString, completed);
    remote_data_t data;
    data._product = product;
    data.set_mrd_path(path);
    QCOMPARE(data._mrd_path, completed);
}

// A completed path fed back in must come out unchanged: it now ends in the program name, so the
// ends-with rule keeps it instead of appending the name a second time.
void tst_remote_data::completion_is_not_repeated()
{
    remote_data_t data;
    data._product = 1;
    data.set_mrd_path("/opt/hx");
    data.set_mrd_path(data._mrd_path);
    QCOMPARE(data._mrd_path, QString("/opt/hx/halvex"));
}

// Only the empty string and the exact text "Not Applicable" mean no batch system; the check is
// case-sensitive, so the lower-case spelling counts as a system in use.
void tst_remote_data::batch_system_use_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("used");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("not applicable") << "Not Applicable" << false;
    QTest::newRow("other letter case") << "not applicable" << true;
    QTest::newRow("a system") << "Slurm" << true;
}

// The name is stored as given even when it means no batch system, so the in-use flag is derived
// from the name rather than replacing it.
void tst_remote_data::batch_system_use()
{
    QFETCH(QString, name);
    QFETCH(bool, used);
    remote_data_t data;
    data.set_batch_system(name);
    QCOMPARE(data._batch_system, name);
    QCOMPARE(data.is_using_batch_system(), used);
}

// Product codes 0 to 3 and authentication codes 0 to 2 have fixed names. Each lookup treats other
// codes in its own way: an unknown product shows its code in parentheses, authentication 3 yields
// only its digits, and authentication -1 gets the parenthesized unknown form.
void tst_remote_data::code_names_data()
{
    QTest::addColumn<bool>("product");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::newRow("product 0") << true << 0 << "None";
    QTest::newRow("product 1") << true << 1 << "Halvex";
    QTest::newRow("product 2") << true << 2 << "Lumora";
    QTest::newRow("product 3") << true << 3 << "Forgeline";
    QTest::newRow("product 7") << true << 7 << "Unknown Product (7)";
    QTest::newRow("auth 0") << false << 0 << "User Name";
    QTest::newRow("auth 1") << false << 1 << "Public Key File";
    QTest::newRow("auth 2") << false << 2 << "Other SSH Options";
    QTest::newRow("auth 3") << false << 3 << "3";
    QTest::newRow("auth -1") << false << -1 << "Unknown Authentication (-1)";
}

// One table serves both lookups; the bool column picks which of the two functions gets the code.
void tst_remote_data::code_names()
{
    QFETCH(bool, product);
    QFETCH(int, code);
    QFETCH(QString, name);
    QCOMPARE(product ? get_product_name(code) : get_authentication_name(code), name);
}

// Every field dump prints is filled in, so the expected text fixes the order and label of each
// line. The "usr:" column prints _auth_value whatever the authentication type, which is why the
// first host shows its key-file path there. Commands print as stored, commas included, and a host
// without commands ends its line right after "commands: ".
void tst_remote_data::dump_writes_the_whole_request()
{
    remote_data_t data;
    data._product = 2;
    data._mrd_path = "/opt/lm/lumora";
    data._mrd_arguments = "-x";
    data._target_location = "/home/me/a.out";
    data._target_arguments = "1 2";
    data.set_batch_system("Slurm");
    data._batch_submit_command = "sbatch";
    data._batch_script = "job.sh";
    data._batch_options = "-N 2";
    host_data_t first;
    first._host_name = "gate";
    first._auth_type = 1;
    first._auth_value = "/home/me/.ssh/id";
    first._commands = "module load x,cd /tmp";
    host_data_t last;
    last._host_name = "node";
    last._auth_value = "me";
    data._host_list << first << last;
    data._vncviewer_exe_path = "viewer";
    data._vncviewer_listen_command_qualifer = "-listen";
    data._vncviewer_arguments = "-shared";
    data._vncviewer_port_number_index = "2";
    data._vncviewer_startup_script = "start.sh";
    data._vncviewer_termination_script = "stop.sh";

    // The log must be on before the capture starts, because dump prints nothing while it is off.
    set_debug_output(true);
    stdout_capture_t capture;
    data.dump();
    QCOMPARE(capture.finish(), QString("Remote data: \n"
                                       "  product to launch: Lumora\n"
                                       "  mrd_path: /opt/lm/lumora\n"
                                       "  mrd_arguments: -x\n"
                                       "  target_location: /home/me/a.out\n"
                                       "  target_arguments: 1 2\n"
                                       "  is using batch system: true\n"
                                       "  batch system: Slurm\n"
                                       "  batch submit command: sbatch\n"
                                       "  batch script to submit: job.sh\n"
                                       "  batch options: -N 2\n"
                                       "  Host List:\n"
                                       "     host: gate  usr: /home/me/.ssh/id  commands: module load x,cd /tmp\n"
                                       "     host: node  usr: me  commands: \n"
                                       "vncviewer data: \n"
                                       "  vncviewer executable path: viewer\n"
                                       "  vncviewer listen command qualifer: -listen\n"
                                       "  vncviewer arguments: -shared\n"
                                       "  vncviewer startup script: start.sh\n"
                                       "  vncviewer termination script: stop.sh\n"));
}

// The first capture runs with the log off, as cleanup left it, and must stay empty; its scope ends
// before the second capture begins. With the log on, empty batch options still print their label,
// and an empty host list puts the viewer heading directly after the Host List heading.
void tst_remote_data::dump_without_hops_and_silent_when_log_off()
{
    remote_data_t data;
    {
        stdout_capture_t capture;
        data.dump();
        QCOMPARE(capture.finish(), QString());
    }
    set_debug_output(true);
    stdout_capture_t capture;
    data.dump();
    QVERIFY(capture.finish().contains("  batch options: \n  Host List:\nvncviewer data: \n"));
}

// Runs the tests without a GUI application object; the .moc include supplies the meta-object code
// for the Q_OBJECT class defined in this source file.
QTEST_GUILESS_MAIN(tst_remote_data)
#include "tst_remote_data.moc"
