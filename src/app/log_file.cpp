#include "app/log_file.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <deque>

static QFile* log_file = nullptr;
static bool at_line_start = true;

// What was logged and not yet written: pieces with the time each arrived. They
// go to the file together, a few times a second, so a chatty session costs a
// few writes a second, not one a piece. Of more than PENDING_MAX_BYTES only
// the newest part is kept (the file would have rotated the rest away).
struct pending_piece_t
{
    QByteArray stamp;
    // The piece as it came (shared, not copied), from `from` on.
    QByteArray text;
    qsizetype from = 0;
    qsizetype size() const { return text.size() - from; }
};
static std::deque<pending_piece_t> pending;
static qint64 pending_bytes = 0;
static qint64 left_out_bytes = 0;
static bool write_scheduled = false;
static const qint64 PENDING_MAX_BYTES = 256 * 1024;
static const int WRITE_DELAY_MSECS = 200;
// Masked and written in slices of about this size, to keep the copies small.
static const qsizetype WRITE_SLICE_BYTES = 64 * 1024;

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
    const bool first_open = log_file == nullptr;
    delete log_file;
    log_file = file;
    if (first_open) {
        // What is still waiting is written when the program ends; the masks
        // are made first, so that they outlive that last write.
        mask_secrets(QString());
        std::atexit(flush_log);
    }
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
    // What each pattern cannot match without: a text with none of it is left
    // as it is without running the pattern over it (most of a chatty session).
    static const QLatin1String hints[][4] = {
        {QLatin1String("-p"), {}, {}, {}},
        {QLatin1String("pass"), QLatin1String("secret"), QLatin1String("token"), QLatin1String("api")},
        {QLatin1String("://"), {}, {}, {}},
    };
    QString masked = text;
    for (size_t i = 0; i < sizeof patterns / sizeof patterns[0]; ++i) {
        bool hinted = false;
        for (const QLatin1String& hint : hints[i])
            hinted = hinted || (!hint.isEmpty() && masked.contains(hint, Qt::CaseInsensitive));
        if (hinted)
            masked.replace(patterns[i], QStringLiteral("\\1\\2") + MASK);
    }
    return masked;
}

// Writes `text` (whole lines, stamped and masked) to the file, rotating it
// between lines whenever the next ones would take it past its bound.
static void write_bounded(const QByteArray& text)
{
    qsizetype from = 0;
    while (from < text.size()) {
        const qint64 room = LOG_FILE_MAX_BYTES - log_file->size();
        qsizetype to = text.size();
        if (to - from > room) {
            // The lines that fit, or when none does and the file is empty, as much as fits.
            const qsizetype last_end = room > 0 ? text.lastIndexOf('\n', from + room - 1) : -1;
            if (last_end >= from)
                to = last_end + 1;
            else if (log_file->size() == 0)
                to = from + qsizetype(LOG_FILE_MAX_BYTES);
            else
                to = from;
        }
        if (to > from)
            log_file->write(text.constData() + from, to - from);
        if (to < text.size())
            rotate();
        from = to;
    }
}

// Puts a stamp before every line that begins in `text`.
static void stamp_lines(const QByteArray& stamp, const QByteArray& text, QByteArray* out, qsizetype from = 0)
{
    while (from < text.size()) {
        if (at_line_start)
            out->append(stamp);
        const qsizetype end = text.indexOf('\n', from);
        const qsizetype to = end < 0 ? text.size() : end + 1;
        out->append(text.constData() + from, to - from);
        at_line_start = end >= 0;
        from = to;
    }
}

static void write_slice(QByteArray* slice)
{
    if (slice->isEmpty())
        return;
    write_bounded(mask_secrets(QString::fromLocal8Bit(*slice)).toLocal8Bit());
    slice->clear();
}

void flush_log()
{
    write_scheduled = false;
    if (!log_file || (pending.empty() && left_out_bytes == 0))
        return;
    QByteArray slice;
    if (left_out_bytes > 0) {
        const QByteArray stamp = pending.empty() ? QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8() + ' '
                                                 : pending.front().stamp;
        stamp_lines(stamp,
                    QByteArray(at_line_start ? "" : "\n") + "[" + QByteArray::number(left_out_bytes) +
                        " bytes of output are not in the log]\n",
                    &slice);
        left_out_bytes = 0;
    }
    for (const pending_piece_t& piece : pending) {
        stamp_lines(piece.stamp, piece.text, &slice, piece.from);
        // Masks see whole lines: a slice ends only at a line's end.
        if (slice.size() >= WRITE_SLICE_BYTES && at_line_start)
            write_slice(&slice);
    }
    write_slice(&slice);
    pending.clear();
    pending_bytes = 0;
    log_file->flush();
}

// Of the pending pieces, the oldest go until at most PENDING_MAX_BYTES are
// left; what is left begins at the start of a line.
static void drop_oldest()
{
    while (pending_bytes > PENDING_MAX_BYTES && !pending.empty()) {
        pending_piece_t& first = pending.front();
        const qint64 excess = pending_bytes - PENDING_MAX_BYTES;
        qsizetype cut = first.size();
        if (excess < first.size()) {
            // After the next line end, so that no line is logged in part.
            const char* from = first.text.constData() + first.from + excess;
            const char* end = first.text.constData() + first.text.size();
            const char* line_end = std::find_if(from, end, [](char c) { return c == '\n' || c == '\r'; });
            if (line_end != end)
                cut = qsizetype(line_end + 1 - (first.text.constData() + first.from));
        }
        left_out_bytes += cut;
        pending_bytes -= cut;
        if (cut == first.size())
            pending.pop_front();
        else
            first.from += cut;
    }
}

void log_text(const QByteArray& text)
{
    if (!log_file || text.isEmpty())
        return;
    pending.push_back({QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8() + ' ', text});
    pending_bytes += text.size();
    if (pending_bytes > PENDING_MAX_BYTES)
        drop_oldest();
    if (write_scheduled)
        return;
    // Without an event loop to write it later, it is written now.
    if (QCoreApplication::instance() && QAbstractEventDispatcher::instance()) {
        write_scheduled = true;
        QTimer::singleShot(WRITE_DELAY_MSECS, QCoreApplication::instance(), flush_log);
    } else {
        flush_log();
    }
}

void print_and_log(const QByteArray& text)
{
    fputs(text.constData(), stdout);
    fflush(stdout);
    log_text(text);
}
