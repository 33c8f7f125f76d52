#pragma once
// The batch queue systems a product can be submitted through, described in a
// definitions file beside the program.

#include <QString>
#include <QStringList>
#include <QVector>

struct batch_labels_t
{
    QString submit_cmd_label;
    QString submit_default_cmd;
    QString script_label;
    QString default_script;
    QString options_label;
};

class batch_definitions_t
{
public:
    // The installed file: "mrd_batch_defs.ini" in the program's directory.
    static QString installed_path();

    // Reads a definitions file; false when it cannot be read.
    bool load(const QString& path);
    QString file_name() const { return _file_name; }

    // The systems (the groups of "batch-defs") and the names they are shown by.
    QStringList groups() const { return _groups; }
    QStringList names() const { return _names; }
    // The labels and defaults of a system, looked up by group name; a system
    // that is not defined gives empty texts.
    batch_labels_t labels(const QString& system) const;

    // Installs another definitions file over the installed one, keeping the old
    // one as ".BAK0" to ".BAK9". Returns the text of what went wrong, or "".
    static QString install(const QString& file, const QString& target);

private:
    QString _file_name;
    QStringList _groups;
    QStringList _names;
    QVector<batch_labels_t> _labels;
};
