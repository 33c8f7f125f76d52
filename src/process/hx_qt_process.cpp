/*
 * Runs one child program at a time through a QProcess. execute() starts it with stdout and stderr
 * merged, and the slots log each state change. Each piece of output goes straight to this
 * process's stdout, to the log file and to output_received. finished() records the exit code and
 * crash state before it emits process_finished. A bounded tail of output and error texts stays in
 * _message_buffer, kept as raw bytes and decoded only when message_buffer() or last_lines() asks
 * for it.
 */
#include "process/hx_qt_process.h"

#include "app/debug_log.h"
#include "app/log_file.h"

#include <QSysInfo>
#include <cstdio>
#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <unistd.h>
#endif

static const char CLASS_NAME[] = "hx_qt_process_t";
// Limit for start, for first output in execute_wait and for the wait after a kill.
static const int WAIT_MSECS = 30000;

hx_qt_process_t::hx_qt_process_t()
{
    // String-based connections are matched only at run time; a mistyped signature fails to connect
    // with just a warning.
    connect(&_process, SIGNAL(stateChanged(QProcess::ProcessState)), this,
            SLOT(stateChanged(QProcess::ProcessState)));
    connect(&_process, SIGNAL(readyRead()), this, SLOT(readInput()));
    connect(&_process, SIGNAL(readyReadStandardOutput()), this, SLOT(readFromStdout()));
    connect(&_process, SIGNAL(readyReadStandardError()), this, SLOT(readFromStdError()));
    connect(&_process, SIGNAL(finished(int, QProcess::ExitStatus)), this,
            SLOT(finished(int, QProcess::ExitStatus)));
    connect(&_process, SIGNAL(started()), this, SLOT(started()));
    connect(&_process, SIGNAL(errorOccurred(QProcess::ProcessError)), this,
            SLOT(error(QProcess::ProcessError)));
#if defined(Q_OS_UNIX)
    // A larger pipe: a chatty child's output is read in fewer, larger pieces
    // (where the system allows it).
    _process.setChildProcessModifier([] { fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 256 * 1024); });
#endif
}

hx_qt_process_t::~hx_qt_process_t()
{
    // The QProcess destructor deals with a child that is still running; its
    // last notifications must not reach this half-destroyed object.
    _process.disconnect(this);
}

// Clears the buffer, decoder state and flags of any earlier run. _command names the child in every
// log line and falls back to the program.
bool hx_qt_process_t::execute(const QString& program, const QStringList& arguments, const QString& command)
{
    _program = program;
    _message_buffer.clear();
    _message_buffer_chars = 0;
    _stdout_decoder.resetState();
    _stderr_decoder.resetState();
    _command = command.isEmpty() ? program : command;

    QString command_line = program;
    if (!arguments.isEmpty())
        command_line += " " + arguments.join(' ');
    debug_print("%s::%s - starting \"%s\" on %s:\n\t%s\n", CLASS_NAME, "execute", L8(_command),
                L8(get_windows_version_name()), L8(command_line));

    // With merged channels the child's errors arrive in readFromStdout, in the order they were
    // written.
    _process.setProcessChannelMode(QProcess::MergedChannels);
    _killed = false;
    _ended = false;
    _crashed = false;
    _exit_code = 0;
    _message_buffer.clear();
    _message_buffer_chars = 0;
    // Without arguments, program is taken as a whole command line that QProcess splits into
    // program and arguments.
    if (arguments.isEmpty())
        _process.startCommand(program, QIODevice::ReadWrite);
    else
        _process.start(program, arguments, QIODevice::ReadWrite);
    // False when the child has not started within WAIT_MSECS; the error slot then adds the reason
    // to the buffer.
    return _process.waitForStarted(WAIT_MSECS);
}

bool hx_qt_process_t::execute_wait(const QString& program, const QStringList& arguments,
                                   const QString& command)
{
    debug_print("%s::%s\n", CLASS_NAME, "execute_wait");
    if (!execute(program, arguments, command))
        return false;
    // True only when the child also printed something within WAIT_MSECS.
    return _process.waitForReadyRead(WAIT_MSECS);
}

bool hx_qt_process_t::wait_for_finished(int msecs)
{
    // A child that has already ended returns true at once, without waiting.
    return _process.state() == QProcess::NotRunning || _process.waitForFinished(msecs);
}

void hx_qt_process_t::kill()
{
    debug_print("%s::%s - terminating \"%s\"\n", CLASS_NAME, "kill", L8(_command));
    // Set before the kill, so the error slot ignores the crash the kill causes and finished()
    // reports it as killed.
    _killed = true;
    if (_dependent_process) {
        debug_print("%s::%s - killing dependent process (command=%s) for owner process (command=%s)\n",
                    CLASS_NAME, "kill", L8(_dependent_process->_command), L8(_command));
        // The dependent is killed first and then forgotten, so a second kill does not reach it
        // again.
        _dependent_process->kill();
        _dependent_process = nullptr;
    }
    // _state is the value that stateChanged cached. It is forced to NotRunning afterwards, even
    // when the wait timed out.
    if (_state != QProcess::NotRunning) {
        _process.kill();
        _process.waitForFinished(WAIT_MSECS);
        _state = QProcess::NotRunning;
    }
}

