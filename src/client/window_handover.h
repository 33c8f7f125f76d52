#pragma once
// One window per user and settings file: a second start of the window hands
// what it was given (the ".prf" files to import; nothing, to bring the window
// to the front) to the window that runs already, and ends. Two windows would
// each show a list the other one changes.
//
// The running window listens on a local socket that only the user can reach,
// named after the settings file, in the user's runtime directory (or a folder
// of the user's own in the temporary folder). A lock file beside it makes the
// look for a running window and the start of listening one step, so that of
// two starts at the same moment one window results.

#include <QLocalServer>
#include <QObject>
#include <QStringList>

#include <functional>

class window_handover_t : public QObject
{
    Q_OBJECT

public:
    explicit window_handover_t(const QString& settings_file);
    ~window_handover_t() override;

    // Hands `files` to the running window. True when one took them: this start
    // is then to end. Otherwise this start listens from now on.
    bool hand_over(const QStringList& files);
    // What later starts hand over goes to `take`, those that came meanwhile first.
    void take_with(std::function<void(const QStringList& files)> take);

    QString socket_path() const { return _socket_path; }

private:
    void take_connections();

    QString _socket_path;
    QLocalServer _server;
    std::function<void(const QStringList&)> _take;
};
