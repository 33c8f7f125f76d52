#include "settings/profile_store.h"

#include "app/debug_log.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>
#include <algorithm>
#include <numeric>

const char* const profile_store_t::ORGANIZATION = "meridane.com";
const char* const profile_store_t::APPLICATION = "RemoteClient";
const char* const profile_store_t::DEFAULT_VIEWER = "VAVirizoDovozedAdudav";

namespace {

// The index of a settings file, in the cache folder.
const quint32 INDEX_MAGIC = 0x52444349; // "RDCI"
const qint32 INDEX_VERSION = 1;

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

profile_store_t::stamp_t profile_store_t::current_stamp() const
{
    stamp_t stamp;
    const QFileInfo info(_file_name);
    if (!info.exists())
        return stamp;
    stamp.exists = true;
    stamp.size = info.size();
    stamp.modified = info.lastModified().toMSecsSinceEpoch();
    stamp.changed = info.metadataChangeTime().toMSecsSinceEpoch();
    return stamp;
}

QSettings& profile_store_t::settings()
{
    if (!_settings) {
        _settings = std::make_unique<QSettings>(_file_name, QSettings::IniFormat);
        _settings->setFallbacksEnabled(false);
    }
    return *_settings;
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
    _stamp = current_stamp();
    if (!_stamp.exists)
        return;
    if (read_index())
        return;
    read_settings_file();
}

// Everything from the settings file itself, checked, and a new index of it.
void profile_store_t::read_settings_file()
{
    QFile file(_file_name);
    if (!file.open(QIODevice::ReadOnly)) {
        // Written back, a file that could not be read would lose everything in it.
        _write_refusal = "the file cannot be read (" + file.errorString() + ")";
        _damage_report = "The settings file\n" + _file_name + "\ncannot be read: " + file.errorString() +
                         ".\nThe client will not write to it until it can be read.";
        return;
    }
    const QByteArray bytes = file.readAll();
    _settings.reset();
    QSettings& s = settings();
    read_from(s);
    check_damage(bytes, int(s.allKeys().size()));
    write_index();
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

// A file QSettings reads without complaint may still have lost settings on the
// way: a quote that is never closed swallows every line after it, and bytes
// that are no text turn into keys of their own.
void profile_store_t::check_damage(const QByteArray& bytes, int keys_read)
{
    QString what;
    if (bytes.contains('\0')) {
        what = "it holds a NUL byte";
    } else {
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(bytes);
        if (decoder.hasError()) {
            what = "it holds bytes that are not text";
        } else {
            int key_lines = 0;
            for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
                line = line.trimmed();
                if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')) ||
                    line.startsWith(QLatin1Char('[')))
                    continue;
                if (line.contains(QLatin1Char('=')))
                    ++key_lines;
            }
            if (key_lines > keys_read)
                what = QString("only %1 of its %2 settings could be read").arg(keys_read).arg(key_lines);
        }
    }
    if (what.isEmpty())
        return;

