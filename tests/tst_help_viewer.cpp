// The help viewer and the help it ships with: the shipped help profile loads
// and every page and link in it leads somewhere, the troubleshooting page
// explains every message the sources can print or show, broken profiles are
// refused with one clear line, and one viewer per profile stays open.

#include "app/user_messages.h"
#include "client/help_client.h"
#include "help_profile.h"
#include "help_window.h"
#include "help_viewer/help_instance.h"

#include <QAction>
#include <QDirIterator>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QTreeWidget>
#include <QtTest>

static const QString SHIPPED_HELP = QStringLiteral(RDC_SOURCE_DIR "/help/html");
static const QString VIEWER = QStringLiteral(RDC_BIN_DIR "/") + help_viewer_program_name();

class tst_help_viewer : public QObject
{
    Q_OBJECT

private slots:
    void shipped_profile_loads();
    void window_follows_contents_and_links();
    void every_page_and_link_resolves();
    void troubleshooting_explains_every_message();
    void every_box_has_its_entry();
    void window_takes_requests();
    void broken_profile_data();
    void broken_profile();
    void one_viewer_per_profile();
    void client_with_real_viewer();

private:
    // Anchors (id or name) and link targets of one page, as the viewer reads it.
    struct page_t
    {
        QString title;
        QSet<QString> anchors;
        QStringList links;
        QString text;
    };
    static page_t read_page(const QString& path);
    static void click_link(QTextBrowser* browser, const QString& href);
    static QString shipped_copy(QTemporaryDir& dir);
    static bool viewer_listens(const QString& profile);
};

tst_help_viewer::page_t tst_help_viewer::read_page(const QString& path)
{
    page_t page;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return page;
    QTextDocument document;
    document.setBaseUrl(QUrl::fromLocalFile(path));
    document.setHtml(QString::fromUtf8(file.readAll()));
    page.title = document.metaInformation(QTextDocument::DocumentTitle);
    page.text = document.toPlainText().simplified();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            for (const QString& name : format.anchorNames())
                page.anchors.insert(name);
            if (!format.anchorHref().isEmpty() && !page.links.contains(format.anchorHref()))
                page.links << format.anchorHref();
        }
    }
    return page;
}

bool tst_help_viewer::viewer_listens(const QString& profile)
{
    QLocalSocket probe;
    probe.connectToServer(help_viewer_server_name(profile));
    return probe.waitForConnected(100);
}

// Clicks the first link to `href` on the page shown, as a user would.
void tst_help_viewer::click_link(QTextBrowser* browser, const QString& href)
{
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().anchorHref() != href)
                continue;
            QTextCursor cursor(browser->document());
            cursor.setPosition(it.fragment().position() + 1);
            browser->setTextCursor(cursor);
            browser->ensureCursorVisible();
            const QPoint point = browser->cursorRect(cursor).center();
            QTest::mouseClick(browser->viewport(), Qt::LeftButton, Qt::NoModifier, point);
            return;
        }
    }
    QFAIL(qPrintable("no link to " + href + " on " + browser->source().toString()));
}

// The shipped help in a directory of its own, so that a viewer started on it
// cannot meet one the user has open.
QString tst_help_viewer::shipped_copy(QTemporaryDir& dir)
{
    for (const QString& name : QDir(SHIPPED_HELP).entryList(QDir::Files))
        QFile::copy(SHIPPED_HELP + "/" + name, dir.filePath(name));
    return dir.filePath("remote_display_client.adp");
}

void tst_help_viewer::shipped_profile_loads()
{
    help_profile_t profile;
    QVERIFY2(profile.load(SHIPPED_HELP + "/remote_display_client.adp"), qPrintable(profile.error()));
    QCOMPARE(profile.title(), QString("Remote Display Client Help"));
    QCOMPARE(profile.start_page(), QString("index.html"));
    QCOMPARE(profile.contents().size(), 1);
    QStringList chapters;
    const QList<help_section_t> contents = profile.contents();
    for (const help_section_t& chapter : contents.first().sections)
        chapters << chapter.title;
    QCOMPARE(chapters, (QStringList{"Getting started", "The hop chain", "Product settings", "Profiles",
                                    "Batch queue systems", "No-window mode and options", "VNC viewers",
                                    "Troubleshooting"}));
}

