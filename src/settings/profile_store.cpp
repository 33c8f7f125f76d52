#include "settings/profile_store.h"

#include "app/debug_log.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QSysInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QVarLengthArray>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <numeric>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

const char* const profile_store_t::ORGANIZATION = "meridane.com";
const char* const profile_store_t::APPLICATION = "RemoteClient";
const char* const profile_store_t::DEFAULT_VIEWER = "VAVirizoDovozedAdudav";

namespace {

// The index of a settings file, in the cache folder.
const quint32 INDEX_MAGIC = 0x52444349; // "RDCI"
const qint32 INDEX_VERSION = 2;

// What the file's content, the index's header and each of its records are known by.
QByteArray content_hash(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Blake2b_160);
}

// A write holds the file's lock for well under a second. A lock older than
// this was left by a writer on another machine that died (one on this machine
// is known dead at once, by its process).
const int STALE_LOCK_MSECS = 10000;
// How long a write waits for the lock before it gives up and says who holds it.
const int LOCK_WAIT_MSECS = 15000;
// A write starts over when the file was replaced under it although it held
// the lock (by a program that does not take it), at most this often.
const int WRITE_ATTEMPTS = 3;

const char* const viewer_keys[] = {"exe_path",          "listen_command_qualifer", "arguments",
                                   "port_number_index", "startup_script",          "termination_script"};

QString* viewer_field(viewer_definition_t& v, int i)
{
    QString* fields[] = {&v.exe_path,          &v.listen_command_qualifer, &v.arguments,
                         &v.port_number_index, &v.startup_script,          &v.termination_script};
    return fields[i];
}

struct default_viewer_t
{
    const char* name;
    const char* exe_path;
    const char* listen;
};
const default_viewer_t default_viewers[] = {
    {"RealVNC", "VNCViewer", "listen"},
    {profile_store_t::DEFAULT_VIEWER, "VAVirizoDovozedAdudav.app/Contents/MacOS/VAVirizoDovozedAdudav", "--Listen"},
};

// The order QSettings lists child groups in.
bool group_order(const QString& a, const QString& b)
{
    return a < b;
}

QString user_settings_path()
{
#if defined(Q_OS_WIN)
    return QSettings(QSettings::IniFormat, QSettings::UserScope, profile_store_t::ORGANIZATION,
                     profile_store_t::APPLICATION)
        .fileName();
#else
    // Where QSettings keeps a user's INI file; found without reading the file.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + '/' +
           profile_store_t::ORGANIZATION + '/' + profile_store_t::APPLICATION + ".ini";
#endif
}

QString list_names(const QStringList& names)
{
    const int shown = 10;
    QString text = names.mid(0, shown).join(", ");
    if (names.size() > shown)
        text += QString(" and %1 more").arg(names.size() - shown);
    return text;
}

} // namespace

bool viewer_definition_t::operator==(const viewer_definition_t& other) const
{
    viewer_definition_t& a = const_cast<viewer_definition_t&>(*this);
    viewer_definition_t& b = const_cast<viewer_definition_t&>(other);
    for (int i = 0; i < 6; ++i)
        if (*viewer_field(a, i) != *viewer_field(b, i))
            return false;
    return true;
}

QString describe_write_failure(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists()) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return file.errorString();
    }
    QDir dir = info.absoluteDir();
    if (!dir.exists() && !QDir().mkpath(dir.absolutePath()))
        return QString("the folder %1 cannot be made").arg(dir.absolutePath());
    // Write as much as the file holds into a file beside it, then throw it away.
    QSaveFile probe(path);
    probe.setDirectWriteFallback(false);
    if (!probe.open(QIODevice::WriteOnly))
        return probe.errorString();
    const QByteArray block(64 * 1024, '\n');
    qint64 left = qMax<qint64>(info.size(), 1);
    while (left > 0) {
        if (probe.write(block.constData(), qMin<qint64>(left, block.size())) < 0)
            break;
        left -= block.size();
    }
    QString reason;
    if (!probe.flush() || probe.error() != QFileDevice::NoError)
        reason = probe.errorString();
    probe.cancelWriting();
    probe.commit();
    if (reason.isEmpty() && info.exists() && !info.isWritable())
        reason = "the file is read-only";
    return reason.isEmpty() ? QString("the file could not be written") : reason;
}

profile_store_t::profile_store_t() : profile_store_t(user_settings_path()) {}

profile_store_t::profile_store_t(const QString& file_name) : _file_name(file_name) {}

profile_store_t::~profile_store_t() = default;

#if defined(Q_OS_UNIX)
// A stamp from what stat() says of a file: device, inode, size and times to the nanosecond.
template <class stamp_type> stamp_type stamp_from(const struct stat& st)
{
    stamp_type stamp;
    stamp.exists = true;
    stamp.device = qint64(st.st_dev);
    stamp.inode = qint64(st.st_ino);
    stamp.size = qint64(st.st_size);
    stamp.modified = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changed = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return stamp;
}
#endif

profile_store_t::stamp_t profile_store_t::stamp_of(const QString& path)
{
    stamp_t stamp;
#if defined(Q_OS_UNIX)
    // Opened rather than only looked up: on a network file system an open asks
    // the server for the file's attributes, where a lookup may answer from the
    // client's cache.
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    const bool found = fd >= 0 ? ::fstat(fd, &st) == 0 : ::stat(native.constData(), &st) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!found)
        return stamp;
    return stamp_from<stamp_t>(st);
#else
    const QFileInfo info(path);
    if (!info.exists())
        return stamp;
    stamp.exists = true;
    stamp.size = info.size();
    stamp.modified = info.lastModified().toMSecsSinceEpoch();
    stamp.changed = info.metadataChangeTime().toMSecsSinceEpoch();
    return stamp;
#endif
}

profile_store_t::stamp_t profile_store_t::stamp_of_open(const QFileDevice& file)
{
#if defined(Q_OS_UNIX)
    struct stat st;
    if (::fstat(file.handle(), &st) != 0)
        return stamp_t();
    return stamp_from<stamp_t>(st);
#else
    return stamp_of(file.fileName());
#endif
}

