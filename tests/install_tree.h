#pragma once
// The client installed as a user has it, in a fresh temporary directory:
// bin/ with the client (a link to the one built), its batch definitions and the
// stand-ins a test writes there, ui/ and images/ beside bin/, and the user's
// settings, cache and log in config/, cache/ and state/.

#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

class install_tree_t : public QTemporaryDir
{
public:
    // What went wrong; empty once the tree is ready.
    QString set_up()
    {
        QDir root(path());
        if (!isValid() || !root.mkpath("bin") || !root.mkpath("config/meridane.com"))
            return QStringLiteral("cannot make the directories in ") + path();
        if (!QFile::link(RDC_BIN_DIR "/remote_display_client", filePath("bin/remote_display_client")) ||
            !QFile::link(RDC_SOURCE_DIR "/ui", filePath("ui")) ||
            !QFile::link(RDC_SOURCE_DIR "/images", filePath("images")) ||
            !QFile::copy(RDC_SOURCE_DIR "/mrd_batch_defs.ini", filePath("bin/mrd_batch_defs.ini")))
            return QStringLiteral("cannot install the client in ") + path();
        return QString();
    }

    QString client() const { return filePath("bin/remote_display_client"); }
    QString settings_path() const { return filePath("config/meridane.com/RemoteClient.ini"); }

    // A program beside the client (a stand-in for one it runs).
    bool write_program(const QString& name, const QByteArray& script) const
    {
        return test_files::write_file(filePath("bin/" + name), script, true);
    }

    // The environment the client runs in: its settings, cache and log in this
    // tree, its windows off screen.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", filePath("config"));
        environment.insert("XDG_CACHE_HOME", filePath("cache"));
        environment.insert("XDG_STATE_HOME", filePath("state"));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        return environment;
    }
};