void tst_help_viewer::window_follows_contents_and_links()
{
    help_profile_t profile;
    QVERIFY(profile.load(SHIPPED_HELP + "/remote_display_client.adp"));
    help_window_t window(profile);
    window.show();
    QTextBrowser* browser = window.browser();
    QTreeWidget* contents = window.contents();

    // It opens on the start page, with that entry current.
    QCOMPARE(browser->source(), QUrl::fromLocalFile(SHIPPED_HELP + "/index.html"));
    QCOMPARE(browser->documentTitle(), QString("Overview"));
    QCOMPARE(contents->currentItem()->text(0), QString("Remote Display Client"));
    QCOMPARE(window.windowTitle(), QString("Overview - Remote Display Client Help"));
    click_link(browser, "profiles.html");
    QCOMPARE(browser->source(), QUrl::fromLocalFile(SHIPPED_HELP + "/profiles.html"));
    QCOMPARE(contents->currentItem()->text(0), QString("Profiles"));

    // A contents entry shows its page and anchor.
    QTreeWidgetItem* hops = contents->topLevelItem(0)->child(1);
    QTreeWidgetItem* commands = hops->child(2);
    QCOMPARE(commands->text(0), QString("Commands per hop"));
    contents->setCurrentItem(commands);
    QCOMPARE(browser->source(), QUrl::fromLocalFile(SHIPPED_HELP + "/hop_chain.html").resolved(QUrl("#commands")));
    QVERIFY(browser->toPlainText().contains("module load halvex, cd /scratch/jdoe"));

    // Clicking a link moves the contents along; back returns.
    click_link(browser, "troubleshooting.html#boxes");
    QCOMPARE(browser->source(), QUrl::fromLocalFile(SHIPPED_HELP + "/troubleshooting.html").resolved(QUrl("#boxes")));
    QCOMPARE(contents->currentItem()->text(0), QString("Messages in boxes"));
    QAction* back = window.findChild<QAction*>("back_action");
    QVERIFY(back->isEnabled());
    back->trigger();
    QCOMPARE(contents->currentItem(), commands);
    window.findChild<QAction*>("home_action")->trigger();
    QCOMPARE(browser->source(), QUrl::fromLocalFile(SHIPPED_HELP + "/index.html"));

    // A page missing from the installation says so instead of staying blank.
    browser->setSource(QUrl("no_such_page.html"));
    QVERIFY(browser->toPlainText().startsWith("Page not found"));
}

// What the client asks of a viewer that is open: a page with its anchor, in
// front; to come to the front; to close.
void tst_help_viewer::window_takes_requests()
{
    help_profile_t profile;
    QVERIFY(profile.load(SHIPPED_HELP + "/remote_display_client.adp"));
    help_window_t window(profile);
    window.show();
    window.take_request(help_viewer_page_request("troubleshooting.html#product-not-started"));
    QCOMPARE(window.browser()->source(),
             QUrl::fromLocalFile(SHIPPED_HELP + "/troubleshooting.html").resolved(QUrl("#product-not-started")));
    QCOMPARE(window.contents()->currentItem()->text(0), QString("Troubleshooting"));
    window.take_request(help_viewer_raise_request());
    QVERIFY(window.isVisible());
    window.take_request(help_viewer_quit_request());
    QVERIFY(!window.isVisible());
}