    keep_damaged_copy();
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
// the damaged one is kept.
bool profile_store_t::rewrite_readable_part()
{
    if (_damage_copy.isEmpty() && _write_refusal.isEmpty())
        keep_damaged_copy();
    if (!_write_refusal.isEmpty())
        return false;
    QSettings& damaged = settings();
    const QString temporary = _file_name + ".readable";
    QFile::remove(temporary);
    bool ok;
    {
        QSettings readable(temporary, QSettings::IniFormat);
        const QStringList keys = damaged.allKeys();
        for (const QString& key : keys)
            readable.setValue(key, damaged.value(key));
        readable.sync();
        ok = readable.status() == QSettings::NoError;
    }
    QFile part(temporary);
    QSaveFile file(_file_name);
    ok = ok && part.open(QIODevice::ReadOnly) && file.open(QIODevice::WriteOnly) && file.write(part.readAll()) >= 0 &&
         file.commit();
    part.remove();
    if (!ok) {
        _write_refusal = describe_write_failure(_file_name);
        return false;
    }
    _settings.reset();
    return true;
}

void profile_store_t::keep_damaged_copy()
{
    const QString stamp = QDateTime::currentDateTime().toString("yyyyMMdd-hhmmss");
    QString copy = _file_name + ".damaged-" + stamp;
    for (int n = 2; QFile::exists(copy); ++n)
        copy = _file_name + ".damaged-" + stamp + '-' + QString::number(n);
    if (QFile::copy(_file_name, copy)) {
        _damage_copy = copy;
    } else {
        _damage_copy_failure = describe_write_failure(copy);
        _write_refusal = "the file is damaged and no copy of it could be kept";
    }
}

bool profile_store_t::read_index()
{
    QFile file(index_path());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QDataStream in(&file);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    qint32 version = 0;
    QString path;
    stamp_t stamp;
    in >> magic >> version;
    if (magic != INDEX_MAGIC || version != INDEX_VERSION)
        return false;
    in >> path >> stamp.exists >> stamp.size >> stamp.modified >> stamp.changed;
    if (in.status() != QDataStream::Ok || path != QFileInfo(_file_name).absoluteFilePath() || stamp != _stamp)
        return false;

    QStringList names;
    QVector<qint64> offsets;
    QHash<QString, QString> refused;
    QStringList viewer_names;
    QVector<viewer_definition_t> viewers;
    qint64 records_start = 0;
    in >> _pos >> _last_profile >> _last_vncviewer >> viewer_names;
    for (int i = 0; i < viewer_names.size() && in.status() == QDataStream::Ok; ++i) {
        viewer_definition_t viewer;
        for (int k = 0; k < 6; ++k)
            in >> *viewer_field(viewer, k);
        viewers << viewer;
    }
    in >> names >> offsets >> refused >> records_start;
    if (in.status() != QDataStream::Ok || offsets.size() != names.size())
        return false;

    _names = names;
    _refused = refused;
    _records.clear();
    QVector<qint64> absolute = offsets;
    for (qint64& offset : absolute)
        offset += records_start;
    _index_offsets.assign(names, absolute);
    _viewer_names = viewer_names;
    _viewers.clear();
    for (int i = 0; i < viewer_names.size(); ++i)
        _viewers.insert(viewer_names[i], viewers[i]);
    return true;
}

void profile_store_t::write_index()
{
    load_all_records();
    QByteArray records;
    QVector<qint64> offsets;
    {
        QDataStream out(&records, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        for (const QString& name : std::as_const(_names)) {
            offsets << out.device()->pos();
            out << _records.value(name);
        }
    }
    QByteArray header;
    {
        QDataStream out(&header, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << INDEX_MAGIC << INDEX_VERSION << QFileInfo(_file_name).absoluteFilePath() << _stamp.exists
            << _stamp.size << _stamp.modified << _stamp.changed;
        out << _pos << _last_profile << _last_vncviewer << _viewer_names;
        for (const QString& name : std::as_const(_viewer_names)) {
            viewer_definition_t viewer = _viewers.value(name);
            for (int k = 0; k < 6; ++k)
                out << *viewer_field(viewer, k);
        }
        out << _names << offsets << _refused;
        out << qint64(header.size() + 8);
    }
    // The index only saves time: where it cannot be written, the next start reads the file.
    const QString path = index_path();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(header);
    file.write(records);
    if (!file.commit())
        QFile::remove(path);
}

bool profile_store_t::record(const QString& name, profile_t& out)
{
    auto found = _records.constFind(name);
    if (found != _records.constEnd()) {
        out = *found;
        return true;
    }
    const qint64 offset = _index_offsets.find(name);
    if (offset < 0)
        return false;
    QFile file(index_path());
    bool ok = file.open(QIODevice::ReadOnly) && file.seek(offset);
    if (ok) {
        QDataStream in(&file);
        in.setVersion(QDataStream::Qt_6_0);
        in >> out;
        ok = in.status() == QDataStream::Ok;
    }
    if (!ok) {
        // The index went away under us: the settings file has it all.
        read_settings_file();
        return record(name, out);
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
        ok = file.seek(_index_offsets.offsets[i]);
        in >> record;
        ok = ok && in.status() == QDataStream::Ok;
        _records.insert(name, record);
    }
    _index_offsets.clear();
    if (!ok)
        read_settings_file();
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

bool profile_store_t::write(const QString& what, const std::function<void(QSettings&)>& change)
{
    _error.clear();
    if (!_write_refusal.isEmpty()) {
        _error = what + "\n" + _file_name + "\nfailed: " + _write_refusal + ".";
        return false;
    }
    open();
    // Somebody else wrote the file since it was read: it is read again once written.
    const bool in_step = current_stamp() == _stamp;
    if (settings().status() == QSettings::FormatError && !rewrite_readable_part()) {
        _error = what + "\n" + _file_name + "\nfailed: " + _write_refusal + ".";
        return false;
    }
    QSettings& s = settings();
    change(s);
    s.sync();
    if (s.status() != QSettings::NoError) {
        _error = what + "\n" + _file_name + "\nfailed: " + describe_write_failure(_file_name) + ".";
        // What could not be written is forgotten; the records still hold the old values.
        _settings.reset();
        return false;
    }
    _stamp = current_stamp();
    if (!in_step)
        read_from(s);
    return true;
}

bool profile_store_t::profile(const QString& name, profile_t& out)
{
    open();
    _error.clear();
    // Written by somebody else since it was read: what it holds now counts.
    if (current_stamp() != _stamp) {
        _stamp = current_stamp();
        _names.clear();
        _records.clear();
        _index_offsets.clear();
        if (_stamp.exists)
            read_settings_file();
    }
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
    const bool written = write("Storing the profile \"" + name + "\" in", [&](QSettings& s) {
        s.beginGroup("profiles");
        s.beginGroup(name);
        s.setValue("remote_auth_value", moved.remote_auth_value);
        s.remove("remote_username");
        s.endGroup();
        s.endGroup();
    });
    if (written) {
        _records.insert(name, moved);
        write_index();
    }
    out = moved;
    return true;
}

bool profile_store_t::save_profile(const QString& name, const profile_t& profile)
{
    open();
    _error.clear();
    // QSettings reads both as the border between a group and what is in it.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) {
        _error = "The profile name \"" + name + "\" cannot be used: a profile name cannot hold \"/\" or \"\\\".";
        return false;
    }
    profile_t stored;
    if (contains(name) && !_refused.contains(name) && record(name, stored) && stored == profile)
        return true;
    const bool written = write("Storing the profile \"" + name + "\" in", [&](QSettings& s) {
        write_profile(s, name, profile, profile_write_t::save);
    });
    if (!written)
        return false;
    profile_t saved = profile;
    saved.remote_username.clear();
    _records.insert(name, saved);
    _refused.remove(name);
    insert_name(name);
    write_index();
    return true;
}

bool profile_store_t::remove_profiles(const QStringList& names)
{
    open();
    const bool written = write("Deleting profiles from", [&](QSettings& s) {
        s.beginGroup("profiles");
        for (const QString& name : names) {
            s.beginGroup(name);
            s.remove("");
            s.endGroup();
        }
        s.endGroup();
    });
    if (!written)
        return false;
    for (const QString& name : names) {
        _names.removeAll(name);
        _records.remove(name);
        _index_offsets.remove(name);
        _refused.remove(name);
    }
    write_index();
    return true;
}

bool profile_store_t::import_profiles(const QString& file, QStringList* imported, const clash_question_t& on_clash)
{
    open();
    _error.clear();
    QSettings source(file, QSettings::IniFormat);
    if (source.status() != QSettings::NoError) {
        _error = "Error loading file:\n" + file;
        return false;
    }
    source.beginGroup("profiles");
    const QStringList names = source.childGroups();
    source.endGroup();
    if (imported)
        imported->clear();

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

    // The name each profile of the file is stored under.
    QStringList targets;
    for (const QString& name : names) {
        QString target = name;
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
    }
    if (imported)
        *imported = targets;
    if (names.isEmpty())
        return true;
    const bool written = write("Importing profiles into", [&](QSettings& s) {
        for (int i = 0; i < names.size(); ++i) {
            debug_print("remote_client_t::copy_profile_settings profile_name:%s  \n", L8(targets[i]));
            write_profile(s, targets[i], records.value(names[i]), profile_write_t::copy);
        }
    });
    if (!written)
        return false;
    // What the file now holds under these names: the copied keys, with the hops
    // of the copy.
    for (const QString& name : targets) {
        _index_offsets.remove(name);
        _records.remove(name);
        profile_t record;
        QString why;
        _refused.remove(name);
        if (!read_profile(settings(), name, record, &why))
            _refused.insert(name, why);
        _records.insert(name, record);
        insert_name(name);
    }
    write_index();
    return true;
}

bool profile_store_t::export_profiles(const QString& file, const QStringList& names)
{
    open();
    _error.clear();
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
    const bool pos_changed = !_pos.isValid() || _pos.toPoint() != pos;
    const bool profile_changed = !_last_profile.isValid() || _last_profile.toString() != last_profile;
    const bool viewer_changed = !_last_vncviewer.isValid() || _last_vncviewer.toString() != last_vncviewer;
    if (!pos_changed && !profile_changed && !viewer_changed)
        return true;
    const bool written = write("Storing the window's state in", [&](QSettings& s) {
        s.beginGroup("MainWindow");
        if (pos_changed)
            s.setValue("pos", pos);
        if (profile_changed)
            s.setValue("last_profile", last_profile);
        if (viewer_changed)
            s.setValue("last_vncviewer", last_vncviewer);
        s.endGroup();
    });
    if (!written)
        return false;
    _pos = pos;
    _last_profile = last_profile;
    _last_vncviewer = last_vncviewer;
    write_index();
    return true;
}

bool profile_store_t::write_default_viewers()
{
    open();
    _error.clear();
    bool same = true;
    for (const default_viewer_t& d : default_viewers) {
        const viewer_definition_t wanted{d.exe_path, d.listen, "", "", "", ""};
        same = same && _viewers.contains(d.name) && _viewers.value(d.name) == wanted;
    }
    if (same)
        return true;
    const bool written = write("Storing the default VNC viewers in", [&](QSettings& s) {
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
    if (!written)
        return false;
    for (const default_viewer_t& d : default_viewers) {
        _viewers.insert(d.name, viewer_definition_t{d.exe_path, d.listen, "", "", "", ""});
        if (!_viewer_names.contains(d.name)) {
            _viewer_names << d.name;
            std::sort(_viewer_names.begin(), _viewer_names.end(), group_order);
        }
    }
    write_index();
    return true;
}