// The whole file as it is at one moment. A missing file reads as an empty one.
bool profile_store_t::read_snapshot(snapshot_t& out, QString* why) const
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        QFile file(_file_name);
        if (!file.open(QIODevice::ReadOnly)) {
            if (QFileInfo::exists(_file_name)) {
                *why = file.errorString();
                return false;
            }
            out = snapshot_t();
            out.hash = content_hash(QByteArray());
            return true;
        }
        const stamp_t before = stamp_of_open(file);
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            *why = file.errorString();
            return false;
        }
        const stamp_t after = stamp_of_open(file);
        // Written in place while it was read: read it again.
        if (before != after || bytes.size() != after.size)
            continue;
        out.stamp = after;
        out.bytes = bytes;
        out.hash = content_hash(bytes);
        return true;
    }
    *why = "it kept changing while it was read";
    return false;
}

QString profile_store_t::index_path() const
{
    const QByteArray key = QCryptographicHash::hash(QFileInfo(_file_name).absoluteFilePath().toUtf8(),
                                                    QCryptographicHash::Sha1)
                               .toHex()
                               .left(16);
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + '/' + ORGANIZATION + '/' +
           APPLICATION + '-' + QString::fromLatin1(key) + ".index";
}

void profile_store_t::open()
{
    if (_opened)
        return;
    _opened = true;
    _hash = content_hash(QByteArray());
    _stamp = stamp_of(_file_name);
    if (!_stamp.exists)
        return;
    // The index serves a file with the stamp it was made for; a file with
    // another stamp (copied, touched) only when its content is the same.
    if (read_index(nullptr))
        return;
    snapshot_t snapshot;
    QString why;
    if (!read_snapshot(snapshot, &why)) {
        // Written back, a file that could not be read would lose everything in it.
        _write_refusal = "the file cannot be read (" + why + ")";
        _damage_report = "The settings file\n" + _file_name + "\ncannot be read: " + why +
                         ".\nThe client will not write to it until it can be read.";
        return;
    }
    if (read_index(&snapshot) || adopt(snapshot))
        write_index();
}

bool profile_store_t::refresh()
{
    open();
    if (stamp_of(_file_name) == _stamp)
        return false;
    snapshot_t snapshot;
    QString why;
    if (!read_snapshot(snapshot, &why))
        return false;
    if (snapshot.hash == _hash) {
        _stamp = snapshot.stamp;
        return false;
    }
    if (!adopt(snapshot))
        return false;
    write_index();
    return true;
}

// What the snapshot holds becomes the store's: everything is read from it, it
// is checked for damage, and the next change starts from it.
bool profile_store_t::adopt(const snapshot_t& snapshot)
{
    _index_current = false;
    if (adopt_in_pieces(snapshot))
        return true;
    QString why;
    if (!make_working_copy(snapshot.bytes, &why)) {
        _write_refusal = "no private copy of it could be made (" + why + ")";
        return false;
    }
    _damage_report.clear();
    _damage_copy.clear();
    _damage_copy_failure.clear();
    _write_refusal.clear();
    read_from(*_settings);
    check_damage(snapshot.bytes, int(_settings->allKeys().size()));
    _hash = snapshot.hash;
    _stamp = snapshot.stamp;
    ++_generation;
    return true;
}

// The settings are parsed from, and changed in, a copy of the file in a
// private folder. QSettings keeps what it parsed of a file under the file's
// name, and takes it again for a file of that name with the same size and
// time: every copy gets a name not used before in this process.
bool profile_store_t::make_work_dir(QString* why)
{
    if (_work_dir && !QFileInfo(_work_dir->path()).isDir())
        _work_dir.reset();
    if (!_work_dir) {
        // The user's runtime folder is in memory; the temporary folder may be
        // on a disk, where every write of the copy would wait for the disk.
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        for (const QString& base : {runtime, QDir::tempPath()}) {
            if (base.isEmpty() || !QFileInfo(base).isDir())
                continue;
            auto dir = std::make_unique<QTemporaryDir>(base + "/rdc-settings-XXXXXX");
            if (dir->isValid()) {
                _work_dir = std::move(dir);
                break;
            }
            *why = dir->errorString();
        }
        if (!_work_dir)
            return false;
    }
    return true;
}

bool profile_store_t::make_working_copy(const QByteArray& bytes, QString* why)
{
    static std::atomic<quint64> copies{0};
    if (!make_work_dir(why))
        return false;
    const QString path = _work_dir->filePath(QString("settings-%1.ini").arg(++copies));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        *why = QDir::toNativeSeparators(path) + ": " + file.errorString();
        file.remove();
        return false;
    }
    file.close();
    const QString previous = _settings ? _settings->fileName() : QString();
    _settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    _settings->setFallbacksEnabled(false);
    _work_stamp = stamp_of(path);
    if (!previous.isEmpty())
        QFile::remove(previous);
    return true;
}

void profile_store_t::read_from(QSettings& s)
{
    _records.clear();
    _index_offsets.clear();
    _refused.clear();
    s.beginGroup("profiles");
    _names = s.childGroups();
    s.endGroup();
    for (const QString& name : std::as_const(_names)) {
        profile_t record;
        QString why;
        if (!read_profile(s, name, record, &why))
            _refused.insert(name, why);
        _records.insert(name, record);
    }
    read_window_and_viewers(s);
}

void profile_store_t::read_window_and_viewers(QSettings& s)
{
    s.beginGroup("MainWindow");
    _pos = s.value("pos");
    _last_profile = s.value("last_profile");
    _last_vncviewer = s.value("last_vncviewer");
    s.endGroup();

    _viewers.clear();
    s.beginGroup("vncviewers");
    _viewer_names = s.childGroups();
    for (const QString& name : std::as_const(_viewer_names)) {
        viewer_definition_t viewer;
        s.beginGroup(name);
        for (int i = 0; i < 6; ++i)
            *viewer_field(viewer, i) = s.value(viewer_keys[i]).toString();
        s.endGroup();
        _viewers.insert(name, viewer);
    }
    s.endGroup();
}

// After a write: the profiles it stored or removed, the window's state and the
// viewers, as the settings now hold them.
void profile_store_t::read_back(const QStringList& stored, const QStringList& removed)
{
    _index_current = false;
    for (const QString& name : removed) {
        _names.removeAll(name);
        _records.remove(name);
        _index_offsets.remove(name);
        _refused.remove(name);
    }
    for (const QString& name : stored) {
        profile_t record;
        QString why;
        _index_offsets.remove(name);
        _refused.remove(name);
        if (!read_profile(*_settings, name, record, &why))
            _refused.insert(name, why);
        _records.insert(name, record);
        insert_name(name);
    }
    read_window_and_viewers(*_settings);
}

