/*
 * Puts a directory at the front of this process's PATH.
 */
#include "app/program_search.h"

#include <QDir>

void prefer_programs_beside(const QString& dir)
{
    const QString native_dir = QDir::toNativeSeparators(dir);
    const QString path = qEnvironmentVariable("PATH");
    const QChar separator = QDir::listSeparator();
    // Only the first entry is compared, so repeated calls do not stack the same directory.
    if (path.split(separator).value(0) == native_dir)
        return;
    qputenv("PATH", (path.isEmpty() ? native_dir : native_dir + separator + path).toLocal8Bit());
}
