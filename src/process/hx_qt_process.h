#pragma once
// One supervised child process: started with merged output channels, watched
// through QProcess's signals, its output echoed as it arrives and the newest of
// it kept for the owner, and optionally tied to a dependent process that is
// killed before it.

#include <QObject>
#include <QProcess>
#include <QStringDecoder>
#include <QStringList>
#include <deque>

class hx_qt_process_t : public QObject
{
    Q_OBJECT

public:
    // The message buffer keeps at most this much of a long-running child's output;
    // older entries are dropped first.
    static constexpr int MESSAGE_BUFFER_MAX_CHARS = 256 * 1024;

    hx_qt_process_t();
    ~hx_qt_process_t() override;

    bool execute(const QString& program, const QStringList& arguments, const QString& command);
    bool execute_wait(const QString& program, const QStringList& arguments, const QString& command);
    // Waits up to `msecs` for the child to end; true when it has ended.
    bool wait_for_finished(int msecs);
    void kill();
    void set_dependent_process(hx_qt_process_t* dependent);
    int update_state();
    void set_working_directory(const QString& dir);
    // Passes `bytes` to the child's standard input; false when it is not running.
    bool write_input(const QByteArray& bytes);

    // What the child printed, piece by piece as it arrived, and the error texts, in order.
    QStringList message_buffer() const;
    // The newest `count` lines of what the child printed.
    QString last_lines(int count) const;
    // The child ended by itself with a failure: an exit code other than 0, or a crash.
    bool ended_with_error() const { return _ended && !_killed && (_crashed || _exit_code != 0); }
    int exit_code() const { return _exit_code; }
    bool has_ended() const { return _ended; }
    const QString& command() const { return _command; }
    qint64 process_id() const { return _process.processId(); }

    QString get_state_text(int state) const;
    static QString get_error_text(int error);
    static QString get_windows_version_name();

signals:
    void process_finished();
    // Every piece of output as it arrives, byte for byte.
    void output_received(const QByteArray& bytes);

public slots:
    void readInput();
    void readFromStdout();
    void readFromStdError();
    void finished(int exitCode, QProcess::ExitStatus exitStatus);
    void stateChanged(QProcess::ProcessState newState);
    void started();
    void error(QProcess::ProcessError error_code);

private:
    void take_output(const QByteArray& bytes, const char* operation, QStringDecoder& decoder, int channel);
    void append_message(const QString& text);
    void keep_bounded();

    int _state = QProcess::NotRunning;
    QProcess _process;
    QString _program;
    QString _command;
    hx_qt_process_t* _dependent_process = nullptr;
    // Only the trace needs each piece's text as it arrives. Each channel's text
    // may end inside a multi-byte character; its decoder holds those few bytes
    // until the rest arrives.
    QStringDecoder _stderr_decoder{QStringDecoder::System};
    QStringDecoder _stdout_decoder{QStringDecoder::System};
    // The message buffer: the pieces of output as they came (their bytes from
    // `from` on, up to a NUL), made text only when it is read, or an error text.
    struct message_t
    {
        QByteArray bytes;
        qsizetype from = 0;
        int channel = 0; // 0 standard output, 1 standard error, -1 an error text
        QString text;
        qsizetype size() const { return channel < 0 ? text.size() : bytes.size() - from; }
    };
    std::deque<message_t> _message_buffer;
    qsizetype _message_buffer_chars = 0;
    bool _killed = false;
    bool _ended = false;
    bool _crashed = false;
    int _exit_code = 0;
};