// A file QSettings reads without complaint may still have lost settings on the
// way: a quote that is never closed swallows every line after it, and bytes
// that are no text turn into keys of their own.
// What is wrong with a settings file QSettings read `keys_read` settings
// from, or "" when nothing is. A quoted value whose quote is never closed takes
// in every line after it, which then count as settings that were not read.
QString profile_store_t::describe_damage(const QByteArray& bytes, int keys_read) const
{
    QString what;
    const int key_lines = check_text(bytes, &what);
    if (what.isEmpty() && key_lines > keys_read)
        what = QString("only %1 of its %2 settings could be read").arg(keys_read).arg(key_lines);
    return what;
}

void profile_store_t::check_damage(const QByteArray& bytes, int keys_read)
{
    const QString what = describe_damage(bytes, keys_read);
    if (!what.isEmpty())
        report_damage(bytes, what);
}

// Whether the file is text (else `what` says why), and how many of its lines
// set a value. Looked at in slices and line by line, not as one text.
int profile_store_t::check_text(const QByteArray& bytes, QString* what) const
{
    if (bytes.contains('\0')) {
        *what = "it holds a NUL byte";
        return 0;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const qsizetype slice = 1024 * 1024;
    QVarLengthArray<QChar, 1> text(decoder.requiredSpace(qMin(slice, bytes.size())));
    for (qsizetype at = 0; at < bytes.size() && !decoder.hasError(); at += slice)
        decoder.appendToBuffer(text.data(), QByteArrayView(bytes).sliced(at, qMin(slice, bytes.size() - at)));
    if (decoder.hasError()) {
        *what = "it holds bytes that are not text";
        return 0;
    }
    int key_lines = 0;
    const char* const end = bytes.constData() + bytes.size();
    for (const char* line = bytes.constData(); line <= end;) {
        const char* newline = static_cast<const char*>(memchr(line, '\n', size_t(end - line)));
        const char* stop = newline ? newline : end;
        const char* first = line;
        while (first < stop && (*first == ' ' || (*first >= '\t' && *first <= '\r')))
            ++first;
        if (first < stop && uchar(*first) >= 0x80) {
            // Other blanks than these: as the text's own rules say.
            const QString trimmed = QString::fromUtf8(line, stop - line).trimmed();
            if (!trimmed.isEmpty() && !trimmed.startsWith(QLatin1Char(';')) &&
                !trimmed.startsWith(QLatin1Char('#')) && !trimmed.startsWith(QLatin1Char('[')) &&
                trimmed.contains(QLatin1Char('=')))
                ++key_lines;
        } else if (first < stop && *first != ';' && *first != '#' && *first != '[' &&
                   memchr(first, '=', size_t(stop - first))) {
            ++key_lines;
        }
        if (!newline)
            break;
        line = newline + 1;
    }
    return key_lines;
}

void profile_store_t::report_damage(const QByteArray& bytes, const QString& what)
{
    keep_damaged_copy(bytes);
    const QString kept = _damage_copy.isEmpty()
                             ? "No copy of it could be kept (" + _damage_copy_failure +
                                   "), so the client will not write to the file: save your profiles to a profile file."
                             : "A copy of the file as it was is kept in\n" + _damage_copy;
    const QString read = _names.isEmpty() ? QString("No profile could be read.")
                                          : QString("%1 profiles could be read: %2.")
                                                .arg(_names.size())
                                                .arg(list_names(_names));
    _damage_report = "The settings file\n" + _file_name + "\nis damaged: " + what + ".\n" + read + "\n" + kept;
}

// QSettings never writes over a file it could not parse: what it could read
// is written into a new file that takes the damaged one's place, once a copy of

// QSettings never writes a file it could not parse: what it could read of it
// goes into a new working copy, once a copy of the damaged file is kept.
bool profile_store_t::clean_working_copy(const QByteArray& damaged)
{
    if (_damage_copy.isEmpty() && _write_refusal.isEmpty())
        keep_damaged_copy(damaged);
    if (!_write_refusal.isEmpty())
        return false;
    const QStringList keys = _settings->allKeys();
    QVariantList values;
    for (const QString& key : keys)
        values << _settings->value(key);
    QString why;
    if (!make_working_copy(QByteArray(), &why)) {
        _write_refusal = "no private copy of it could be made (" + why + ")";
        return false;
    }
    for (int i = 0; i < keys.size(); ++i)
        _settings->setValue(keys[i], values[i]);
    return true;
}

void profile_store_t::keep_damaged_copy(const QByteArray& bytes)
{
    const QString stamp = QDateTime::currentDateTime().toString("yyyyMMdd-hhmmss");
    QString copy = _file_name + ".damaged-" + stamp;
    for (int n = 2; QFile::exists(copy); ++n)
        copy = _file_name + ".damaged-" + stamp + '-' + QString::number(n);
    // The copy holds exactly what was read, whatever the file holds by now.
    QSaveFile file(copy);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit()) {
        _damage_copy = copy;
    } else {
        _damage_copy_failure = describe_write_failure(copy);
        _write_refusal = "the file is damaged and no copy of it could be kept";
    }
}

namespace {

// The names and the offsets of the records are most of the index's header,
// and a start reads all of them: they are kept as blocks, in this machine's
// byte order (the header says which), not one value at a time.
void pack_names(const QStringList& names, QByteArray& lengths, QByteArray& text)
{
    QVector<qint32> sizes;
    sizes.reserve(names.size());
    qsizetype total = 0;
    for (const QString& name : names) {
        sizes << qint32(name.size());
        total += name.size();
    }
    lengths = QByteArray(reinterpret_cast<const char*>(sizes.constData()), sizes.size() * sizeof(qint32));
    text.reserve(total * sizeof(QChar));
    for (const QString& name : names)
        text.append(reinterpret_cast<const char*>(name.constData()), name.size() * sizeof(QChar));
}

bool unpack_names(const QByteArray& lengths, const QByteArray& text, const QByteArray& offset_bytes,
                  QStringList& names, QVector<qint64>& offsets)
{
    const qsizetype count = lengths.size() / qsizetype(sizeof(qint32));
    if (lengths.size() % sizeof(qint32) != 0 || offset_bytes.size() != count * qsizetype(sizeof(qint64)) ||
        text.size() % sizeof(QChar) != 0)
        return false;
    const auto* sizes = reinterpret_cast<const qint32*>(lengths.constData());
    const auto* chars = reinterpret_cast<const QChar*>(text.constData());
    const qsizetype available = text.size() / qsizetype(sizeof(QChar));
    names.clear();
    names.reserve(count);
    qsizetype at = 0;
    for (qsizetype i = 0; i < count; ++i) {
        if (sizes[i] < 0 || sizes[i] > available - at)
            return false;
        names << QString(chars + at, sizes[i]);
        at += sizes[i];
    }
    offsets.resize(count);
    memcpy(offsets.data(), offset_bytes.constData(), offset_bytes.size());
    return at == available;
}

QByteArray index_record(const QString& name, const QByteArray& file_hash, const profile_t& profile)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << name << file_hash << profile;
    return bytes;
}

