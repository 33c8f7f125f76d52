// The log file under the XDG state directory: what the trace and the
// session's programs say goes there (with or without -q731), secrets masked,
// and the file is rotated before it grows past its bound. The client runs as a
// user runs it, beside recording stand-ins for the programs it starts.

#include "app/log_file.h"
#include "app/version.h"
#include "install_tree.h"

#include <QtTest>
#include <sys/stat.h>

using test_files::write_file;

static const char LOG_NAME[] = "remote_display_client.log";

class tst_log_file : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void session_output_and_trace_without_secrets_data();
    void session_output_and_trace_without_secrets();
    void rotation_data();
    void rotation();
    void flood_stays_within_bound();
    void private_modes_data();
    void private_modes();
    void mask_secrets_data();
    void mask_secrets();

private:
    QString log_path(const QString& suffix = QString()) const;
    QByteArray read_log(const QString& suffix = QString()) const;
    int run_client(const QStringList& arguments, QString* output = nullptr);

    std::unique_ptr<install_tree_t> _dir;
};

// The mode bits of a file or directory in octal, as ls shows them.
static QString mode(const QString& path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return "(missing)";
    return QString::number(info.st_mode & 07777, 8);
}

// What a user's files get by default: readable by everybody unless made private.
void tst_log_file::initTestCase()
{
    ::umask(022);
}

QString tst_log_file::log_path(const QString& suffix) const
{
    return _dir->filePath("state/remote-display-client/") + LOG_NAME + suffix;
}

QByteArray tst_log_file::read_log(const QString& suffix) const
{
    QFile file(log_path(suffix));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

void tst_log_file::init()
{
    _dir.reset(new install_tree_t);
    QCOMPARE(_dir->set_up(), QString());
    // The chain says what it was given and what the product printed, then ends
    // the session, once the desktop has reached the viewer.
    const QByteArray chain = R"sh(#!/bin/sh
[ "$1" = "/C" ] && exit 0
echo "chain: $*"
echo "product: API_TOKEN=hunter3 started"
dir=$(dirname "$0")
while [ ! -e "$dir/connected" ]; do sleep 0.1; done
)sh";
    QVERIFY(_dir->write_program("cmd.exe", chain));
    // The viewer gets the product's desktop, as in a session that works.
    const QByteArray viewer = R"sh(#!/bin/sh
echo "VNC viewer: the product's desktop connected."
touch "$(dirname "$0")/connected"
exec sleep 30
)sh";
    QVERIFY(_dir->write_program("vavirizodovozedadudav.exe", viewer));
    QVERIFY(write_file(_dir->settings_path(),
                       "[profiles]\n"
                       "alpha\\remote_host=node\n"
                       "alpha\\remote_auth_type=2\n"
                       "alpha\\remote_auth_value=-pw hunter2\n"
                       "alpha\\hxd_path=/opt/hx\n"
                       "alpha\\hxd_args=--password=hunter4\n"));
}

int tst_log_file::run_client(const QStringList& arguments, QString* output)
{
    QProcess client;
    client.setProcessEnvironment(_dir->environment());
    client.start(_dir->client(), arguments);
    if (!client.waitForFinished(60000)) {
        client.kill();
        client.waitForFinished();
        return -2;
    }
    if (output)
        *output = QString::fromLocal8Bit(client.readAllStandardOutput());
    return client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -3;
}

void tst_log_file::session_output_and_trace_without_secrets_data()
{
    QTest::addColumn<bool>("trace");
    QTest::newRow("trace on standard output") << true;
    QTest::newRow("no trace on standard output") << false;
}

