#include "app/log_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>

static QFile* log_file = nullptr;
static bool at_line_start = true;

static const char LOG_FILE_NAME[] = "remote_display_client.log";
static const char MASK[] = "********";

// What the sessions print may hold what nobody else should read: the log and
// its directory are the user's alone.
static const QFile::Permissions PRIVATE_FILE = QFile::ReadOwner | QFile::WriteOwner;
static const QFile::Permissions PRIVATE_DIRECTORY = PRIVATE_FILE | QFile::ExeOwner;

QString log_directory()
{
    // The XDG base directory rules: a relative XDG_STATE_HOME is to be ignored.
    QString state_home = qEnvironmentVariable("XDG_STATE_HOME");
    if (state_home.isEmpty() || QDir::isRelativePath(state_home))
        state_home = QDir::homePath() + "/.local/state";
    return QDir::cleanPath(state_home + "/remote-display-client");
}

QString log_file_path()
{
    return log_directory() + '/' + LOG_FILE_NAME;
}

static QString kept_file_path(int number)
{
    return log_file_path() + '.' + QString::number(number);
}

// Makes `path` and whatever is missing above it, each only for the user.
static bool make_private_path(const QString& path)
{
    if (QFileInfo(path).isDir())
        return true;
    const QString parent = QFileInfo(path).absolutePath();
    if (parent != path && !make_private_path(parent))
        return false;
    return QDir().mkdir(path, PRIVATE_DIRECTORY) || QFileInfo(path).isDir();
}

// A file or directory left open to others (by an older version) is closed to them.
static void make_private(const QString& path, QFile::Permissions permissions)
{
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                      QFile::WriteOther | QFile::ExeOther;
    const QFileInfo info(path);
    if (info.exists() && !info.isSymLink() && (info.permissions() & others))
        QFile::setPermissions(path, permissions);
}

bool open_log_file()
{
    if (!make_private_path(log_directory()))
        return false;
    make_private(log_directory(), PRIVATE_DIRECTORY);
    make_private(log_file_path(), PRIVATE_FILE);
    for (int number = 1; number <= LOG_FILES_KEPT; ++number)
        make_private(kept_file_path(number), PRIVATE_FILE);
    auto* file = new QFile(log_file_path());
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append, PRIVATE_FILE)) {
        delete file;
        return false;
    }
    delete log_file;
    log_file = file;
    // A run that ended in the middle of a line leaves it to us to end it.
    QFile previous(log_file_path());
    at_line_start = !previous.open(QIODevice::ReadOnly) || previous.size() == 0 ||
                    (previous.seek(previous.size() - 1) && previous.read(1) == "\n");
    if (!at_line_start)
        log_text("\n");
    return true;
}

bool log_file_open()
{
    return log_file != nullptr;
}

// The oldest kept file goes, each other moves one number up, the current file becomes ".1".
static void rotate()
{
    log_file->close();
    QFile::remove(kept_file_path(LOG_FILES_KEPT));
    for (int number = LOG_FILES_KEPT - 1; number >= 1; --number)
        QFile::rename(kept_file_path(number), kept_file_path(number + 1));
    QFile::rename(log_file_path(), kept_file_path(1));
    log_file->open(QIODevice::WriteOnly | QIODevice::Append, PRIVATE_FILE);
}

QString mask_secrets(const QString& text)
{
    static const QRegularExpression patterns[] = {
        // A password given as an option's value: plink's -pw, -pass, --password.
        QRegularExpression(R"((?<![\w-])(-pw|-pass|--password|--passwd)(\s+|=)("[^"]*"|'[^']*'|[^\s;&|]+))"),
        // NAME=value and "Name: value" where the name says it is a secret.
        QRegularExpression(R"(\b(\w*(?:password|passwd|passphrase|secret|token|api_?key)\w*)(\s*[=:]\s*)("[^"]*"|'[^']*'|[^\s;&|]+))",
                           QRegularExpression::CaseInsensitiveOption),
        // user:password@host in a URL.
        QRegularExpression(R"((\w+://[^\s:/@]+)(:)([^\s@/]+)(?=@))"),
    };
    QString masked = text;
    for (const QRegularExpression& pattern : patterns)
        masked.replace(pattern, QStringLiteral("\\1\\2") + MASK);
    return masked;
}

void log_text(const QByteArray& text)
{
    if (!log_file || text.isEmpty())
        return;

    QByteArray entry;
    const QByteArray stamp = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8() + ' ';
    const QByteArray masked = mask_secrets(QString::fromLocal8Bit(text)).toLocal8Bit();
    for (const char c : masked) {
        if (at_line_start)
            entry += stamp;
        entry += c;
        at_line_start = c == '\n';
    }
    // Even one very large entry keeps the file within its bound.
    if (entry.size() > LOG_FILE_MAX_BYTES)
        entry.truncate(LOG_FILE_MAX_BYTES);
    if (log_file->size() > 0 && log_file->size() + entry.size() > LOG_FILE_MAX_BYTES)
        rotate();
    log_file->write(entry);
    log_file->flush();
}

void print_and_log(const QByteArray& text)
{
    fputs(text.constData(), stdout);
    fflush(stdout);
    log_text(text);
}