// Every page the profile names exists, has a title and carries the anchors the
// contents point at; every link of every page reaches an existing page and
// anchor; and no page lies outside the contents.
void tst_help_viewer::every_page_and_link_resolves()
{
    help_profile_t profile;
    QVERIFY(profile.load(SHIPPED_HELP + "/remote_display_client.adp"));
    const QDir dir(SHIPPED_HELP);

    QMap<QString, page_t> pages;
    for (const QString& name : profile.pages()) {
        QVERIFY2(dir.exists(name), qPrintable(name));
        pages[name] = read_page(dir.filePath(name));
        QVERIFY2(!pages[name].title.isEmpty(), qPrintable(name + " has no title"));
    }
    QStringList on_disk = dir.entryList({"*.html"}, QDir::Files);
    QStringList named = pages.keys();
    on_disk.sort();
    named.sort();
    QCOMPARE(on_disk, named);

    std::function<void(const QList<help_section_t>&)> check_refs = [&](const QList<help_section_t>& sections) {
        for (const help_section_t& section : sections) {
            const QString page = section.ref.section('#', 0, 0);
            const QString anchor = section.ref.section('#', 1);
            if (!anchor.isEmpty())
                QVERIFY2(pages[page].anchors.contains(anchor), qPrintable(section.ref));
            check_refs(section.sections);
        }
    };
    check_refs(profile.contents());

    for (auto it = pages.cbegin(); it != pages.cend(); ++it) {
        const QUrl base = QUrl::fromLocalFile(dir.filePath(it.key()));
        for (const QString& link : it.value().links) {
            const QUrl url = base.resolved(QUrl(link));
            QVERIFY2(url.isLocalFile(), qPrintable(it.key() + ": external link " + link));
            const QString target = QFileInfo(url.toLocalFile()).fileName();
            QVERIFY2(pages.contains(target) && QFileInfo(url.toLocalFile()).absolutePath() == dir.absolutePath(),
                     qPrintable(it.key() + ": " + link + " leads nowhere"));
            if (url.hasFragment())
                QVERIFY2(pages[target].anchors.contains(url.fragment()),
                         qPrintable(it.key() + ": " + link + " names a missing anchor"));
        }
    }
}

