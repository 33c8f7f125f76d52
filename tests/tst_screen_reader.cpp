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
    for (int i = 0; i < 8; ++i)
        arguments << "Tab";
    probe.start("bash", arguments);
    QVERIFY(probe.waitForFinished(120000));
    const QString heard = QString::fromUtf8(probe.readAllStandardOutput());
    if (probe.exitCode() == 77)
        QSKIP(qPrintable(heard.trimmed()));
    QCOMPARE(probe.exitCode(), 0);

    // The profile tools by their names, the hop table by its name, and the
    // hop's authentication kind by its hop.
    const QStringList lines = heard.split('\n', Qt::SkipEmptyParts);
    for (const char* expected : {"push button|Save Profile|", "push button|Delete Profile|",
                                 "push button|Export Profile|", "push button|Import Profile|", "table|Hops|",
                                 "combo box|User Name|Hop 1 authentication"})
        QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                             [&](const QString& line) { return line.startsWith(QLatin1String(expected)); }),
                 qPrintable(QString("not heard: %1\nheard:\n%2").arg(expected, heard)));
}

QTEST_GUILESS_MAIN(tst_screen_reader)
#include "tst_screen_reader.moc"
