/*
 * Holds the program-path globals and the trace switch, and formats each trace message once for
 * both standard output and the log file. debug_print measures the text with one vsnprintf pass and
 * fills a buffer of exactly that size with a second. set_program_paths finds the paths by climbing
 * from the executable's directory to the first directory that holds an "images" subdirectory.
 */
#include "app/debug_log.h"

#include "app/log_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cstdarg>
#include <cstdio>

QString EXECUTABLE_PATH;
QString UI_PATH;
QString IMAGES_PATH;
bool debug_output_enabled = false;

void set_debug_output(bool on)
{
    debug_output_enabled = on;
}

void debug_print(const char* format, ...)
{
    // Nothing is formatted when neither the screen nor the log would take the text.
    if (!debug_output_enabled && !log_file_open())
        return;
    va_list args;
    va_start(args, format);
    va_list size_args;
    // The measuring pass uses up a va_list, so it works on a copy and leaves args for the real
    // write.
    va_copy(size_args, args);
    const int length = vsnprintf(nullptr, 0, format, size_args);
    va_end(size_args);
    QByteArray text(qMax(length, 0), '\0');
    if (length > 0)
        vsnprintf(text.data(), size_t(length) + 1, format, args);
    va_end(args);

    if (debug_output_enabled)
        fwrite(text.constData(), 1, size_t(text.size()), stdout);
    log_text(text);
}

void set_program_paths(const char* program)
{
    debug_print("Setting paths for program: %s \n", program);

    const QFileInfo program_info(QFile::decodeName(program));
    QDir dir = program_info.dir();
    EXECUTABLE_PATH = dir.absolutePath();

    QStringList subdirs = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    bool failed = false;
    // Example: started as /opt/rdc/bin/client with images in /opt/rdc, the loop climbs once and
    // UI_PATH becomes /opt/rdc/ui/. If cdUp fails first, the paths are built from wherever the
    // climb stopped.
    while (!subdirs.contains(QStringLiteral("images"), Qt::CaseSensitive) && !failed) {
        // A relative directory cannot climb above its start, so climb from the absolute one.
        dir.setPath(dir.absolutePath());
        if (dir.cdUp()) {
            subdirs = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
        } else {
            puts("Error finding images directory.");
            failed = true;
        }
    }

    debug_print("dirPath: %s \n", L8(dir.absolutePath()));
    debug_print("filePath: %s \n", L8(program_info.filePath()));
    debug_print("fileName: %s \n", L8(program_info.fileName()));

    UI_PATH = dir.absolutePath() + "/ui/";
    IMAGES_PATH = dir.absolutePath() + "/images/";

    debug_print("EXECUTABLE_PATH: %s \n", L8(EXECUTABLE_PATH));
    debug_print("UI_PATH: %s \n", L8(UI_PATH));
    debug_print("IMAGES_PATH: %s \n", L8(IMAGES_PATH));
}
