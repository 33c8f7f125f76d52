#pragma once
// Where profiles are stored: the per-user settings file with the main window's
// last state, every profile and the VNC viewer definitions, and the profile
// files (".prf") profiles are exported to and imported from.
//
// The store reads the settings file once and keeps an index of it in the
// user's cache folder, so that a start with thousands of profiles reads only
// their names and the one profile it shows. Every write goes to the settings
// file at once and is checked; nothing is written that has not changed.

#include "settings/profile.h"

#include <QHash>
#include <QVector>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

class QSettings;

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
    bool import_profiles(const QString& file, QStringList* names, const clash_question_t& on_clash = {});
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
    struct stamp_t
    {
        bool exists = false;
        qint64 size = 0;
        qint64 modified = 0;
        qint64 changed = 0;
        bool operator==(const stamp_t& o) const
        {
            return exists == o.exists && size == o.size && modified == o.modified && changed == o.changed;
        }
        bool operator!=(const stamp_t& o) const { return !(*this == o); }
    };

    stamp_t current_stamp() const;
    QSettings& settings();
    void read_settings_file();
    void read_from(QSettings& s);
    bool read_index();
    void write_index();
    QString index_path() const;
    bool record(const QString& name, profile_t& out);
    void load_all_records();
    bool write(const QString& what, const std::function<void(QSettings&)>& change);
    void check_damage(const QByteArray& bytes, int keys_read);
    void insert_name(const QString& name);
    void keep_damaged_copy();
    bool rewrite_readable_part();

    QString _file_name;
    bool _opened = false;
    std::unique_ptr<QSettings> _settings;
    stamp_t _stamp;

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
};

// Why writing `path` fails, in the system's words ("Read-only file system",
// "No space left on device", ...), found by trying it.
QString describe_write_failure(const QString& path);