// The record of `name` at the stream's place, when it passes its checks: its
// hash, its name, and the file it was read from.
bool read_index_record(QDataStream& in, const QString& name, const QByteArray& file_hash, profile_t& out)
{
    QByteArray bytes;
    QByteArray hash;
    in >> bytes >> hash;
    if (in.status() != QDataStream::Ok || hash != content_hash(bytes))
        return false;
    QDataStream record(bytes);
    record.setVersion(QDataStream::Qt_6_0);
    QString stored_name;
    QByteArray stored_hash;
    record >> stored_name >> stored_hash >> out;
    return record.status() == QDataStream::Ok && record.atEnd() && stored_name == name && stored_hash == file_hash;
}

} // namespace

// A large file is read in pieces, each of them by QSettings: the profiles
// of one piece are read and put into the index, then the piece is let go, so
// that a first start holds about one copy of the file and one piece at a time,
// not every setting of every profile. A piece is a "[profiles]" section of its
// own with whole profiles; the rest of the file (the window's state, the
// viewers) is one more. That reads the same as the whole file only where every
// line is one setting or comment, which the file is looked at for first: where
// it is not so (a value that goes on over line ends, a profile in two places),
// it is read whole, as before. False then; else what it holds is the store's,
// and its index is written.
bool profile_store_t::adopt_in_pieces(const snapshot_t& snapshot)
{
    const QByteArray& bytes = snapshot.bytes;
    QString why;
    // A damaged file is read whole, as QSettings reads it, and kept.
    QString damage;
    check_text(bytes, &damage);
    if (!damage.isEmpty() || bytes.startsWith("\xef\xbb\xbf") || !make_work_dir(&why))
        return false;
    static std::atomic<quint64> pieces{0};
    const qsizetype piece_bytes = 256 * 1024;

    QFile records(_work_dir->filePath(QString("records-%1").arg(++pieces)));
    if (!records.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return false;
    QDataStream out(&records);
    out.setVersion(QDataStream::Qt_6_0);
    QStringList names;
    QVector<qint64> offsets;
    QSet<QString> seen;
    QHash<QString, QString> refused;

    // Reads a piece through QSettings; false when it would not read as part of the whole.
    auto parse = [&](const QByteArray& text, const std::function<bool(QSettings&)>& take) {
        const QString path = _work_dir->filePath(QString("piece-%1.ini").arg(++pieces));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.flush())
            return false;
        file.close();
        bool ok;
        {
            QSettings settings(path, QSettings::IniFormat);
            ok = settings.status() == QSettings::NoError && take(settings);
        }
        QFile::remove(path);
        return ok;
    };
    auto take_profiles = [&](QSettings& settings) {
        settings.beginGroup("profiles");
        const QStringList here = settings.childGroups();
        settings.endGroup();
        for (const QString& name : here) {
            if (seen.contains(name))
                return false;
            seen.insert(name);
            profile_t record;
            QString refusal;
            if (!read_profile(settings, name, record, &refusal))
                refused.insert(name, refusal);
            names << name;
            offsets << records.pos();
            const QByteArray bytes = index_record(name, snapshot.hash, record);
            out << bytes << content_hash(bytes);
        }
        return out.status() == QDataStream::Ok;
    };
    // What each section header means to QSettings: the profiles' or another.
    QHash<QByteArray, bool> profiles_header;
    auto is_profiles_header = [&](const QByteArray& header, bool* known) {
        *known = true;
        const auto found = profiles_header.constFind(header);
        if (found != profiles_header.constEnd())
            return *found;
        if (profiles_header.size() >= 64) {
            *known = false;
            return false;
        }
        bool profiles = false;
        if (!parse(header + "\nk=1\n", [&](QSettings& settings) {
                profiles = settings.allKeys() == QStringList{"profiles/k"};
                return true;
            }))
            *known = false;
        profiles_header.insert(header, profiles);
        return profiles;
    };

    QByteArray rest;
    QByteArray piece("[profiles]\n");
    QByteArray last_group;
    // The keys of the profile being read and those of no profile, as written:
    // each must be read as a setting of its own, as the whole file would be
    // (one written twice counts as damage, which the whole file's reading tells).
    QSet<QByteArray> group_keys;
    QSet<QByteArray> loose_keys;
    bool in_profiles = false;
    const char* const end = bytes.constData() + bytes.size();
    for (const char* line = bytes.constData(); line < end;) {
        const char* newline = static_cast<const char*>(memchr(line, '\n', size_t(end - line)));
        const char* stop = newline ? newline + 1 : end;
        // One setting a line: quotes closed, no line end escaped, no other line break.
        bool quoted = false;
        for (const char* c = line; c < stop; ++c) {
            if (*c == '\\') {
                if (c + 1 < stop && (c[1] == '\n' || c[1] == '\r'))
                    return false;
                ++c;
            } else if (*c == '"') {
                quoted = !quoted;
            } else if (*c == '\r' && c + 1 != newline) {
                return false;
            }
        }
        if (quoted)
            return false;
        const char* first = line;
        while (first < stop && (*first == ' ' || *first == '\t'))
            ++first;
        if (first < stop && *first == '[') {
            if (first != line)
                return false;
            const char* header_end = stop;
            while (header_end > line && (header_end[-1] == '\n' || header_end[-1] == '\r'))
                --header_end;
            bool known = false;
            in_profiles = is_profiles_header(QByteArray(line, header_end - line), &known);
            if (!known)
                return false;
            if (!in_profiles)
                rest.append(line, stop - line);
        } else if (!in_profiles) {
            rest.append(line, stop - line);
        } else {
            // A profile's settings begin with its name; a piece ends between two profiles.
            const char* group_end = first;
            while (group_end < stop && *group_end != '\\' && *group_end != '/' && *group_end != '=')
                ++group_end;
            const qsizetype group_size = group_end - first;
            if (group_end < stop && *group_end != '=' &&
                (group_size != last_group.size() || memcmp(first, last_group.constData(), size_t(group_size)) != 0)) {
                if (piece.size() >= piece_bytes) {
                    if (!parse(piece, take_profiles))
                        return false;
                    piece = "[profiles]\n";
                }
                last_group = QByteArray(first, group_size);
                group_keys.clear();
            }
            const char* equals = static_cast<const char*>(memchr(first, '=', size_t(stop - first)));
            if (equals && *first != ';' && *first != '#') {
                const char* key_end = equals;
                while (key_end > first && (key_end[-1] == ' ' || key_end[-1] == '\t'))
                    --key_end;
                QSet<QByteArray>& keys = group_end < equals ? group_keys : loose_keys;
                const QByteArray key(first, key_end - first);
                if (key.isEmpty() || keys.contains(key))
                    return false;
                keys.insert(key);
            }
            piece.append(line, stop - line);
            if (!newline)
                piece.append('\n');
        }
        line = stop;
    }
    if (!parse(piece, take_profiles))
        return false;
    if (!parse(rest, [&](QSettings& settings) {
            const QStringList keys = settings.allKeys();
            for (const QString& key : keys)
                if (key == QLatin1String("profiles") || key.startsWith(QLatin1String("profiles/")))
                    return false;
            QString unused;
            if (keys.size() < check_text(rest, &unused))
                return false;
            read_window_and_viewers(settings);
            return true;
        }))
        return false;

    // The names in the order QSettings lists them, each with its record.
    QVector<int> order(names.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return group_order(names[a], names[b]); });
    QStringList sorted_names;
    QVector<qint64> sorted_offsets;
    sorted_names.reserve(names.size());
    sorted_offsets.reserve(names.size());
    for (int i : order) {
        sorted_names << names[i];
        sorted_offsets << offsets[i];
    }

    _damage_report.clear();
    _damage_copy.clear();
    _damage_copy_failure.clear();
    _write_refusal.clear();
    _settings.reset();
    _records.clear();
    _refused = refused;
    _names = sorted_names;
    _hash = snapshot.hash;
    _stamp = snapshot.stamp;
    _index_hash = snapshot.hash;
    ++_generation;

    qint64 records_start = 0;
    if (!records.flush() || !records.seek(0) || !store_index(sorted_names, sorted_offsets, records, &records_start)) {
        // Without an index, what was read is read again and kept.
        records.remove();
        _index_offsets.clear();
        return false;
    }
    records.remove();
    for (qint64& offset : sorted_offsets)
        offset += records_start;
    _index_offsets.assign(sorted_names, sorted_offsets);
    _index_current = true;
    return true;
}

