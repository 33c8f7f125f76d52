/*
 * Reads and replaces the INI file of batch queue system definitions. load resets the object and
 * gathers a shown name and a set of labels from each child group of "batch-defs". It keeps three
 * lists aligned by index, so labels can map a group name back to its entry. install checks a
 * candidate file, moves the current one to the first free numbered backup and copies the candidate
 * into place, restoring the backup when the copy fails.
 */
#include "settings/batch_definitions.h"

#include "app/debug_log.h"

#include <QDir>
#include <QFile>
#include <QSettings>

QString batch_definitions_t::installed_path()
{
    return EXECUTABLE_PATH + QDir::separator() + "mrd_batch_defs.ini";
}

bool batch_definitions_t::load(const QString& path)
{
    // The name and lists are cleared before the status check, so a failed load leaves no
    // definitions rather than the previous ones.
    _file_name = path;
    _groups.clear();
    _names.clear();
    _labels.clear();
    QSettings s(path, QSettings::IniFormat);
    if (s.status() != QSettings::NoError)
        return false;
    s.beginGroup("batch-defs");
    // _groups, _names and _labels each gain one entry per group, in the same order; a key missing
    // from a group reads as an empty text.
    _groups = s.childGroups();
    for (const QString& group : std::as_const(_groups)) {
        s.beginGroup(group);
        _names << s.value("name").toString();
        _labels << batch_labels_t{s.value("submit_cmd_label", QString()).toString(),
                                  s.value("submit_default_cmd", QString()).toString(),
                                  s.value("hx_script_label", QString()).toString(),
                                  s.value("hx_default_script", QString()).toString(),
                                  s.value("batch_options_label", QString()).toString()};
        s.endGroup();
    }
    s.endGroup();
    return true;
}

batch_labels_t batch_definitions_t::labels(const QString& system) const
{
    const int i = int(_groups.indexOf(system));
    return i < 0 ? batch_labels_t() : _labels[i];
}

QString batch_definitions_t::install(const QString& file, const QString& target)
{
    {
        // The candidate's QSettings lives only in this scope, so it is gone before any file is
        // moved.
        QSettings chosen(file, QSettings::IniFormat);
        if (chosen.status() != QSettings::NoError)
            return "Error loading file:\n" + file;
        chosen.beginGroup("batch-defs");
        const bool has_definitions = !chosen.childGroups().isEmpty();
        chosen.endGroup();
        if (!has_definitions)
            return "Error loading file:\n" + file + "\n File does not contain batch queueing system definitions.";
    }

    // The target is made writable so it can be renamed, and it is made read-only again once the
    // new copy is in place.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser |
                                      QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther);
    QString backup;
    // Takes the first name from ".BAK0" to ".BAK9" that does not exist. When all ten exist, the
    // loop ends at n 10 with backup still empty, and the install fails before the target is
    // touched.
    for (int n = 0; n <= 10; ++n) {
        const QString candidate = target + ".BAK" + QString::number(n);
        if (!QFile::exists(candidate)) {
            if (n <= 9)
                backup = candidate;
            break;
        }
        if (n > 9)
            break;
        debug_print("%s::%s - Backup file exists: %s\n", "remote_client_t", "handle_import_batch_clicked",
                    L8(candidate));
    }
    if (backup.isEmpty() || !QFile::rename(target, backup))
        return "Unable to back up :\n" + target + "\n If .BAK file exists, try removing it.";

    if (!QFile::copy(file, target)) {
        // Never leave the program without definitions: the old file comes back.
        QFile::rename(backup, target);
        return "Unable to copy imported file:\n" + file + "\n to file:\n" + target;
    }
    QFile::setPermissions(target, QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther);
    return QString();
}
