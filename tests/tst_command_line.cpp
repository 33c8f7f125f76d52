// The program as a user starts it: usage errors, exit codes, the search for
// the directory that holds the forms and icons, and the diagnostic trace.

#include "app/version.h"

#include <QtTest>

// The client binary in the build tree; every test starts it as a separate process and judges it
// only by its output and exit status.
static const QString CLIENT = QStringLiteral(RDC_BIN_DIR "/remote_display_client");

// The outcome of one client run, with its standard output and standard error kept apart.
struct run_result_t
{
    // Stays -2 when the run did not end within the time limit and was killed.
    int exit_code = -2;
    QString output;
    QString errors;
};

// Settings and log of the runs, away from the user's.
static QTemporaryDir user_files;

// Runs the client from `program` (a path or a link to it) and waits for its end;
// with a display (the offscreen one) or with none at all.
static run_result_t run_client(const QString& program, const QStringList& arguments,
                               const QString& working_directory = QString(), bool display = true)
{
    // Each call gets its own process and environment, so no setting carries over from one run to
    // the next.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform is inserted first and then taken out again for a run without a
    // display, so that no display is left from any source.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    if (!display) {
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(name);
    }
    // Settings and the log go under the shared temporary directory; help_and_version expects the
    // log and settings paths built from these same two values.
    environment.insert("XDG_CONFIG_HOME", user_files.filePath("config"));
    environment.insert("XDG_STATE_HOME", user_files.filePath("state"));
    process.setProcessEnvironment(environment);
    if (!working_directory.isEmpty())
        process.setWorkingDirectory(working_directory);
    process.start(program, arguments);
    run_result_t result;
    // After 20 seconds the process is killed and waited for, and the result keeps exit_code -2
    // with empty output.
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    // A crash (not a normal exit) is reported as -3, so a test that expects 1 cannot mistake it
    // for a usage error.
    result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -3;
    result.output = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.errors = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

// Each test starts the client as a user would and compares its printed text and exit code exactly.
class tst_command_line : public QObject
{
    Q_OBJECT

private slots:
    void usage_errors_data();
    void usage_errors();
    void no_display_for_the_window();
    void path_search_data();
    void path_search();
    void bare_program_name_starts_in_working_directory();
    void no_gui_name_may_look_like_an_option();
    void help_and_version_data();
    void help_and_version();

private:
    QTemporaryDir _tree;
};

void tst_command_line::usage_errors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("output");

    // The messages end in a line feed and use a tab before "Usage"; QCOMPARE matches them
    // character by character.
    const QString no_profile = "No profile name specified.\n\t Usage: remote_display_client.sh -no_gui <profile name>\n";
    const QString no_encoding = "No encoding specified.\n\t Usage: remote_display_client.sh -encoding <encoding type>\n";
    QTest::newRow("-no_gui last") << QStringList{"-no_gui"} << no_profile;
    QTest::newRow("-encoding last") << QStringList{"-encoding"} << no_encoding;
    QTest::newRow("-no_gui last after a name") << QStringList{"-no_gui", "a", "-no_gui"} << no_profile;
    QTest::newRow("-encoding after -no_gui value") << QStringList{"-no_gui", "a", "-encoding"} << no_encoding;
    // The scan stops at the first usage error, before the trace of the paths starts.
    QTest::newRow("debug switch then error") << QStringList{"-q731", "-encoding"} << no_encoding;
    // An empty value is no value.
    QTest::newRow("-no_gui empty") << QStringList{"-no_gui", ""} << no_profile;
    QTest::newRow("later -no_gui empty") << QStringList{"-no_gui", "a", "-no_gui", ""} << no_profile;
    QTest::newRow("-encoding empty") << QStringList{"-encoding", "", "-no_gui", "a"} << no_encoding;
    QTest::newRow("-display empty")
        << QStringList{"-display", ""} << "No display specified.\n\t Usage: remote_display_client.sh -display <display>\n";
    QTest::newRow("-platform last")
        << QStringList{"-no_gui", "a", "-platform"}
        << "No platform specified.\n\t Usage: remote_display_client.sh -platform <platform>\n";
    QTest::newRow("an empty argument")
        << QStringList{"-q731", ""}
        << "An argument is empty.\n\t Usage: remote_display_client.sh [-no_gui <profile name>] "
           "[-encoding <encoding type>] [-q731] [FILE.prf ...]\n";
    // The %1 is filled with the rejected value by arg(); for example "tight" is refused while
    // "Tight" in the next row is accepted, so the check is case sensitive.
    const QString unknown = "Unknown encoding type \"%1\": it is one of Tight, HexTile, Zlib, CopyRect, CoRRE, RRE "
                            "and Raw.\n\t Usage: remote_display_client.sh -encoding <encoding type>\n";
    QTest::newRow("unknown encoding") << QStringList{"-no_gui", "a", "-encoding", "tight"} << unknown.arg("tight");
    // The first value, "Tight", is valid, but the second one replaces it, so "Fast" is the value
    // reported.
    QTest::newRow("the later encoding counts")
        << QStringList{"-encoding", "Tight", "-encoding", "Fast"} << unknown.arg("Fast");
}

