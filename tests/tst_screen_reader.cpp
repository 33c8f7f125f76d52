// What a screen reader hears when the window is driven by keys: the objects
// that get the focus, read over the accessibility bus from the real program.

#include <QtTest>

class tst_screen_reader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void tab_through_the_window();

private:
    QProcess _xvfb;
    QTemporaryDir _dir;
    QString _display;
};

void tst_screen_reader::initTestCase()
{
    if (QStandardPaths::findExecutable("Xvfb").isEmpty())
        QSKIP("Xvfb is not installed");
    _xvfb.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1100x800x24"});
    QVERIFY(_xvfb.waitForReadyRead(10000));
    _display = ':' + QString::fromLatin1(_xvfb.readLine()).trimmed();
}

void tst_screen_reader::cleanupTestCase()
{
    _xvfb.terminate();
    _xvfb.waitForFinished();
}

void tst_screen_reader::tab_through_the_window()
{
    QDir(_dir.path()).mkpath("config/meridane.com");
    QFile settings(_dir.filePath("config/meridane.com/RemoteClient.ini"));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[profiles]\nalpha\\remote_host=node-a\nalpha\\host_path\\size=1\n"
                   "alpha\\host_path\\1\\host_name=gate\n");
    settings.close();

    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", _display);
    environment.remove("QT_QPA_PLATFORM");
    environment.insert("XDG_CONFIG_HOME", _dir.filePath("config"));
    environment.insert("XDG_CACHE_HOME", _dir.filePath("cache"));
    probe.setProcessEnvironment(environment);
    QStringList arguments{RDC_SOURCE_DIR "/tests/fixtures/screen_reader.sh", RDC_BIN_DIR "/remote_display_client"};
    // Into the filter, type to narrow the list, down into it, then Tab on
    // through the tools and the hop table into the final host.
    arguments << "shift+Tab" << "ctrl+f" << "a" << "Down";
    for (int i = 0; i < 12; ++i)
        arguments << "Tab";
    probe.start("bash", arguments);
    QVERIFY(probe.waitForFinished(120000));
    const QString heard = QString::fromUtf8(probe.readAllStandardOutput());
    if (probe.exitCode() == 77)
        QSKIP(qPrintable(heard.trimmed()));
    QCOMPARE(probe.exitCode(), 0);

    // The filter and the list it leads to, the profile tools by their
    // names, every cell of the hops in use by its hop and column with what it
    // holds, the hop's authentication kind by its hop, then the Host cell of
    // the next hop, and out of the table.
    const QStringList lines = heard.split('\n', Qt::SkipEmptyParts);
    const QStringList expected{"text|Filter profiles|", "list|Profiles|", "push button|Save Profile|",
                               "push button|Delete Profile|", "push button|Export Profile|",
                               "push button|Import Profile|", "table cell|Hop 1 host|gate",
                               "table cell|Hop 1 authentication|User Name",
                               "combo box|User Name|Hop 1 authentication", "table cell|Hop 1 value|",
                               "table cell|Hop 1 commands|", "table cell|Hop 2 host|",
                               "push button|Move Hop Up|", "text|Host:|"};
    // Heard in this order, whatever else is heard between them.
    auto line = lines.cbegin();
    for (const QString& wanted : expected) {
        line = std::find_if(line, lines.cend(), [&](const QString& l) { return l.startsWith(wanted); });
        QVERIFY2(line != lines.cend(), qPrintable(QString("not heard (in order): %1\nheard:\n%2").arg(wanted, heard)));
    }
}

QTEST_GUILESS_MAIN(tst_screen_reader)
#include "tst_screen_reader.moc"