// Texts of the boxes the program shows and the lines it prints, taken from the
// sources, must each be found on the troubleshooting page.
void tst_help_viewer::troubleshooting_explains_every_message()
{
    const QString page = read_page(SHIPPED_HELP + "/troubleshooting.html").text;
    QVERIFY(!page.isEmpty());

    const QRegularExpression literal(R"re("((?:[^"\\]|\\.)*)")re");
    // A call's arguments run to the first ";" outside a string literal.
    const QRegularExpression box_call(
        R"re((?:\b(?:show_warning|show_critical|ask_question|give_up|offer_launch_again|box_text)|->abandon_launch))re"
        R"re(\s*\(((?:"(?:[^"\\]|\\.)*"|[^;"])*);)re");
    const QRegularExpression print_call(
        R"re(\b(?:printf|puts|fprintf\s*\(\s*std(?:out|err)\s*,)\s*\(?\s*("(?:[^"\\]|\\.)*"))re");
    const QRegularExpression placeholder(R"re(%(?:\d+|[-0-9.]*[a-zA-Z])|[\n\t])re");

    auto fragments = [&](const QString& escaped) {
        QString text = escaped;
        text.replace("\\\"", "\"").replace("\\n", "\n").replace("\\t", "\t").replace("\\\\", "\\");
        QStringList kept;
        for (const QString& part : text.split(placeholder)) {
            const QString simple = part.simplified();
            if (simple.size() >= 4 && simple.contains(QRegularExpression("[A-Za-z]")))
                kept << simple;
        }
        return kept;
    };

    int checked = 0;
    QDirIterator files(RDC_SOURCE_DIR "/src", {"*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString source = QString::fromUtf8(file.readAll());
        QStringList texts;
        for (auto call = box_call.globalMatch(source); call.hasNext();)
            for (auto lit = literal.globalMatch(call.next().captured(1)); lit.hasNext();)
                texts << lit.next().captured(1);
        for (auto call = print_call.globalMatch(source); call.hasNext();)
            texts << call.next().captured(1).mid(1).chopped(1);
        for (const QString& text : texts) {
            for (const QString& fragment : fragments(text)) {
                ++checked;
                QVERIFY2(page.contains(fragment), qPrintable(QFileInfo(path).fileName() + ": \"" + fragment +
                                                             "\" is not explained on troubleshooting.html"));
            }
        }
    }
    // The scan found the messages at all.
    QVERIFY(checked > 30);
}

// Every error and warning box has a Help button that opens the box's entry on
// the troubleshooting page: each title the sources give a box has one there.
void tst_help_viewer::every_box_has_its_entry()
{
    const page_t page = read_page(SHIPPED_HELP + "/troubleshooting.html");
    QVERIFY(!page.anchors.isEmpty());
    // A title is the first argument: a literal, or a name for one.
    const QRegularExpression box_call(
        R"re((?:\b(?:show_warning|show_critical|give_up|offer_launch_again|problem)|->abandon_launch)\s*\()re"
        R"re(\s*(?:QStringLiteral\(|QLatin1String\()?("[^"]+"|[A-Z_]+\b))re");
    const QRegularExpression named_title(R"re(static const char ([A-Z_]+)\[\] = ("[^"]+");)re");
    QStringList titles;
    QDirIterator files(RDC_SOURCE_DIR "/src", {"*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString source = QString::fromUtf8(file.readAll());
        QMap<QString, QString> names;
        for (auto match = named_title.globalMatch(source); match.hasNext();) {
            const QRegularExpressionMatch name = match.next();
            names[name.captured(1)] = name.captured(2);
        }
        // The failures of a chain are named once, at the top of their file.
        if (file.fileName().endsWith("chain_failures.cpp"))
            titles << names.values();
        for (auto match = box_call.globalMatch(source); match.hasNext();) {
            const QString title = match.next().captured(1);
            if (title.startsWith('"'))
                titles << title;
            else if (names.contains(title))
                titles << names[title];
        }
    }
    titles.removeDuplicates();
    for (QString title : titles) {
        title = title.mid(1).chopped(1);
        const QString entry = help_entry_for(title);
        QVERIFY2(page.anchors.contains(entry.section('#', 1)),
                 qPrintable("\"" + title + "\" has no entry " + entry + " on troubleshooting.html"));
    }
    // The scan found the boxes at all, the chain's failures among them.
    QVERIFY2(titles.size() > 25 && titles.contains("\"Connection Lost\""), qPrintable(titles.join(' ')));
}

void tst_help_viewer::broken_profile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QString>("line");
    QTest::newRow("missing") << QByteArray() << QStringList{"-profile", "DIR/missing.adp"} << 1
                             << "rdc_help_viewer: Help profile not found: DIR/missing.adp\n";
    QTest::newRow("not xml") << QByteArray("title = Help\n") << QStringList{"-profile", "DIR/help.adp"} << 1
                             << "rdc_help_viewer: Malformed help profile DIR/help.adp, line 1, column 1: "
                                "Start tag expected.\n";
    QTest::newRow("unclosed") << QByteArray("<assistantconfig>\n<DCF ref=\"index.html\" title=\"Help\">\n"
                                            "</assistantconfig>\n")
                              << QStringList{"-profile", "DIR/help.adp"} << 1
                              << "rdc_help_viewer: Malformed help profile DIR/help.adp, line 3, column 18: "
                                 "Opening and ending tag mismatch.\n";
    QTest::newRow("other root") << QByteArray("<html><body/></html>\n") << QStringList{"-profile", "DIR/help.adp"}
                                << 1
                                << "rdc_help_viewer: DIR/help.adp is not a help profile: its root element is "
                                   "<html>, not <assistantconfig>\n";
    QTest::newRow("section without page")
        << QByteArray("<assistantconfig><DCF ref=\"index.html\" title=\"Help\"><section title=\"Lost\"/></DCF>"
                      "</assistantconfig>\n")
        << QStringList{"-profile", "DIR/help.adp"} << 1
        << "rdc_help_viewer: Malformed help profile DIR/help.adp, line 1, column 75: "
           "<section> without a \"ref\" page\n";
    QTest::newRow("no pages") << QByteArray("<assistantconfig><profile><property name=\"title\">Help</property>"
                                            "</profile></assistantconfig>\n")
                              << QStringList{"-profile", "DIR/help.adp"} << 1
                              << "rdc_help_viewer: The help profile DIR/help.adp names no pages\n";
    QTest::newRow("no profile option") << QByteArray() << QStringList{"help.adp"} << 2
                                       << "Usage: rdc_help_viewer -profile FILE.adp [-page PAGE]\n";
    QTest::newRow("page option last") << QByteArray() << QStringList{"-profile", "help.adp", "-page"} << 2
                                      << "Usage: rdc_help_viewer -profile FILE.adp [-page PAGE]\n";
    QTest::newRow("profile option last") << QByteArray() << QStringList{"-profile"} << 2
                                         << "Usage: rdc_help_viewer -profile FILE.adp [-page PAGE]\n";
}

// Refused before any window system is needed: no display is given.
void tst_help_viewer::broken_profile()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, arguments);
    QFETCH(int, exit_code);
    QFETCH(QString, line);

    QTemporaryDir dir;
    if (!content.isEmpty()) {
        QFile file(dir.filePath("help.adp"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    arguments.replaceInStrings("DIR", dir.path());

    QProcess viewer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    viewer.setProcessEnvironment(environment);
    viewer.start(VIEWER, arguments);
    QVERIFY(viewer.waitForFinished(30000));
    QCOMPARE(viewer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(viewer.exitCode(), exit_code);
    QCOMPARE(QString::fromLocal8Bit(viewer.readAllStandardError()), line.replace("DIR", dir.path()));
    QCOMPARE(viewer.readAllStandardOutput(), QByteArray());
}

// A second viewer on the same profile hands over to the first and ends; the
// first ends when asked to quit.
void tst_help_viewer::one_viewer_per_profile()
{
    QTemporaryDir dir;
    const QString profile = shipped_copy(dir);

    QProcess first;
    first.start(VIEWER, {"-profile", profile});
    QVERIFY(first.waitForStarted(30000));
    QTRY_VERIFY_WITH_TIMEOUT(viewer_listens(profile), 30000);

    QProcess second;
    second.start(VIEWER, {"-profile", profile});
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);

    // Another profile is another help: it gets a viewer of its own.
    QTemporaryDir other_dir;
    QProcess other;
    other.start(VIEWER, {"-profile", shipped_copy(other_dir)});
    QVERIFY(other.waitForStarted(30000));
    QVERIFY(!other.waitForFinished(1500));
    other.kill();
    other.waitForFinished(30000);

    QLocalSocket quit;
    quit.connectToServer(help_viewer_server_name(profile));
    QVERIFY(quit.waitForConnected(5000));
    quit.write(help_viewer_quit_request());
    QVERIFY(quit.waitForBytesWritten(5000));
    QVERIFY(first.waitForFinished(30000));
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
}

// The client class against the real viewer built beside the client.
void tst_help_viewer::client_with_real_viewer()
{
    QTemporaryDir dir;
    const QString profile = shipped_copy(dir);
    help_client_t help(RDC_BIN_DIR, nullptr);
    QSignalSpy errors(&help, &help_client_t::error);
    help.setArguments({"-profile", profile});

    help.openAssistant();
    QTRY_VERIFY(help.isOpen());
    QTRY_VERIFY_WITH_TIMEOUT(viewer_listens(profile), 30000);
    help.openAssistant();
    QTest::qWait(500);
    QVERIFY(help.isOpen());

    help.closeAssistant();
    QVERIFY(!help.isOpen());
    QTest::qWait(100);
    QCOMPARE(errors.size(), 0);

    // A broken profile comes back as an error with the viewer's own line.
    QFile::remove(profile);
    help.openAssistant();
    QTRY_COMPARE(errors.size(), 1);
    QCOMPARE(errors.first().first().toString(), "The help viewer " + VIEWER +
                                                   " ended with exit code 1: rdc_help_viewer: Help profile not "
                                                   "found: " +
                                                   profile);
}

QTEST_MAIN(tst_help_viewer)
#include "tst_help_viewer.moc"