// A session from a profile whose options carry a password; the product prints a token.
void tst_log_file::session_output_and_trace_without_secrets()
{
    QFETCH(bool, trace);
    QString output;
    QCOMPARE(run_client(trace ? QStringList{"-no_gui", "alpha", "-q731"} : QStringList{"-no_gui", "alpha"},
                        &output),
             0);
    // Standard output is as it always was: the trace only when asked for.
    QCOMPARE(output.contains("remote_client_t::execute executing...  \n"), trace);
    QVERIFY2(output.contains("chain: /K start /WAIT plinkw.exe -pw hunter2 -R "), qPrintable(output));

    const QString log = QString::fromLocal8Bit(read_log());
    QVERIFY2(!log.contains("hunter"), qPrintable(log));
    const QStringList lines = log.split('\n', Qt::SkipEmptyParts);
    const QRegularExpression stamp("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} ");
    for (const QString& line : lines)
        QVERIFY2(stamp.match(line).hasMatch(), qPrintable(line));
    auto has_line = [&lines](const QString& text) {
        for (const QString& line : lines)
            if (line.indexOf(text) == 24)
                return true;
        return false;
    };
    QVERIFY2(lines.value(0).endsWith(" remote_display_client " RDC_VERSION_TEXT " starts"), qPrintable(log));
    QVERIFY2(has_line("remote_client_t::execute executing...  "), qPrintable(log));
    QVERIFY2(has_line("chain: /K start /WAIT plinkw.exe -pw ******** -R "), qPrintable(log));
    QVERIFY2(has_line("product: API_TOKEN=******** started"), qPrintable(log));
    QVERIFY2(log.contains("/opt/hx/halvex --password=******** -desktop "), qPrintable(log));
}

void tst_log_file::rotation_data()
{
    QTest::addColumn<qint64>("logged");     // bytes the log holds before the run
    QTest::addColumn<bool>("rotated");
    QTest::addColumn<bool>("run_split");    // the run's lines begin in the old file

    QTest::newRow("room left") << qint64(1000) << false << false;
    QTest::newRow("room for a few lines") << LOG_FILE_MAX_BYTES - 300 << true << true;
    QTest::newRow("full") << LOG_FILE_MAX_BYTES << true << false;
}

void tst_log_file::rotation()
{
    QFETCH(qint64, logged);
    QFETCH(bool, rotated);
    QFETCH(bool, run_split);

    QVERIFY(QDir().mkpath(_dir->filePath("state/remote-display-client")));
    QByteArray before(logged, 'x');
    before[logged - 1] = '\n';
    QVERIFY(write_file(log_path(), before));
    for (int i = 1; i <= LOG_FILES_KEPT; ++i)
        QVERIFY(write_file(log_path(QString(".%1").arg(i)), QByteArray("kept ") + QByteArray::number(i)));

    QCOMPARE(run_client({"-no_gui", "nosuch"}), 1);

    const QByteArray start = " remote_display_client " RDC_VERSION_TEXT " starts\n";
    const QByteArray end = " remote_client_t Destructor running...\n";
    if (!rotated) {
        QVERIFY(read_log().startsWith(before));
        QVERIFY(read_log().mid(logged).contains(start));
        QVERIFY(read_log().endsWith(end));
        QCOMPARE(read_log(".1"), QByteArray("kept 1"));
    } else {
        QVERIFY(read_log(".1").startsWith(before));
        QCOMPARE(read_log(".1").mid(logged).contains(start), run_split);
        QCOMPARE(read_log().contains(start), !run_split);
        QVERIFY(read_log().endsWith(end));
        // The older ones move up one; the oldest goes.
        for (int i = 2; i <= LOG_FILES_KEPT; ++i)
            QCOMPARE(read_log(QString(".%1").arg(i)), QByteArray("kept ") + QByteArray::number(i - 1));
        QVERIFY(!QFile::exists(log_path(QString(".%1").arg(LOG_FILES_KEPT + 1))));
    }
    for (const QString& suffix : {QString(), QString(".1")})
        QVERIFY(QFileInfo(log_path(suffix)).size() <= LOG_FILE_MAX_BYTES);
    // The file begun after the rotation is as private as the first one.
    QCOMPARE(mode(log_path()), QString("600"));
}

