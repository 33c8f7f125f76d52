#pragma once
// Where profiles are stored: the per-user settings file with the main window's
// last state, every profile and the VNC viewer definitions, and the profile
// files (".prf") profiles are exported to and imported from.
//
// The store reads the settings file once and keeps an index of it in the
// user's cache folder, so that a start with thousands of profiles reads only
// their names and the one profile it shows. Every write goes to the settings
// file at once and is checked; nothing is written that has not changed.
//
// Other programs may write the file at any time: another window, the client
// on another machine that shares the home directory, a script, an editor.
// Every write therefore takes the file's lock (the one QSettings takes, so that
// any program writing the file through QSettings waits for us and we for it),
// reads the file as it is at that moment, makes its change on what it read and
// replaces the file with the result. A profile's save writes only the values
// the caller changed. The index is made from what the store read back, under
// the hash of the file's content, and every record in it carries a checksum.

#include "settings/profile.h"

#include <QHash>
#include <QVector>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

class QFileDevice;
class QIODevice;
class QSettings;
class QTemporaryDir;

struct viewer_definition_t
{
    QString exe_path;
    QString listen_command_qualifer;
    QString arguments;
    QString port_number_index;
    QString startup_script;
    QString termination_script;

    bool operator==(const viewer_definition_t& other) const;
    bool operator!=(const viewer_definition_t& other) const { return !(*this == other); }
};

class profile_store_t
{
public:
    static const char* const ORGANIZATION;
    static const char* const APPLICATION;
    static const char* const DEFAULT_VIEWER;

    // The per-user settings file.
    profile_store_t();
    // Any settings file.
    explicit profile_store_t(const QString& file_name);
    ~profile_store_t();

    QString file_name() const { return _file_name; }

    // Reads the file (or its index). A second call does nothing.
    void open();
    // Reads the file again when anything changed it since the store last read
    // or wrote it. True when what it holds changed.
    bool refresh();
    // Goes up whenever what the store holds changed (an outside change was
    // read, or the store wrote): a caller that shows the profiles compares it
    // with the value it last showed.
    quint64 generation() const { return _generation; }

    // Set by open() when the file was damaged: what was wrong with it, and the
    // copy of it that was kept before anything could be written back.
    QString damage_report() const { return _damage_report; }

    QStringList profile_names() const { return _names; }
    bool contains(const QString& name) const;

    // Reads a profile. A profile of the older layout is moved to the current one
    // and stored at once. False when the profile cannot be used; error() says why.
    bool profile(const QString& name, profile_t& out);
    // Stores a profile under `name` (new or replaced), writing only when it differs.
    bool save_profile(const QString& name, const profile_t& profile);
    // Stores what the caller changed in a profile it read as `before`: the
    // values in which `after` differs from `before` go over what the file holds
    // for the profile now, and every other value stays as the file has it. A
    // profile that is no longer in the file is stored whole, as `after`.
    bool save_profile_changes(const QString& name, const profile_t& before, const profile_t& after);
    bool remove_profiles(const QStringList& names);

    // What becomes of a profile of a ".prf" file whose name the store holds
    // already: it replaces the stored one, or both are kept, the imported one
    // under another name.
    enum class clash_t { replace, keep_both };
    // Asked with the profile's name and the name it would be kept under.
    using clash_question_t = std::function<clash_t(const QString& name, const QString& other_name)>;

    // Copies the profiles of a ".prf" file into the store; `names` are the
    // names they are stored under, in the file's order. Without a question a
    // profile of the same name is replaced. A file with a profile that cannot
    // be used (a damaged hop count, a field a launch would refuse) is refused
    // as a whole, and error() says why for each such profile.
    //
    // A file that cannot be read, is damaged or holds no profile imports
    // nothing: error() says why. A profile the store holds already exactly as
    // the file has it is neither asked about nor written again;
    // unchanged_imports() names such profiles of the last import.
    bool import_profiles(const QString& file, QStringList* names, const clash_question_t& on_clash = {});
    QStringList unchanged_imports() const { return _unchanged_imports; }
    // Writes the named profiles into a ".prf" file, over what it holds already.
    bool export_profiles(const QString& file, const QStringList& names);

    // The main window's state: position, last profile, last viewer.
    QPoint window_pos() const;
    QString last_profile() const;
    QString last_vncviewer() const;
    bool save_window_state(const QPoint& pos, const QString& last_profile, const QString& last_vncviewer);