// Usage errors end the run with their text and 1, before anything else
// happens: the same with a display and without any.
void tst_command_line::usage_errors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, output);
    // Every row runs twice, once with a display and once without, and must give the same text,
    // exit code 1 and nothing on standard error.
    for (const bool display : {true, false}) {
        const run_result_t result = run_client(CLIENT, arguments, QString(), display);
        QCOMPARE(result.output, output);
        QCOMPARE(result.exit_code, 1);
        QCOMPARE(result.errors, QString());
    }
}

// Where there is no display, the window cannot open: that is said, instead of
// the program being aborted.
void tst_command_line::no_display_for_the_window()
{
    // No arguments means the window is wanted, and with no display the client must say so and exit
    // with 1.
    const run_result_t result = run_client(CLIENT, {}, QString(), false);
    QCOMPARE(result.output, QString("No display to show the window on (DISPLAY is not set).\n"
                                    "\t Usage: remote_display_client.sh -no_gui <profile name>\n"));
    QCOMPARE(result.exit_code, 1);
    QCOMPARE(result.errors, QString());
}

void tst_command_line::path_search_data()
{
    // The directory that holds the link to the client, created inside a fresh temporary tree for
    // each row.
    QTest::addColumn<QString>("executable_dir"); // relative to a fresh tree
    // Extra directories to create; only one named exactly "images" counts as found.
    QTest::addColumn<QStringList>("directories");
    QTest::addColumn<QString>("base");           // empty: no "images" up to the root
    QTest::addColumn<bool>("debug");

    QTest::newRow("beside") << "app" << QStringList{"app/images"} << "app" << true;
    QTest::newRow("two levels up") << "top/a/b" << QStringList{"top/images"} << "top" << true;
    QTest::newRow("missing") << "a/b" << QStringList{} << QString() << true;
    // "Images" and "IMAGES" do not match, so the search climbs to the root and reports that it
    // found nothing.
    QTest::newRow("letter case") << "a" << QStringList{"a/Images", "a/IMAGES"} << QString() << true;
    // A folder name that is not ASCII must come out unchanged in the traced paths.
    QTest::newRow("folder name not ASCII") << "é/app" << QStringList{"é/app/images"} << "é/app" << true;
    QTest::newRow("beside, trace off") << "app" << QStringList{"app/images"} << "app" << false;
    QTest::newRow("missing, trace off") << "a/b" << QStringList{} << QString() << false;
}

void tst_command_line::path_search()
{
    QFETCH(QString, executable_dir);
    QFETCH(QStringList, directories);
    QFETCH(QString, base);
    QFETCH(bool, debug);

    // A tree of its own for each row, so an "images" directory made for one row cannot satisfy the
    // search of another.
    QTemporaryDir tree;
    QDir root(tree.path());
    QVERIFY(root.mkpath(executable_dir));
    for (const QString& directory : directories)
        QVERIFY(root.mkpath(directory));
    const QString exe_dir = root.absoluteFilePath(executable_dir);
    const QString program = exe_dir + "/remote_display_client";
    // A link instead of a copy: the traced paths show that the search starts from the link's
    // directory, not from the binary's real place.
    QVERIFY(QFile::link(CLIENT, program));

    const run_result_t result = run_client(program, debug ? QStringList{"-q731"} : QStringList{});

    // No form files exist in these trees, so start-up ends at the main form.
    const QString base_dir = base.isEmpty() ? QString("/") : root.absoluteFilePath(base);
    // Avoids a doubled slash when nothing was found: a base of "/" gives "/ui/", while a base of
    // ".../top" gives ".../top/ui/".
    const QString ui_path = (base_dir == "/" ? QString("/") : base_dir) + "/ui/";
    QString expected;
    // The "Setting paths" line appears only with -q731 and comes before any error about the images
    // directory.
    if (debug)
        expected += "Setting paths for program: " + program + " \n";
    if (base.isEmpty())
        expected += "Error finding images directory.\n";
    if (debug) {
        expected += "dirPath: " + base_dir + " \n"
                    "filePath: " + program + " \n"
                    "fileName: remote_display_client \n"
                    "EXECUTABLE_PATH: " + exe_dir + " \n"
                    "UI_PATH: " + ui_path + " \n"
                    "IMAGES_PATH: " + (base_dir == "/" ? QString("/") : base_dir) + "/images/ \n";
    }
    // With or without the trace, start-up stops at the missing main form, so this line always ends
    // the output.
    expected += "remote_client_t::remote_client_t - Failed to find central_widget .ui file: " + ui_path +
                "remote_client.ui\n";
    QCOMPARE(result.output, expected);
    // The client's -1 arrives as 255, because only the low 8 bits of an exit status reach the
    // parent.
    QCOMPARE(result.exit_code, 255); // -1
}