// The index: a header (the file it was made from, the hash of that file's
// content and its stamp, the window's state, the viewers, the profile names
// and where each profile's record is), the header's hash, then one record
// per profile. A record holds the profile's name, the hash of the file it was
// read from and the profile, followed by the hash of all that.
bool profile_store_t::read_index(const snapshot_t* snapshot)
{
    QFile file(index_path());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QDataStream in(&file);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    qint32 version = 0;
    qint32 byte_order = -1;
    in >> magic >> version >> byte_order;
    if (magic != INDEX_MAGIC || version != INDEX_VERSION || byte_order != qint32(QSysInfo::ByteOrder))
        return false;
    QByteArray header;
    QByteArray header_hash;
    in >> header >> header_hash;
    if (in.status() != QDataStream::Ok || header_hash != content_hash(header))
        return false;
    const qint64 records_start = file.pos();

    QDataStream h(header);
    h.setVersion(QDataStream::Qt_6_0);
    QString path;
    QByteArray hash;
    stamp_t stamp;
    h >> path >> hash >> stamp.exists >> stamp.device >> stamp.inode >> stamp.size >> stamp.modified >> stamp.changed;
    if (h.status() != QDataStream::Ok || path != QFileInfo(_file_name).absoluteFilePath())
        return false;
    if (snapshot ? hash != snapshot->hash : stamp != _stamp)
        return false;

    QStringList names;
    QVector<qint64> offsets;
    QHash<QString, QString> refused;
    QStringList viewer_names;
    QVector<viewer_definition_t> viewers;
    QVariant pos, last_profile, last_vncviewer;
    h >> pos >> last_profile >> last_vncviewer >> viewer_names;
    for (int i = 0; i < viewer_names.size() && h.status() == QDataStream::Ok; ++i) {
        viewer_definition_t viewer;
        for (int k = 0; k < 6; ++k)
            h >> *viewer_field(viewer, k);
        viewers << viewer;
    }
    QByteArray lengths;
    QByteArray text;
    QByteArray offset_bytes;
    h >> refused >> lengths >> text >> offset_bytes;
    if (h.status() != QDataStream::Ok || viewers.size() != viewer_names.size() ||
        !unpack_names(lengths, text, offset_bytes, names, offsets))
        return false;

    _hash = hash;
    _index_hash = hash;
    if (snapshot)
        _stamp = snapshot->stamp;
    _pos = pos;
    _last_profile = last_profile;
    _last_vncviewer = last_vncviewer;
    _names = names;
    _refused = refused;
    _records.clear();
    for (qint64& offset : offsets)
        offset += records_start;
    _index_offsets.assign(names, offsets);
    _index_current = false;
    _viewer_names = viewer_names;
    _viewers.clear();
    for (int i = 0; i < viewer_names.size(); ++i)
        _viewers.insert(viewer_names[i], viewers[i]);
    return true;
}


