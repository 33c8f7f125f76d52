// What `cmake --install` and the Debian package put on a machine: only the
// command in bin/, the program directory under lib/, the desktop files; the
// program runs from a DESTDIR install; the desktop files pass their validators
// where those tools are installed.

#include "app/version.h"

#include <QImage>
#include <QtTest>

// Names the desktop, metainfo, MIME and icon files checked below.
static const char APP_ID[] = "com.meridane.RemoteDisplayClient";

struct run_t
{
    // Stays -1 when the program did not finish in time and is set to -3 when it crashed; otherwise
    // it is the exit code.
    int status = -1;
    QString output;
    QString errors;
};

// Waits up to 300000 ms, five minutes. On timeout, or when the program cannot start at all, the
// process is killed and awaited so none is left behind, and errors reads "did not finish". The
// exit code only counts after a normal exit, so a crash gives -3. Both output streams are decoded
// with the local 8-bit encoding.
static run_t run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment =
                                                                           QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    run_t result;
    if (!process.waitForFinished(300000)) {
        process.kill();
        process.waitForFinished();
        result.errors = "did not finish";
        return result;
    }
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -3;
    result.output = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.errors = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

// Every file and link below `root`, relative to it, sorted.
static QStringList files_below(const QString& root)
{
    QStringList files;
    // QDir::System also lists links whose target is missing, and Hidden adds dot files.
    // Directories themselves are never listed.
    QDirIterator it(root, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    // Sorted so that lists from different sources can be compared whatever order the iterator
    // uses.
    files.sort();
    return files;
}

class tst_install : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void install_tree();
    void runs_from_destdir_data();
    void runs_from_destdir();
    void icons_data();
    void icons();
    void validators_data();
    void validators();
    void package();

private:
    // Paths under DESTDIR/usr, matching the /usr prefix given to the install.
    QString usr(const QString& path) const { return _destdir.filePath("usr/" + path); }

    // The install target shared by every test, removed when the test object goes.
    QTemporaryDir _destdir;
    // Holds the client's XDG config and state directories, so runs leave the real user's settings
    // alone.
    QTemporaryDir _user;
    QString _install_problem;
};

// Installs once for all tests, with DESTDIR set so files land in the temporary directory under
// /usr. If this check fails, QtTest runs none of the test functions and prints the install's
// output and errors.
void tst_install::initTestCase()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DESTDIR", _destdir.path());
    const run_t install =
        run(RDC_CMAKE_COMMAND, {"--install", RDC_BUILD_DIR, "--prefix", "/usr"}, environment);
    QVERIFY2(install.status == 0, qPrintable(install.output + install.errors));
}

void tst_install::install_tree()
{
    // Only the command goes into the search path; it leads to the launcher.
    QCOMPARE(files_below(usr("bin")), QStringList{"remote_display_client"});
    const QFileInfo command(usr("bin/remote_display_client"));
    QVERIFY(command.isSymLink());
    // symLinkTarget gives an absolute path, and it has to resolve inside the DESTDIR rather than
    // onto the live system.
    QVERIFY(command.symLinkTarget().startsWith(_destdir.path()));
    QCOMPARE(command.canonicalFilePath(), QFileInfo(usr("lib/remote-display-client/bin/remote_display_client.sh"))
                                               .canonicalFilePath());

    // Everything the client looks for beside itself, and no build leftovers.
    const QStringList program_dir = files_below(usr("lib/remote-display-client"));
    // Files the client loads from its own directory at run time.
    for (const char* file :
         {"bin/remote_display_client", "bin/remote_display_client.sh", "bin/cmd.exe", "bin/plinkw.exe",
          "bin/vavirizodovozedadudav.exe", "bin/rdc_help_viewer", "bin/mrd_batch_defs.ini",
          "bin/help/html/remote_display_client.adp", "bin/help/html/troubleshooting.html", "ui/remote_client.ui",
          "ui/about_dialog.ui", "ui/profile_name_dialog.ui", "images/meridane_16.png"})
        QVERIFY2(program_dir.contains(file), file);
    // Anything outside bin/, ui/ and images/ counts as a leftover.
    for (const QString& file : program_dir)
        QVERIFY2(file.startsWith("bin/") || file.startsWith("ui/") || file.startsWith("images/"), qPrintable(file));
    QVERIFY(!program_dir.contains("images/images.qrc"));
    QVERIFY(!program_dir.contains("images/svg/meridane_16.svg"));

    // usr holds exactly these three directories.
    QCOMPARE(QDir(_destdir.filePath("usr")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             (QStringList{"bin", "lib", "share"}));
    const QStringList share = files_below(usr("share"));
    // Each %1 is replaced by APP_ID to give the file name.
    for (const QString& file : {QString("applications/%1.desktop"), QString("metainfo/%1.metainfo.xml"),
                                QString("mime/packages/%1.xml"), QString("icons/hicolor/scalable/apps/%1.svg")})
        QVERIFY2(share.contains(file.arg(APP_ID)), qPrintable(file.arg(APP_ID)));
    QVERIFY(share.contains("man/man1/remote_display_client.1.gz"));
}

void tst_install::runs_from_destdir_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QString>("output");

    // RDC_VERSION_TEXT is a string literal, joined to the text around it at compile time.
    QTest::newRow("--version") << QStringList{"--version"} << 0 << "remote_display_client " RDC_VERSION_TEXT "\n";
    QTest::newRow("usage error") << QStringList{"-encoding"} << 1
                                 << "No encoding specified.\n\t Usage: remote_display_client.sh -encoding "
                                    "<encoding type>\n";
    // The client found its forms (else it would end with 255 at the main form),
    // built its window and read its settings.
    QTest::newRow("no-window run") << QStringList{"-no_gui", "nosuch"} << 1
                                   << "The profile \"nosuch\" does not exist in the settings file "
                                      "CONFIG/meridane.com/RemoteClient.ini.\n";
}

