#pragma once
// A controller on the shipped forms, with its settings file, program directory
// and batch definitions in fresh temporary directories.

#include "app/debug_log.h"
#include "client/message_boxes.h"
#include "client/remote_client.h"
#include "app/program_search.h"
#include "recording_programs.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>

class client_fixture_t
{
public:
    client_fixture_t()
    {
        // The client's settings file and the index of it, here only.
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        qputenv("XDG_CACHE_HOME", config.filePath("cache").toLocal8Bit());
        install_message_boxes();
        UI_PATH = QStringLiteral(RDC_SOURCE_DIR "/ui/");
        EXECUTABLE_PATH = programs.path();
        QFile::copy(QStringLiteral(RDC_SOURCE_DIR "/mrd_batch_defs.ini"), programs.filePath("mrd_batch_defs.ini"));
        prefer_programs_beside(programs.path());
    }

    QString settings_path() const { return config.filePath("meridane.com/RemoteClient.ini"); }

    // A settings object on the client's file, for preparing and checking it.
    std::unique_ptr<QSettings> settings() const
    {
        return std::make_unique<QSettings>(settings_path(), QSettings::IniFormat);
    }

    remote_client_t* make_client()
    {
        client.reset(new remote_client_t);
        return client.get();
    }

    // Stand-ins for the interpreter and the viewer that note their arguments
    // (see recording_programs.h).
    bool install_recording_programs() { return write_recording_programs(programs.path()); }

    bool write_program(const QString& name, const QString& body)
    {
        return test_files::write_file(programs.filePath(name), body.toUtf8(), true);
    }

    QTemporaryDir config;
    QTemporaryDir programs;
    std::unique_ptr<remote_client_t> client;
};
