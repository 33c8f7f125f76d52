/*
 * Runs the help viewer as a child process and talks to a running one over a local socket, keeping
 * this client to a single viewer. openAssistant and open_page start the process when none runs;
 * otherwise they send a raise or page request to the server named after the profile path.
 * closeAssistant asks the viewer to quit and kills it after a bounded wait. The process's merged
 * output is split into lines as it arrives and the last non-empty one is kept, so that a failed
 * start, crash or non-zero exit can be reported through error() with the viewer's own words;
 * _closing marks an end the client asked for, which is not reported.
 */
#include "client/help_client.h"

#include "help_viewer/help_instance.h"

#include <QDir>
#include <QLocalSocket>

// Bounded waits: the viewer is local, a few seconds are plenty.
static const int REQUEST_WAIT_MS = 3000;
static const int CLOSE_WAIT_MS = 5000;

help_client_t::help_client_t(const QString& path, QObject* parent) : QObject(parent), _path(path)
{
    _process = new QProcess(this);
    _process->setProcessChannelMode(QProcess::MergedChannels);
    connect(_process, &QProcess::errorOccurred, this, &help_client_t::handle_error);
    connect(_process, &QProcess::finished, this, &help_client_t::handle_finished);
    connect(_process, &QProcess::readyReadStandardOutput, this, &help_client_t::handle_output);
}

// Disconnecting first keeps handle_error and handle_finished from emitting error while the viewer
// is killed during destruction.
help_client_t::~help_client_t()
{
    // A viewer still open goes with us, quietly.
    _process->disconnect(this);
    if (_process->state() != QProcess::NotRunning) {
        _process->kill();
        _process->waitForFinished(CLOSE_WAIT_MS);
    }
}

void help_client_t::setArguments(const QStringList& arguments)
{
    _arguments = arguments;
}

QString help_client_t::program() const
{
    return QDir(_path).filePath(help_viewer_program_name());
}

bool help_client_t::isOpen() const
{
    return _process->state() != QProcess::NotRunning;
}

// The value after "-profile" in the arguments: {"-profile", "x.adp"} gives "x.adp". It is empty
// when "-profile" is absent or last.
QString help_client_t::profile_path() const
{
    const qsizetype at = _arguments.indexOf(QStringLiteral("-profile"));
    return at >= 0 ? _arguments.value(at + 1) : QString();
}

// Blocks for up to REQUEST_WAIT_MS to connect and as long again to write. Returns false when no
// server answers, for example before the viewer has opened its socket.
bool help_client_t::send_request(const QByteArray& request)
{
    QLocalSocket socket;
    socket.connectToServer(help_viewer_server_name(profile_path()));
    if (!socket.waitForConnected(REQUEST_WAIT_MS))
        return false;
    socket.write(request);
    const bool sent = socket.waitForBytesWritten(REQUEST_WAIT_MS);
    socket.disconnectFromServer();
    return sent;
}

void help_client_t::openAssistant()
{
    if (_process->state() == QProcess::Running) {
        // Our viewer is open: bring its window to the front. One that is still
        // starting up has no window to raise yet and shows itself anyway.
        send_request(help_viewer_raise_request());
        return;
    }
    // A viewer still starting is left alone, since starting another would open a second window.
    if (_process->state() == QProcess::Starting)
        return;
    start(QStringList());
}

void help_client_t::open_page(const QString& page)
{
    // A viewer still starting up takes no requests yet: it is left to show
    // what it was started for.
    if (_process->state() == QProcess::Starting)
        return;
    // A running viewer that cannot be reached is not restarted: start runs only when no process is
    // running at all.
    if (_process->state() == QProcess::Running && send_request(help_viewer_page_request(page)))
        return;
    if (_process->state() == QProcess::NotRunning)
        start(QStringList{QStringLiteral("-page"), page});
}

void help_client_t::start(const QStringList& more_arguments)
{
    // Clears what a previous run left, so its output or a close it asked for does not colour the
    // reports about this run.
    _closing = false;
    _last_output_line.clear();
    _partial_line.clear();
    _process->setWorkingDirectory(_path);
    _process->start(program(), _arguments + more_arguments);
}

void help_client_t::closeAssistant()
{
    if (_process->state() == QProcess::NotRunning)
        return;
    _closing = true;
    // The viewer ends gently only if it is running, accepts the quit request and exits within
    // CLOSE_WAIT_MS. Otherwise, including while it is still starting, it is killed.
    if (_process->state() == QProcess::Running && send_request(help_viewer_quit_request()) &&
        _process->waitForFinished(CLOSE_WAIT_MS))
        return;
    _process->kill();
    _process->waitForFinished(CLOSE_WAIT_MS);
}

void help_client_t::handle_output()
{
    // Output can arrive split anywhere, so the piece after the last newline waits in _partial_line
    // for the next read. "a\nb\n\nc" splits into "a", "b", "", "c": "c" is kept, and the search
    // backwards from the empty line finds "b".
    _partial_line += _process->readAllStandardOutput();
    const QList<QByteArray> lines = _partial_line.split('\n');
    _partial_line = lines.last();
    for (qsizetype i = lines.size() - 2; i >= 0; --i) {
        const QString line = QString::fromLocal8Bit(lines[i]).trimmed();
        if (!line.isEmpty()) {
            _last_output_line = line;
            break;
        }
    }
}

void help_client_t::handle_error(QProcess::ProcessError process_error)
{
    // Crashes and the exit code are reported once the viewer has finished.
    if (process_error != QProcess::FailedToStart || _closing)
        return;
    emit error(QStringLiteral("The help viewer %1 could not be started: %2")
                   .arg(QDir::toNativeSeparators(program()), _process->errorString()));
}

void help_client_t::handle_finished(int exit_code, QProcess::ExitStatus exit_status)
{
    // Reads what is left, then takes an unterminated tail with text as the last line, since the
    // viewer may end without a newline.
    handle_output();
    if (!QString::fromLocal8Bit(_partial_line).trimmed().isEmpty())
        _last_output_line = QString::fromLocal8Bit(_partial_line).trimmed();
    _partial_line.clear();
    if (_closing) {
        _closing = false;
        return;
    }
    if (exit_status == QProcess::NormalExit && exit_code == 0)
        return;

    // Without any output the message ends after the program's path; otherwise the viewer's last
    // line follows a colon.
    QString message = exit_status == QProcess::CrashExit
                          ? QStringLiteral("The help viewer %1 crashed").arg(QDir::toNativeSeparators(program()))
                          : QStringLiteral("The help viewer %1 ended with exit code %2")
                                .arg(QDir::toNativeSeparators(program()))
                                .arg(exit_code);
    if (!_last_output_line.isEmpty())
        message += QStringLiteral(": ") + _last_output_line;
    emit error(message);
}