void tst_install::runs_from_destdir()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exit_code);
    QFETCH(QString, output);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the client build its window without a display.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_CONFIG_HOME", _user.filePath("config"));
    environment.insert("XDG_STATE_HOME", _user.filePath("state"));
    // Through the search path, as a user types it.
    environment.insert("PATH", usr("bin") + ":" + environment.value("PATH"));
    const run_t result =
        run("/bin/sh", QStringList{"-c", "exec remote_display_client \"$@\"", "sh"} + arguments, environment);
    // The output is compared before the status, so a failure shows the differing text.
    QCOMPARE(result.output, QString(output).replace("CONFIG", _user.filePath("config")));
    QCOMPARE(result.status, exit_code);

    // --help is also run through the link's full path, without the search path.
    const run_t help = run(usr("bin/remote_display_client"), {"--help"}, environment);
    QCOMPARE(help.status, 0);
    QVERIFY2(help.output.startsWith("Usage: remote_display_client [options] [profile file.prf ...]\n"),
             qPrintable(help.output));
}

void tst_install::icons_data()
{
    QTest::addColumn<int>("size");
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        QTest::newRow(qPrintable(QString::number(size))) << size;
}

// Each icon is there at its size, drawn: a round badge, opaque in the middle,
// transparent in the corners.
void tst_install::icons()
{
    QFETCH(int, size);
    // Both %1 take the size, giving for example 16x16, and %2 takes APP_ID.
    const QString path = usr(QString("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(APP_ID));
    const QImage icon(path);
    QVERIFY2(!icon.isNull(), qPrintable(path));
    QCOMPARE(icon.size(), QSize(size, size));
    // size / 2 is the middle pixel, for example (8, 8) in a 16-pixel icon.
    QCOMPARE(qAlpha(icon.pixel(size / 2, size / 2)), 255);
    QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
}

void tst_install::validators_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("file");

    QTest::newRow("desktop entry") << "desktop-file-validate" << QStringList()
                                   << QString("share/applications/%1.desktop").arg(APP_ID);
    // No network: the screenshot's address is not fetched.
    QTest::newRow("metainfo") << "appstreamcli" << QStringList{"validate", "--no-net", "--explain"}
                              << QString("share/metainfo/%1.metainfo.xml").arg(APP_ID);
    QTest::newRow("manual page") << "man" << QStringList{"--warnings", "-l"} << "share/man/man1/remote_display_client.1.gz";
}

void tst_install::validators()
{
    QFETCH(QString, tool);
    QFETCH(QStringList, arguments);
    QFETCH(QString, file);
    // Skips, with a hint, on machines without the tool rather than failing.
    if (QStandardPaths::findExecutable(tool).isEmpty())
        QSKIP(qPrintable(tool + " is not installed (scripts/install-deps.sh --tests installs it)"));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Fixes man's line width at 80, so its output does not depend on a terminal.
    environment.insert("MANWIDTH", "80");
    // The file path is appended to this row's local copy of the arguments.
    const run_t result = run(tool, arguments << usr(file), environment);
    QVERIFY2(result.status == 0, qPrintable(result.output + result.errors));
    // desktop-file-validate and man report problems without failing on them.
    QVERIFY2(result.errors.isEmpty(), qPrintable(result.errors));
    // desktop-file-validate prints nothing for a file with no problems.
    if (tool == "desktop-file-validate")
        QCOMPARE(result.output, QString());
    // The version shown in the manual page must match the program's.
    if (tool == "man")
        QVERIFY(result.output.contains("remote_display_client " RDC_VERSION_TEXT));
}

// The package holds what the install tree holds, depends on what the client
// runs, and carries the program's version.
void tst_install::package()
{
    if (QStandardPaths::findExecutable("dpkg-deb").isEmpty())
        QSKIP("dpkg-deb is not installed");
    QTemporaryDir output;
    // Builds the .deb into a temporary directory from the build tree's CPack configuration.
    const run_t cpack = run(RDC_CPACK_COMMAND, {"-G", "DEB", "-B", output.path(), "--config",
                                                RDC_BUILD_DIR "/CPackConfig.cmake"});
    QVERIFY2(cpack.status == 0, qPrintable(cpack.output + cpack.errors));
    const QStringList packages = QDir(output.path()).entryList({"*.deb"});
    QCOMPARE(packages.size(), 1);
    const QString deb = output.filePath(packages.first());

    // The fields are expected one per line, in the order asked for, as "Name: value".
    const run_t fields = run("dpkg-deb", {"--field", deb, "Package", "Version", "Depends"});
    QCOMPARE(fields.status, 0);
    const QStringList lines = fields.output.split('\n');
    QCOMPARE(lines.value(0), QString("Package: remote-display-client"));
    QCOMPARE(lines.value(1), QString("Version: " RDC_VERSION_TEXT));
    QVERIFY(lines.value(2).startsWith("Depends: "));
    // mid(9) drops "Depends: " (9 characters), leaving entries separated by ", ".
    const QStringList depends = lines.value(2).mid(9).split(", ");
    for (const char* name : {"openssh-client", "tigervnc-viewer", "qt6-qpa-plugins", "libqt6core6", "libqt6gui6",
                             "libqt6widgets6", "libqt6network6", "libqt6uitools6"}) {
        // Matches the name alone, or followed by a space and a version constraint in parentheses.
        // The anchors and escaping keep a longer package name from matching.
        const QRegularExpression entry(QString("^%1( \\(.*\\))?$").arg(QRegularExpression::escape(name)));
        QVERIFY2(!depends.filter(entry).isEmpty(), qPrintable(QString(name) + " missing in " + lines.value(2)));
    }

    // The file list: the same files as the DESTDIR install under /usr, nothing
    // but the command in usr/bin, a link that stays inside the package.
    const run_t contents = run("dpkg-deb", {"--contents", deb});
    QCOMPARE(contents.status, 0);
    QStringList files;
    QString command_line;
    for (const QString& line : contents.output.split('\n', Qt::SkipEmptyParts)) {
        // Each listing line holds permissions, owner, size, date and time before the path. Taking
        // fields from 5 on, with empty fields skipped, tolerates the padding spaces, and a link
        // keeps its " -> target".
        const QString path = line.section(' ', 5, -1, QString::SectionSkipEmpty);
        // Directory entries end with '/' and are left out, as files_below leaves out directories.
        if (path.endsWith('/'))
            continue;
        // Drops the link target and the leading "./".
        const QString name = path.section(" -> ", 0, 0).mid(2);
        if (name.startsWith("usr/bin/"))
            command_line = path;
        QVERIFY2(name.startsWith("usr/"), qPrintable(name));
        // Removing "usr/" leaves paths comparable with files_below of the DESTDIR's usr.
        files << name.mid(4);
    }
    files.sort();
    QCOMPARE(files, files_below(_destdir.filePath("usr")));
    QCOMPARE(command_line, QString("./usr/bin/remote_display_client -> "
                                   "../lib/remote-display-client/bin/remote_display_client.sh"));
    for (const char* doc : {"share/doc/remote-display-client/copyright",
                            "share/doc/remote-display-client/changelog.Debian.gz"})
        QVERIFY2(files.contains(doc), doc);

    // The description as Debian shows it: its lines as written, each within 80 characters.
    const run_t description = run("dpkg-deb", {"--field", deb, "Description"});
    QCOMPARE(description.status, 0);
    // More than two lines means a summary plus an extended description.
    const QStringList description_lines = description.output.trimmed().split('\n');
    QVERIFY(description_lines.size() > 2);
    for (const QString& line : description_lines) {
        QVERIFY2(!line.contains(';'), qPrintable(line));
        QVERIFY2(line.size() <= 80, qPrintable(line));
    }
    // What Debian's own check says of it, where it is installed; a revision of 0
    // is the version's business (see the top of CMakeLists.txt).
    if (!QStandardPaths::findExecutable("lintian").isEmpty()) {
        // A tag display limit of 0 reports every occurrence. The check fails on a nonzero status
        // or on any line starting with an error or warning tag; MultilineOption makes ^ match at
        // each line start.
        const run_t lint = run("lintian", {"--tag-display-limit", "0", "--suppress-tags", "debian-revision-is-zero", deb});
        QVERIFY2(lint.status == 0 && !lint.output.contains(QRegularExpression("^[EW]: ", QRegularExpression::MultilineOption)),
                 qPrintable(lint.output + lint.errors));
    }
}

QTEST_GUILESS_MAIN(tst_install)
#include "tst_install.moc"