void hx_qt_process_t::set_dependent_process(hx_qt_process_t* dependent)
{
    debug_print("%s::%s - setting command  \"%s\" is dependent on \"%s\"\n", CLASS_NAME,
                "set_dependent_process", L8(dependent ? dependent->_command : QString()), L8(_command));
    _dependent_process = dependent;
}

int hx_qt_process_t::update_state()
{
    _state = _process.state();
    return _state;
}

void hx_qt_process_t::set_working_directory(const QString& dir)
{
    _process.setWorkingDirectory(dir);
}

bool hx_qt_process_t::write_input(const QByteArray& bytes)
{
    // False unless the child is running; true once all of bytes went into QProcess's write buffer,
    // not when the child has read them.
    if (_process.state() != QProcess::Running)
        return false;
    return _process.write(bytes) == bytes.size();
}

void hx_qt_process_t::append_message(const QString& text)
{
    // Channel -1 marks this object's own texts, stored already decoded and counted in characters.
    message_t message;
    message.channel = -1;
    message.text = text;
    _message_buffer.push_back(message);
    _message_buffer_chars += text.size();
    keep_bounded();
}

// Only a bounded tail is kept: the oldest pieces go first, and of a piece
// larger than the bound only its end stays.
void hx_qt_process_t::keep_bounded()
{
    // Trims from the front until the count fits the bound. With a bound of 100 and 130 counted, an
    // output piece whose size() is 50 has its start moved by 30 and the count drops to 100. Own
    // texts and smaller pieces are dropped whole.
    while (_message_buffer_chars > MESSAGE_BUFFER_MAX_CHARS && !_message_buffer.empty()) {
        message_t& oldest = _message_buffer.front();
        const qsizetype excess = _message_buffer_chars - MESSAGE_BUFFER_MAX_CHARS;
        if (oldest.channel >= 0 && excess < oldest.size()) {
            oldest.from += excess;
            _message_buffer_chars -= excess;
            // A large piece is not kept whole for the sake of its end.
            if (oldest.from > oldest.size()) {
                oldest.bytes = oldest.bytes.sliced(oldest.from);
                oldest.from = 0;
            }
            break;
        }
        // The newest entry stays, however long.
        if (_message_buffer.size() == 1)
            break;
        _message_buffer_chars -= oldest.size();
        _message_buffer.pop_front();
    }
}

QStringList hx_qt_process_t::message_buffer() const
{
    // Fresh decoders, one per channel, so a character split across two pieces of the same channel
    // decodes whole.
    QStringDecoder decoders[] = {QStringDecoder(QStringDecoder::System), QStringDecoder(QStringDecoder::System)};
    QStringList texts;
    for (const message_t& message : _message_buffer) {
        if (message.channel < 0) {
            texts.append(message.text);
            continue;
        }
        const QString text = decoders[message.channel].decode(QByteArrayView(message.bytes).sliced(message.from));
        if (!text.isEmpty())
            texts.append(text);
    }
    return texts;
}

void hx_qt_process_t::take_output(const QByteArray& bytes, const char* operation, QStringDecoder& decoder,
                                  int channel)
{
    // Only the bytes before the first NUL are logged and kept; the whole piece still goes to
    // stdout, the log and the signal.
    const qsizetype nul = bytes.indexOf('\0');
    if (debug_output_enabled)
        debug_print("%s::%s - %s signal received for command \"%s\"\n\tData: %s\n", CLASS_NAME, operation,
                    operation, L8(_command), L8(decoder.decode(nul < 0 ? bytes : bytes.left(nul))));

    // Passed on unchanged and at once: nothing is held back waiting for a line
    // end, which a child that ends its lines with carriage returns only (a
    // progress display) would never send.
    if (!bytes.isEmpty()) {
        fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        fflush(stdout);
        log_text(bytes);
    }

    // A piece that starts with NUL, or is empty, adds nothing to the buffer.
    if (nul != 0 && !bytes.isEmpty()) {
        message_t message;
        message.bytes = nul < 0 ? bytes : bytes.left(nul);
        message.channel = channel;
        _message_buffer_chars += message.size();
        _message_buffer.push_back(message);
        keep_bounded();
    }
    emit output_received(bytes);
}

void hx_qt_process_t::readInput()
{
    debug_print("%s::%s - readInput signal received for command \"%s\"\n", CLASS_NAME, "readInput",
                L8(_command));
}

