#pragma once
// Catching what the code under test prints on standard output.

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <cstdio>
#include <unistd.h>

// Sends standard output to a temporary file for as long as it lives.
class stdout_capture_t
{
public:
    stdout_capture_t()
    {
        _file.open();
        fflush(stdout);
        _saved = dup(STDOUT_FILENO);
        dup2(_file.handle(), STDOUT_FILENO);
    }
    ~stdout_capture_t() { restore(); }

    // Everything written so far.
    QString text()
    {
        fflush(stdout);
        QFile reader(_file.fileName());
        reader.open(QIODevice::ReadOnly);
        return QString::fromLocal8Bit(reader.readAll());
    }
    // What the program printed, without the lines QtTest writes for Qt's own warnings.
    QString finish()
    {
        const QStringList lines = text().split('\n');
        restore();
        QStringList kept;
        for (const QString& line : lines)
            if (!line.startsWith("QWARN  : ") && !line.startsWith("QDEBUG : ") && !line.startsWith("QINFO  : ") &&
                !line.startsWith("QSYSTEM: "))
                kept << line;
        return kept.join('\n');
    }

private:
    void restore()
    {
        if (_saved < 0)
            return;
        fflush(stdout);
        dup2(_saved, STDOUT_FILENO);
        close(_saved);
        _saved = -1;
    }
    QTemporaryFile _file;
    int _saved = -1;
};