    QStringList viewer_names() const { return _viewer_names; }
    viewer_definition_t viewer(const QString& name) const { return _viewers.value(name); }
    // The two viewers every installation knows; written only when they differ.
    bool write_default_viewers();

    // Why the last operation failed: what, where, and the system's reason.
    QString error() const { return _error; }

private:
    // What identifies one state of the file without reading it: the file it
    // is (device and inode), its size and its times to the nanosecond.
    struct stamp_t
    {
        bool exists = false;
        qint64 device = 0;
        qint64 inode = 0;
        qint64 size = 0;
        qint64 modified = 0;
        qint64 changed = 0;
        bool operator==(const stamp_t& o) const
        {
            return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
                   modified == o.modified && changed == o.changed;
        }
        bool operator!=(const stamp_t& o) const { return !(*this == o); }
    };
    // The file as it was read at one moment.
    struct snapshot_t
    {
        stamp_t stamp;
        QByteArray bytes;
        QByteArray hash;
    };

    static stamp_t stamp_of(const QString& path);
    static stamp_t stamp_of_open(const QFileDevice& file);
    bool read_snapshot(snapshot_t& out, QString* why) const;
    bool adopt(const snapshot_t& snapshot);
    bool adopt_in_pieces(const snapshot_t& snapshot);
    int check_text(const QByteArray& bytes, QString* what) const;
    QString describe_damage(const QByteArray& bytes, int keys_read) const;
    bool make_work_dir(QString* why);
    bool make_working_copy(const QByteArray& bytes, QString* why);
    bool clean_working_copy(const QByteArray& damaged);
    void read_from(QSettings& s);
    void read_window_and_viewers(QSettings& s);
    void read_back(const QStringList& stored, const QStringList& removed);
    bool read_index(const snapshot_t* snapshot);
    void write_index();
    bool store_index(const QStringList& names, const QVector<qint64>& offsets, QIODevice& records,
                     qint64* records_start);
    QString index_path() const;
    bool record(const QString& name, profile_t& out);
    void load_all_records();
    void reload_from_file();
    bool write(const QString& what, const QStringList& stored, const QStringList& removed,
               const std::function<void(QSettings&)>& change);
    bool replace_file(const QByteArray& bytes, stamp_t* written);
    bool valid_name(const QString& name);
    void check_damage(const QByteArray& bytes, int keys_read);
    void report_damage(const QByteArray& bytes, const QString& what);
    void insert_name(const QString& name);
    void keep_damaged_copy(const QByteArray& bytes);

    QString _file_name;
    bool _opened = false;
    // What the store holds came from the file with this content (its hash),
    // last seen with this stamp.
    QByteArray _hash;
    stamp_t _stamp;
    quint64 _generation = 0;
    // The settings as last read or written, on a private copy of the file: the
    // file itself is only ever read whole, and replaced whole.
    std::unique_ptr<QTemporaryDir> _work_dir;
    std::unique_ptr<QSettings> _settings;
    // The copy as the store last made or wrote it.
    stamp_t _work_stamp;

    QStringList _names;
    // Profiles read so far; the others are in the index at these offsets.
    QHash<QString, profile_t> _records;
    // Where each profile's record is in the index: names in the order QSettings
    // lists them (sorted), looked up by binary search; -1 once a record is gone.
    struct index_offsets_t
    {
        QStringList names;
        QVector<qint64> offsets;

        void assign(const QStringList& names, const QVector<qint64>& offsets);
        qint64 find(const QString& name) const;
        bool contains(const QString& name) const { return find(name) >= 0; }
        void remove(const QString& name);
        void clear();
        bool isEmpty() const { return names.isEmpty(); }
    };
    index_offsets_t _index_offsets;
    // The hash the index's records were made under: the store's own until it
    // writes, and still right for every profile the write left alone.
    QByteArray _index_hash;
    // The index is that of what the store holds (made as the file was read).
    bool _index_current = false;
    // Profiles that cannot be used, and why (a damaged hop count).
    QHash<QString, QString> _refused;

    QVariant _pos;
    QVariant _last_profile;
    QVariant _last_vncviewer;
    QStringList _viewer_names;
    QHash<QString, viewer_definition_t> _viewers;

    QString _damage_report;
    QString _damage_copy;
    QString _damage_copy_failure;
    // Set when a damaged file could not be copied: it is then never written over.
    QString _write_refusal;
    QString _error;
    QStringList _unchanged_imports;
};

// Why writing `path` fails, in the system's words ("Read-only file system",
// "No space left on device", ...), found by trying it.
QString describe_write_failure(const QString& path);