// A chain that prints far more than the log keeps, in lines and in a
// progress display: the files stay within their bound, and what the session
// printed last is there, masked and stamped.
void tst_log_file::flood_stays_within_bound()
{
    const QByteArray chain = R"(#!/bin/sh
[ "$1" = "/C" ] && exit 0
yes 'a line of the flood, printed over and over' | head -c 6000000
yes 'progress 50%' | tr '\n' '\r' | head -c 3000000
printf '\nlast line API_TOKEN=hunter5\n'
)";
    QVERIFY(_dir->write_program("cmd.exe", chain));
    QCOMPARE(run_client({"-no_gui", "alpha"}), 0);

    QByteArray all;
    for (const QString& suffix : {QString(".3"), QString(".2"), QString(".1"), QString()}) {
        QVERIFY(QFileInfo(log_path(suffix)).size() <= LOG_FILE_MAX_BYTES);
        all += read_log(suffix);
    }
    QVERIFY(!QFile::exists(log_path(QString(".%1").arg(LOG_FILES_KEPT + 1))));
    const QString log = QString::fromLocal8Bit(read_log());
    QVERIFY2(log.contains(QRegularExpression(
                 "\\n\\d{4}-\\d\\d-\\d\\dT[\\d:.]{12} last line API_TOKEN=\\*\\*\\*\\*\\*\\*\\*\\*\\n")),
             qPrintable(log.right(300)));
    QVERIFY(!all.contains("hunter"));
    QVERIFY(QString::fromLocal8Bit(all).contains(
        QRegularExpression(" \\[\\d+ bytes of output are not in the log\\]\\n")));
}

void tst_log_file::private_modes_data()
{
    QTest::addColumn<bool>("left_open"); // an older version left the log readable by others
    QTest::newRow("nothing there yet") << false;
    QTest::newRow("left open by an older version") << true;
}

// Only the user can read the log: the file is 0600 in a 0700 directory, and
// every directory made for it is 0700; one that was there already is left as
// it was, unless it is the log's own.
void tst_log_file::private_modes()
{
    QFETCH(bool, left_open);
    const QString state = _dir->filePath("state");
    const QString folder = state + "/remote-display-client";
    if (left_open) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(::chmod(QFile::encodeName(state).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        QVERIFY(write_file(log_path(), "older\n"));
        QVERIFY(write_file(log_path(".1"), "oldest\n"));
        QCOMPARE(mode(log_path()), QString("644"));
    }

    QCOMPARE(run_client({"-no_gui", "nosuch"}), 1);

    QVERIFY(read_log().contains(" remote_display_client " RDC_VERSION_TEXT " starts\n"));
    QCOMPARE(mode(log_path()), QString("600"));
    QCOMPARE(mode(folder), QString("700"));
    QCOMPARE(mode(state), QString(left_open ? "755" : "700"));
    if (left_open)
        QCOMPARE(mode(log_path(".1")), QString("600"));
}

void tst_log_file::mask_secrets_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("logged");

    QTest::newRow("-pw") << "plinkw.exe -t -pw s3cret -R 5501:localhost:5501 host"
                         << "plinkw.exe -t -pw ******** -R 5501:localhost:5501 host";
    QTest::newRow("-pw quoted") << "-pw \"two words\" host" << "-pw ******** host";
    QTest::newRow("--password=") << "--password=s3cret -x" << "--password=******** -x";
    QTest::newRow("NAME=value") << "export DB_PASSWORD=s3cret; MY_TOKEN='a b' run"
                                << "export DB_PASSWORD=********; MY_TOKEN=******** run";
    QTest::newRow("prompt answer") << "Passphrase: s3cret\n" << "Passphrase: ********\n";
    QTest::newRow("URL") << "fetch https://jdoe:s3cret@example.org/x" << "fetch https://jdoe:********@example.org/x";
    // What is not a secret stays readable.
    for (const char* text : {"Permission denied (publickey,password).",
                             "Warning: remote port forwarding failed for listen port 5501",
                             "host: node  usr: jdoe  commands: module load x", "-pwd /tmp -i ~/.ssh/id_rsa"})
        QTest::newRow(text) << text << text;
}

void tst_log_file::mask_secrets()
{
    QFETCH(QString, text);
    QFETCH(QString, logged);
    QCOMPARE(::mask_secrets(text), logged);
}

QTEST_GUILESS_MAIN(tst_log_file)
#include "tst_log_file.moc"