void profile_store_t::write_index()
{
    if (_index_current)
        return;
    load_all_records();
    QByteArray records;
    QVector<qint64> offsets;
    {
        QDataStream out(&records, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        for (const QString& name : std::as_const(_names)) {
            offsets << out.device()->pos();
            const QByteArray record = index_record(name, _hash, _records.value(name));
            out << record << content_hash(record);
        }
    }
    QBuffer buffer(&records);
    buffer.open(QIODevice::ReadOnly);
    qint64 records_start = 0;
    store_index(_names, offsets, buffer, &records_start);
}

// Writes the index: its header with the store's state, `names` with their
// records' `offsets`, then the records, read from `records`. Gives where the
// records begin in it.
bool profile_store_t::store_index(const QStringList& names, const QVector<qint64>& offsets, QIODevice& records,
                                  qint64* records_start)
{
    QByteArray header;
    {
        QDataStream out(&header, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << QFileInfo(_file_name).absoluteFilePath() << _hash << _stamp.exists << _stamp.device << _stamp.inode
            << _stamp.size << _stamp.modified << _stamp.changed;
        out << _pos << _last_profile << _last_vncviewer << _viewer_names;
        for (const QString& name : std::as_const(_viewer_names)) {
            viewer_definition_t viewer = _viewers.value(name);
            for (int k = 0; k < 6; ++k)
                out << *viewer_field(viewer, k);
        }
        out << _refused;
        QByteArray lengths;
        QByteArray text;
        pack_names(names, lengths, text);
        out << lengths << text
            << QByteArray(reinterpret_cast<const char*>(offsets.constData()), offsets.size() * sizeof(qint64));
    }
    QByteArray start;
    {
        QDataStream out(&start, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << INDEX_MAGIC << INDEX_VERSION << qint32(QSysInfo::ByteOrder) << header << content_hash(header);
    }
    *records_start = start.size();
    // The index only saves time: where it cannot be written, the next start reads the file.
    const QString path = index_path();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // It holds what the settings file holds, which is for the user alone.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    bool ok = file.write(start) == start.size();
    while (ok && !records.atEnd()) {
        const QByteArray block = records.read(1024 * 1024);
        ok = !block.isEmpty() && file.write(block) == block.size();
    }
    if (ok && file.commit())
        return true;
    file.cancelWriting();
    QFile::remove(path);
    return false;
}

bool profile_store_t::record(const QString& name, profile_t& out)
{
    auto found = _records.constFind(name);
    if (found != _records.constEnd()) {
        out = *found;
        return true;
    }
    auto from_index = [&] {
        const qint64 offset = _index_offsets.find(name);
        QFile file(index_path());
        if (offset < 0 || !file.open(QIODevice::ReadOnly) || !file.seek(offset))
            return false;
        QDataStream in(&file);
        in.setVersion(QDataStream::Qt_6_0);
        return read_index_record(in, name, _index_hash, out);
    };
    if (!_index_offsets.contains(name))
        return false;
    if (!from_index()) {
        // The index went away or was changed under us: the settings file has
        // it all, read anew (into a new index, or kept).
        out = profile_t();
        reload_from_file();
        found = _records.constFind(name);
        if (found != _records.constEnd()) {
            out = *found;
            return true;
        }
        if (!from_index()) {
            out = profile_t();
            return false;
        }
    }
    _records.insert(name, out);
    return true;
}

void profile_store_t::load_all_records()
{
    if (_index_offsets.isEmpty())
        return;
    QFile file(index_path());
    bool ok = file.open(QIODevice::ReadOnly);
    QDataStream in(&file);
    in.setVersion(QDataStream::Qt_6_0);
    for (int i = 0; ok && i < _index_offsets.names.size(); ++i) {
        const QString& name = _index_offsets.names[i];
        if (_index_offsets.offsets[i] < 0 || _records.contains(name))
            continue;
        profile_t record;
        ok = file.seek(_index_offsets.offsets[i]) && read_index_record(in, name, _index_hash, record);
        if (ok)
            _records.insert(name, record);
    }
    _index_offsets.clear();
    if (!ok)
        reload_from_file();
}

// Everything from the settings file itself, and a new index of it.
void profile_store_t::reload_from_file()
{
    _index_offsets.clear();
    snapshot_t snapshot;
    QString why;
    if (read_snapshot(snapshot, &why) && adopt(snapshot))
        write_index();
}

void profile_store_t::index_offsets_t::assign(const QStringList& all, const QVector<qint64>& at)
{
    names = all;
    offsets = at;
    if (std::is_sorted(names.cbegin(), names.cend(), group_order))
        return;
    // Not in the order expected: sorted here, with their offsets.
    QVector<int> order(names.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return group_order(all[a], all[b]); });
    for (int i = 0; i < order.size(); ++i) {
        names[i] = all[order[i]];
        offsets[i] = at[order[i]];
    }
}

qint64 profile_store_t::index_offsets_t::find(const QString& name) const
{
    const auto it = std::lower_bound(names.cbegin(), names.cend(), name, group_order);
    if (it == names.cend() || *it != name)
        return -1;
    return offsets[it - names.cbegin()];
}

void profile_store_t::index_offsets_t::remove(const QString& name)
{
    const auto it = std::lower_bound(names.cbegin(), names.cend(), name, group_order);
    if (it != names.cend() && *it == name)
        offsets[it - names.cbegin()] = -1;
}

void profile_store_t::index_offsets_t::clear()
{
    names.clear();
    offsets.clear();
}

bool profile_store_t::contains(const QString& name) const
{
    return _records.contains(name) || _index_offsets.contains(name);
}

void profile_store_t::insert_name(const QString& name)
{
    if (_names.contains(name))
        return;
    _names.insert(std::lower_bound(_names.begin(), _names.end(), name, group_order) - _names.begin(), name);
}


// Whether the lock is held by another machine and is younger than a lock of
// a dead writer can be. QLockFile takes a machine with the same machine id for
// this one, as nodes of a cluster cloned from one image are, and would judge
// the lock by whether a process of that number runs here.
static bool young_lock_of_another_host(const QLockFile& lock)
{
    qint64 pid = 0;
    QString host;
    if (!lock.getLockInfo(&pid, &host, nullptr) || host.isEmpty() || host == QSysInfo::machineHostName())
        return false;
    const QDateTime taken = QFileInfo(lock.fileName()).lastModified();
    return qAbs(taken.msecsTo(QDateTime::currentDateTime())) < STALE_LOCK_MSECS;
}

bool profile_store_t::write(const QString& what, const QStringList& stored, const QStringList& removed,
                            const std::function<void(QSettings&)>& change)
{
    _error.clear();
    auto fail = [&](const QString& why) {
        _error = what + "\n" + _file_name + "\nfailed: " + why + ".";
        return false;
    };
    open();
    if (!_write_refusal.isEmpty())
        return fail(_write_refusal);
    if (!QDir().mkpath(QFileInfo(_file_name).absolutePath()))
        return fail(describe_write_failure(_file_name));

    // Every program that writes the file through QSettings takes this lock too.
    QLockFile lock(_file_name + ".lock");
    lock.setStaleLockTime(STALE_LOCK_MSECS);
    // Tried often at first: another writer lets it go within milliseconds.
    QDeadlineTimer deadline(LOCK_WAIT_MSECS);
    for (int pause = 2;; pause = qMin(pause * 2, 100)) {
        if (!young_lock_of_another_host(lock) && lock.tryLock(0))
            break;
        if (lock.error() == QLockFile::PermissionError || lock.error() == QLockFile::UnknownError ||
            deadline.hasExpired())
            break;
        QThread::msleep(pause);
    }
    if (!lock.isLocked()) {
        if (lock.error() == QLockFile::PermissionError || lock.error() == QLockFile::UnknownError)
            return fail(describe_write_failure(_file_name));
        qint64 pid = 0;
        QString host;
        QString program;
        if (!lock.getLockInfo(&pid, &host, &program))
            return fail("the file stayed locked by another program");
        return fail(QString("the file stayed locked by %1 (process %2 on %3)")
                        .arg(program.isEmpty() ? QString("another program") : program)
                        .arg(pid)
                        .arg(host));
    }

    for (int attempt = 1;; ++attempt) {
        snapshot_t now;
        QString why;
        if (!read_snapshot(now, &why))
            return fail("the file cannot be read (" + why + ")");
        // What others wrote since the store last read the file comes in first.
        // When nobody did, what the store holds (from the index, say) is what
        // the file holds: only the working copy is missing.
        // The copy may be gone too, or changed: a cleaner of old temporary
        // files, the end of the user's last session. QSettings would then
        // take the file for an empty one and write back only this change.
        // (A file read in pieces has no copy yet either.)
        if (now.hash != _hash && !adopt(now))
            return fail(_write_refusal);
        if ((!_settings || stamp_of(_settings->fileName()) != _work_stamp) && _write_refusal.isEmpty() &&
            !make_working_copy(now.bytes, &why)) {
            return fail("no private copy of it could be made (" + why + ")");
        }
        if (!_write_refusal.isEmpty())
            return fail(_write_refusal);
        if (_settings->status() == QSettings::FormatError && !clean_working_copy(now.bytes))
            return fail(_write_refusal);

        change(*_settings);
        _settings->sync();
        _work_stamp = stamp_of(_settings->fileName());
        QFile result(_settings->fileName());
        const QByteArray bytes = result.open(QIODevice::ReadOnly) ? result.readAll() : QByteArray();
        if (_settings->status() != QSettings::NoError || result.error() != QFileDevice::NoError) {
            const QString reason = describe_write_failure(_settings->fileName());
            // What could not be written is forgotten; the next write starts from the file.
            _settings.reset();
            return fail("its private copy " + QDir::toNativeSeparators(result.fileName()) + " could not be written (" +
                        reason + ")");
        }
        if (bytes != now.bytes) {
            // The file must still be what the change was made on: a program that
            // writes it without taking the lock may have replaced it meanwhile.
            if (stamp_of(_file_name) != now.stamp) {
                snapshot_t check;
                if (!read_snapshot(check, &why) || check.hash != now.hash) {
                    _settings.reset();
                    if (attempt < WRITE_ATTEMPTS)
                        continue;
                    return fail("the file kept changing while it was written");
                }
            }
            stamp_t written;
            if (!replace_file(bytes, &written)) {
                _settings.reset();
                return fail(describe_write_failure(_file_name));
            }
            _hash = content_hash(bytes);
            _stamp = written;
            ++_generation;
        }
        read_back(stored, removed);
        if (bytes != now.bytes)
            write_index();
        return true;
    }
}

bool profile_store_t::replace_file(const QByteArray& bytes, stamp_t* written)
{
    const bool is_new = !QFileInfo::exists(_file_name);
    QSaveFile file(_file_name);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Hosts, user names and key files are nobody else's business.
    if (is_new)
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const stamp_t ours = stamp_of_open(file);
    if (file.write(bytes) != bytes.size() || !file.commit())
        return false;
    *written = stamp_of(_file_name);
    // The stamp is that of the file written here only: if another program has
    // replaced it already, no stamp matches and the next read checks the content.
    if (written->device != ours.device || written->inode != ours.inode) {
        *written = stamp_t();
        written->exists = true;
        written->inode = -1;
    }
    return true;
}

bool profile_store_t::profile(const QString& name, profile_t& out)
{
    open();
    _error.clear();
    // Written by anything else since it was read: what it holds now counts.
    refresh();
    out = profile_t();
    if (_refused.contains(name)) {
        _error = _refused.value(name);
        return false;
    }
    record(name, out);
    if (out.remote_username.isEmpty())
        return true;
    // The older layout kept the final host's user name under a key of its own:
    // it moves to the authentication value in the same write that removes it.
    profile_t moved = out;
    moved.remote_auth_value = moved.remote_username;
    moved.remote_username.clear();
    const bool written = write("Storing the profile \"" + name + "\" in", {name}, {}, [&](QSettings& s) {
        s.beginGroup("profiles");
        s.beginGroup(name);
        const QString user_name = s.value("remote_username").toString();
        if (!user_name.isEmpty()) {
            s.setValue("remote_auth_value", user_name);
            s.remove("remote_username");
        }
        s.endGroup();
        s.endGroup();
    });
    if (!written || !record(name, out))
        out = moved;
    return true;
}

bool profile_store_t::valid_name(const QString& name)
{
    // QSettings reads both as the border between a group and what is in it.
    if (!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')))
        return true;
    _error = "The profile name \"" + name + "\" cannot be used: a profile name cannot hold \"/\" or \"\\\".";
    return false;
}

bool profile_store_t::save_profile(const QString& name, const profile_t& profile)
{
    open();
    _error.clear();
    if (!valid_name(name))
        return false;
    refresh();
    profile_t stored;
    if (contains(name) && !_refused.contains(name) && record(name, stored) && stored == profile)
        return true;
    return write("Storing the profile \"" + name + "\" in", {name}, {}, [&](QSettings& s) {
        write_profile(s, name, profile, profile_write_t::save);
    });
}

bool profile_store_t::save_profile_changes(const QString& name, const profile_t& before, const profile_t& after)
{
    open();
    _error.clear();
    if (!valid_name(name))
        return false;
    if (after == before)
        return true;
    return write("Storing the profile \"" + name + "\" in", {name}, {}, [&](QSettings& s) {
        s.beginGroup("profiles");
        s.beginGroup(name);
        const bool stored = !s.childKeys().isEmpty() || !s.childGroups().isEmpty();
        s.endGroup();
        s.endGroup();
        if (!stored) {
            write_profile(s, name, after, profile_write_t::save);
            return;
        }
        profile_t now;
        read_profile(s, name, now);
        write_profile_changes(s, name, now, merge_profile_changes(before, after, now));
    });
}

bool profile_store_t::remove_profiles(const QStringList& names)
{
    open();
    return write("Deleting profiles from", {}, names, [&](QSettings& s) {
        s.beginGroup("profiles");
        for (const QString& name : names) {
            s.beginGroup(name);
            s.remove("");
            s.endGroup();
        }
        s.endGroup();
    });
}

bool profile_store_t::import_profiles(const QString& file, QStringList* imported, const clash_question_t& on_clash)
{
    open();
    _error.clear();
    _unchanged_imports.clear();
    if (imported)
        imported->clear();
    // Why nothing is imported, after the words the user knows for it.
    auto refuse = [&](const QString& why) {
        _error = "Error loading file:\n" + file + "\n" + why;
        return false;
    };
    const QFileInfo info(file);
    if (info.isDir())
        return refuse("It is a folder, not a file.");
    QFile raw(file);
    if (!info.exists())
        return refuse("There is no such file.");
    if (!raw.open(QIODevice::ReadOnly))
        return refuse("It cannot be read: " + raw.errorString() + ".");
    const QByteArray bytes = raw.readAll();
    raw.close();
    QSettings source(file, QSettings::IniFormat);
    if (source.status() != QSettings::NoError)
        return refuse("It is not a profile file: it cannot be read as a settings file.");
    const QString damage = describe_damage(bytes, int(source.allKeys().size()));
    if (!damage.isEmpty())
        return refuse("The file is damaged: " + damage +
                      " (a line that is not a setting, or a quote that is not closed). Nothing was imported.");
    source.beginGroup("profiles");
    const QStringList names = source.childGroups();
    source.endGroup();
    if (names.isEmpty())
        return refuse("It holds no profiles: a profile file has a [profiles] section with the profiles in it, "
                      "as Export Profile writes it.");

    QHash<QString, profile_t> records;
    QStringList refused;
    for (const QString& name : names) {
        profile_t record;
        QString why;
        if (!read_profile(source, name, record, &why)) {
            refused << why;
            continue;
        }
        // A profile no launch would take is not taken in either.
        const field_problem_t problem = check_profile_fields(name, record);
        if (!problem.title.isEmpty())
            refused << problem.text;
        else
            records.insert(name, record);
    }
    if (!refused.isEmpty()) {
        _error = "Error loading file:\n" + file + "\n" + refused.join("\n");
        return false;
    }

    // The name each profile of the file is stored under. One the store holds
    // already just as the file has it is not imported again.
    QStringList targets;
    QStringList to_write;
    for (const QString& name : names) {
        QString target = name;
        profile_t stored;
        if (contains(name) && record(name, stored) && stored == records.value(name)) {
            _unchanged_imports << name;
            targets << target;
            continue;
        }
        if (on_clash && contains(name)) {
            // "name (2)", "name (3)", ...: a name neither the store nor the file uses.
            QString other;
            for (int n = 2; other.isEmpty() || contains(other) || names.contains(other) || targets.contains(other);
                 ++n)
                other = QString("%1 (%2)").arg(name).arg(n);
            if (on_clash(name, other) == clash_t::keep_both)
                target = other;
        }
        targets << target;
        to_write << name;
    }
    if (imported)
        *imported = targets;
    if (to_write.isEmpty())
        return true;
    QStringList written;
    for (const QString& name : to_write)
        written << targets[names.indexOf(name)];
    // What the file then holds under these names: the copied keys, with the
    // hops of the copy.
    return write("Importing profiles into", written, {}, [&](QSettings& s) {
        for (int i = 0; i < to_write.size(); ++i) {
            debug_print("remote_client_t::copy_profile_settings profile_name:%s  \n", L8(written[i]));
            write_profile(s, written[i], records.value(to_write[i]), profile_write_t::copy);
        }
    });
}

bool profile_store_t::export_profiles(const QString& file, const QStringList& names)
{
    open();
    _error.clear();
    refresh();
    QSettings destination(file, QSettings::IniFormat);
    for (const QString& name : names) {
        debug_print("remote_client_t::copy_profile_settings profile_name:%s  \n", L8(name));
        profile_t record;
        this->record(name, record);
        write_profile(destination, name, record, profile_write_t::copy);
    }
    destination.sync();
    if (destination.status() != QSettings::NoError) {
        _error = "Exporting profiles to\n" + file + "\nfailed: " + describe_write_failure(file) + ".";
        return false;
    }
    return true;
}

QPoint profile_store_t::window_pos() const
{
    return _pos.isValid() ? _pos.toPoint() : QPoint(200, 200);
}

QString profile_store_t::last_profile() const
{
    return _last_profile.toString();
}

QString profile_store_t::last_vncviewer() const
{
    return _last_vncviewer.toString();
}

bool profile_store_t::save_window_state(const QPoint& pos, const QString& last_profile,
                                        const QString& last_vncviewer)
{
    open();
    refresh();
    const bool pos_changed = !_pos.isValid() || _pos.toPoint() != pos;
    const bool profile_changed = !_last_profile.isValid() || _last_profile.toString() != last_profile;
    const bool viewer_changed = !_last_vncviewer.isValid() || _last_vncviewer.toString() != last_vncviewer;
    if (!pos_changed && !profile_changed && !viewer_changed)
        return true;
    return write("Storing the window's state in", {}, {}, [&](QSettings& s) {
        s.beginGroup("MainWindow");
        if (pos_changed)
            s.setValue("pos", pos);
        if (profile_changed)
            s.setValue("last_profile", last_profile);
        if (viewer_changed)
            s.setValue("last_vncviewer", last_vncviewer);
        s.endGroup();
    });
}

bool profile_store_t::write_default_viewers()
{
    open();
    _error.clear();
    refresh();
    bool same = true;
    for (const default_viewer_t& d : default_viewers) {
        const viewer_definition_t wanted{d.exe_path, d.listen, "", "", "", ""};
        same = same && _viewers.contains(d.name) && _viewers.value(d.name) == wanted;
    }
    if (same)
        return true;
    return write("Storing the default VNC viewers in", {}, {}, [&](QSettings& s) {
        s.beginGroup("vncviewers");
        for (const default_viewer_t& d : default_viewers) {
            s.beginGroup(d.name);
            s.setValue("exe_path", d.exe_path);
            s.setValue("listen_command_qualifer", d.listen);
            for (const char* key : {"arguments", "port_number_index", "startup_script", "termination_script"})
                s.setValue(key, QString(""));
            s.endGroup();
        }
        s.endGroup();
    });
}