void tst_command_line::bare_program_name_starts_in_working_directory()
{
    QTemporaryDir tree;
    QDir root(tree.path());
    QVERIFY(root.mkpath("work/images"));
    QVERIFY(root.mkpath("bin"));
    QVERIFY(QFile::link(CLIENT, root.absoluteFilePath("bin/remote_display_client")));

    // Started through the search path, the program name has no directory part.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // Putting bin first on PATH makes the shell find the link before any other program of that
    // name.
    environment.insert("PATH", root.absoluteFilePath("bin") + ":" + environment.value("PATH"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(root.absoluteFilePath("work"));
    process.setProgram("/bin/sh");
    // Because of exec, the shell replaces itself with the client, and the client receives the bare
    // name it was looked up by.
    process.setArguments({"-c", "exec remote_display_client -q731"});
    process.start();
    QVERIFY(process.waitForFinished(20000));
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString work = root.absoluteFilePath("work");
    // With no directory part in the name, dirPath and EXECUTABLE_PATH both become the working
    // directory, where work/images exists; only the start of the output is checked.
    QVERIFY2(output.startsWith("Setting paths for program: remote_display_client \n"
                               "dirPath: " + work + " \n"
                               "filePath: remote_display_client \n"
                               "fileName: remote_display_client \n"
                               "EXECUTABLE_PATH: " + work + " \n"),
             qPrintable(output));
}

void tst_command_line::no_gui_name_may_look_like_an_option()
{
    // The build tree has its forms, so the controller comes up and runs the profile.
    const run_result_t result = run_client(CLIENT, {"-no_gui", "-encoding", "-q731"});
    // The trace shows the profile being run, which proves that "-encoding" was taken as the value
    // of -no_gui and not as an option.
    QVERIFY2(result.output.contains("remote_client_t::execute executing...  \n"), qPrintable(result.output));
    QVERIFY(result.output.contains("-encoding"));
    QCOMPARE(result.exit_code, 1);
}

void tst_command_line::help_and_version_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exit_code");
    // When this is empty, the whole output is not compared, and only the listed lines are checked.
    QTest::addColumn<QString>("output");       // the whole output, when not empty
    QTest::addColumn<QStringList>("lines");    // lines the output has

    // RDC_VERSION_TEXT is a string literal, so it joins the text around it at compile time.
    const QString version = "remote_display_client " RDC_VERSION_TEXT "\n";
    // Only some lines of the help are listed, and each one must appear as a whole line of the
    // output.
    const QStringList help = {
        "Usage: remote_display_client [options] [profile file.prf ...]",
        "  -no_gui <profile name>     Run the stored profile without the window and end",
        "  -encoding <encoding type>  The encoding the VNC viewer prefers: Tight, HexTile,",
        "  -q731                      Write a diagnostic trace to standard output.",
        "  -h, --help                 Show this help and exit.",
        "  -v, --version              Show the version and exit.",
        "  profile file.prf           Import the profiles in this file, as Import Profile",
        "Log file: " + user_files.filePath("state") + "/remote-display-client/remote_display_client.log"};
    // Each of the three spellings is its own row and must print the same help with exit code 0.
    for (const char* option : {"--help", "-h", "-help"})
        QTest::newRow(option) << QStringList{option} << 0 << QString() << help;
    for (const char* option : {"--version", "-v", "-version"})
        QTest::newRow(option) << QStringList{option} << 0 << version << QStringList();
    // Neither the trace nor Qt's options get in the way; nothing else happens.
    QTest::newRow("with trace and Qt options")
        << QStringList{"-q731", "-display", ":99", "--version"} << 0 << version << QStringList();
    // The classic options keep their meaning: usage errors come first, and the
    // value of -no_gui is a profile name, whatever it looks like.
    QTest::newRow("usage error first")
        << QStringList{"--version", "-encoding"} << 1
        << "No encoding specified.\n\t Usage: remote_display_client.sh -encoding <encoding type>\n" << QStringList();
    // The value of -no_gui is looked up as a profile, and it is not found in the settings file
    // under the XDG_CONFIG_HOME that run_client sets.
    QTest::newRow("profile named --help")
        << QStringList{"-no_gui", "--help"} << 1
        << "The profile \"--help\" does not exist in the settings file " + user_files.filePath("config") +
               "/meridane.com/RemoteClient.ini.\n"
        << QStringList();
}

void tst_command_line::help_and_version()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exit_code);
    QFETCH(QString, output);
    QFETCH(QStringList, lines);

    const run_result_t result = run_client(CLIENT, arguments);
    QCOMPARE(result.exit_code, exit_code);
    if (!output.isEmpty())
        QCOMPARE(result.output, output);
    // Splitting on line feeds means a listed line matches only a whole line, never part of one.
    const QStringList printed = result.output.split('\n');
    for (const QString& line : lines)
        QVERIFY2(printed.contains(line), qPrintable(line + "\n--- is not in ---\n" + result.output));
}

// The tests themselves need no GUI application object; only the client processes they start use
// the offscreen platform.
QTEST_GUILESS_MAIN(tst_command_line)
#include "tst_command_line.moc"