void hx_qt_process_t::readFromStdout()
{
    // Read as one block, the piece comes as it was read, without a copy.
    const QByteArray bytes = _process.readChannel() == QProcess::StandardOutput
                                 ? _process.read(_process.bytesAvailable())
                                 : _process.readAllStandardOutput();
    take_output(bytes, "readFromStdout", _stdout_decoder, 0);
}

void hx_qt_process_t::readFromStdError()
{
    // Uses the stderr decoder and channel 1, which merged channels normally leave unused.
    take_output(_process.readAllStandardError(), "readFromStdError", _stderr_decoder, 1);
}

// Joins the kept text, drops trailing blank lines and carriage returns, and returns at most count
// lines from the end: "a\r\nb\n\n" with count 1 gives "b", and a count of zero gives an empty
// string.
QString hx_qt_process_t::last_lines(int count) const
{
    QStringList lines = message_buffer().join(QString()).split('\n');
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    for (QString& line : lines)
        line.remove('\r');
    return lines.mid(qMax<qsizetype>(0, lines.size() - count)).join('\n');
}

void hx_qt_process_t::finished(int exitCode, QProcess::ExitStatus exitStatus)
{
    // Recorded before process_finished is emitted, so its handlers can read them. The message
    // below goes only to the debug log.
    _ended = true;
    _crashed = exitStatus != QProcess::NormalExit;
    _exit_code = exitCode;
    const QString exit_text = QString::asprintf("The exit code is: %d", exitCode);
    QString message = "The command \"" + _command;
    if (exitStatus == QProcess::NormalExit)
        message += "\" exited normally. " + exit_text;
    else if (_killed)
        message += "\" did exit normally by a kill call. " + exit_text;
    else
        message += "\" did NOT exit normally. " + exit_text + "\n" + get_error_text(_process.error());

    debug_print("%s::%s - %s\n", CLASS_NAME, "finished", L8(message));
    debug_print("%s::%s - message buffer: %s\n", CLASS_NAME, "finished", L8(message_buffer().join('\n')));
    emit process_finished();
}

void hx_qt_process_t::stateChanged(QProcess::ProcessState newState)
{
    // Keeps the state that kill() checks.
    _state = newState;
    const QString text = "Process \"" + _command + "\" state changed: " + get_state_text(newState);
    debug_print("%s::%s - %s\n", CLASS_NAME, "stateChanged", L8(text));
}

void hx_qt_process_t::started()
{
    debug_print("%s::%s - started signal received for command \"%s\"\n\tState: %s\n", CLASS_NAME, "started",
                L8(_command), L8(get_state_text(_process.state())));
}

void hx_qt_process_t::error(QProcess::ProcessError error_code)
{
    // Errors after kill() are expected and are not added to the buffer.
    if (_killed)
        return;
    const QString text = get_error_text(error_code);
    debug_print("%s::%s - error signal received for command \"%s\"\n\t%s\n", CLASS_NAME, "error",
                L8(_command), L8(text));
    append_message(text);
}

QString hx_qt_process_t::get_state_text(int state) const
{
    switch (state) {
    case QProcess::NotRunning:
        return "The process for command \"" + _command + "\" is not running.";
    case QProcess::Starting:
        return "The process for command \"" + _command +
               "\" is starting, but the program has not yet been invoked.";
    case QProcess::Running:
        return "The process for command \"" + _command + "\" is running and is ready for reading and writing.";
    default:
        return "Invalid state of process for command \"" + _command + "\" state change.";
    }
}

// These texts end up in the buffer, and so in last_lines(), when the error slot reports them.
QString hx_qt_process_t::get_error_text(int error)
{
    switch (error) {
    case QProcess::FailedToStart:
        return QStringLiteral("The process failed to start. Either the invoked program is missing, or you may "
                              "have insufficient permissions to invoke the program.");
    case QProcess::Crashed:
        return QStringLiteral("The process crashed some time after starting successfully.");
    case QProcess::Timedout:
        return QStringLiteral("The last waitFor...() function timed out. The state of QProcess is unchanged, "
                              "and you can try calling waitFor...() again.");
    case QProcess::ReadError:
        return QStringLiteral("An error occurred when attempting to read from the process. For example, the "
                              "process may not be running.");
    case QProcess::WriteError:
        return QStringLiteral("An error occurred when attempting to write to the process. For example, the "
                              "process may not be running, or it may have closed its input channel.");
    case QProcess::UnknownError:
        return QStringLiteral("An unknown error occurred. This is the default return value of error().");
    default:
        return QStringLiteral("An unknown error occurred. ");
    }
}

// Named in the start log line. On Windows it is always just "Windows"; elsewhere it is Qt's
// product name.
QString hx_qt_process_t::get_windows_version_name()
{
#ifdef Q_OS_WIN
    // Qt 6 does not run on the Windows releases the client once named one by one.
    return QStringLiteral("Windows");
#else
    return QSysInfo::prettyProductName();
#endif
}
