/*
 * Sends user-facing messages and questions to an installed sink, or to standard output and the
 * controlling terminal when none is installed. Errors and warnings are logged whether or not a
 * sink is installed; questions are not logged. With no sink, yes/no questions count as accepted
 * and choices return the preset answer, so a run without a window goes on unattended. Hop
 * questions are read from /dev/tty: echo is off for secrets, and stop signals end the question as
 * cancelled.
 */
#include "app/user_messages.h"

#include "app/log_file.h"

#include <cstdio>

// Nothing here deletes the sink; installing null goes back to printing.
static message_sink_t* installed_sink = nullptr;

void install_message_sink(message_sink_t* sink)
{
    installed_sink = sink;
}

static QByteArray message_lines(const char* kind, const QString& title, const QString& text)
{
    return QByteArray(kind) + ": " + title.toLocal8Bit() + '\n' + text.toLocal8Bit() + '\n';
}

static void print_message(const char* kind, const QString& title, const QString& text)
{
    printf("%s", message_lines(kind, title, text).constData());
    fflush(stdout);
}

void show_critical(const QString& title, const QString& text)
{
    log_text(message_lines("Error", title, text));
    if (installed_sink)
        installed_sink->show_critical(title, text);
    else
        print_message("Error", title, text);
}

void show_warning(const QString& title, const QString& text)
{
    log_text(message_lines("Warning", title, text));
    if (installed_sink)
        installed_sink->show_warning(title, text);
    else
        print_message("Warning", title, text);
}

bool offer_launch_again(const QString& title, const QString& text)
{
    log_text(message_lines("Error", title, text));
    if (installed_sink)
        return installed_sink->offer_launch_again(title, text);
    print_message("Error", title, text);
    return false;
}

// This is the default for sinks that do not override it: the error is shown and a relaunch is
// never offered.
bool message_sink_t::offer_launch_again(const QString& title, const QString& text)
{
    show_critical(title, text);
    return false;
}

// Example: "Connection Failed!" gives "troubleshooting.html#connection-failed". The space and "!"
// each add a hyphen, and the trailing one is chopped. Non-letters before the first letter add
// nothing.
QString help_entry_for(const QString& title)
{
    // The title in small letters, with a hyphen for each run of anything else.
    QString anchor;
    for (const QChar c : title) {
        if (c.isLetterOrNumber())
            anchor += c.toLower();
        else if (!anchor.isEmpty() && !anchor.endsWith(QLatin1Char('-')))
            anchor += QLatin1Char('-');
    }
    while (anchor.endsWith(QLatin1Char('-')))
        anchor.chop(1);
    return QStringLiteral("troubleshooting.html#") + anchor;
}

bool ask_question(const QString& title, const QString& text)
{
    if (installed_sink)
        return installed_sink->ask_question(title, text);
    print_message("Question", title, text);
    // With nobody to ask, the question counts as accepted.
    return true;
}

int ask_choice(const QString& title, const QString& text, const QStringList& choices, int answer)
{
    if (installed_sink)
        return installed_sink->ask_choice(title, text, choices, answer);
    print_message("Question", title, text);
    return answer;
}

int message_sink_t::ask_choice(const QString& title, const QString& text, const QStringList&, int answer)
{
    print_message("Question", title, text);
    return answer;
}

static hop_answer_t ask_hop_question_on_terminal(const hop_question_t& question, QByteArray* answer);

QString hop_question_kind_text(hop_question_t::kind_t kind)
{
    switch (kind) {
    case hop_question_t::host_key: return QStringLiteral("a decision on its unknown host key");
    case hop_question_t::password: return QStringLiteral("a password");
    case hop_question_t::passphrase: return QStringLiteral("a key passphrase");
    case hop_question_t::code: break;
    }
    // Reached for code and for any value the switch does not list.
    return QStringLiteral("a one-time code or other answer");
}

hop_answer_t ask_hop_question(const hop_question_t& question, QByteArray* answer)
{
    if (installed_sink)
        return installed_sink->ask_hop_question(question, answer);
    return ask_hop_question_on_terminal(question, answer);
}

hop_answer_t message_sink_t::ask_hop_question(const hop_question_t& question, QByteArray* answer)
{
    return ask_hop_question_on_terminal(question, answer);
}

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

// The signal that ended a question on the terminal (Ctrl+C, say), or 0.
static volatile sig_atomic_t question_interrupted = 0;

static void interrupt_question(int number)
{
    question_interrupted = number;
}

static void write_terminal(int fd, const QByteArray& text)
{
    qsizetype done = 0;
    while (done < text.size()) {
        // A write cut short by a signal is retried. On any other error, or a zero write, the rest
        // of the text is dropped.
        const ssize_t n = ::write(fd, text.constData() + done, size_t(text.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}

// The controlling terminal of the client, the one the user started it from:
// not its standard input or output, which may well go elsewhere.
hop_answer_t ask_hop_question_on_terminal(const hop_question_t& question, QByteArray* answer)
{
    // O_NOCTTY keeps the device from becoming a controlling terminal, and O_CLOEXEC keeps children
    // from inheriting it. Without a terminal the question cannot be answered.
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return hop_answer_t::unanswerable;
    // Echo goes off before the question shows: an answer typed at once is not shown either.
    const bool secret = question.kind != hop_question_t::host_key;
    termios saved = {};
    const bool is_terminal = tcgetattr(fd, &saved) == 0;
    if (secret && is_terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // ECHONL still echoes the final newline, so the cursor moves past the hidden answer.
        quiet.c_lflag |= ECHONL;
        tcsetattr(fd, TCSANOW, &quiet);
    }
    QByteArray text = "\n" + question.host.toLocal8Bit() + " asks:\n";
    if (question.again)
        text += "(Asked again: the port test's connection to " + question.host.toLocal8Bit() +
                " cannot be reused for the session.)\n";
    text += question.prompt.toLocal8Bit();
    write_terminal(fd, text);

    // Ctrl+C (or any stop signal) ends the question; the signal then goes on
    // to whatever handles it otherwise, once the terminal is as it was.
    static const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
    // The previous handlers are kept so they can be put back once the question ends.
    struct sigaction previous[3];
    question_interrupted = 0;
    for (int i = 0; i < 3; ++i) {
        struct sigaction action = {};
        action.sa_handler = interrupt_question;
        sigemptyset(&action.sa_mask);
        sigaction(stop_signals[i], &action, &previous[i]);
    }

    // Read in place, a byte at a time: no copy of the answer is left behind.
    answer->reserve(1024);
    bool ended = false;
    for (;;) {
        if (question_interrupted) {
            ended = true;
            break;
        }
        // Looks at the flag now and then: a signal may come just before a read.
        pollfd waiting = {fd, POLLIN, 0};
        // The 200 ms timeout bounds how long a signal that lands just before poll goes unnoticed.
        const int ready = ::poll(&waiting, 1, 200);
        if (ready == 0 || (ready < 0 && errno == EINTR))
            continue;
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        // End of input or a read error ends the question. An empty answer then counts as
        // cancelled; anything already typed is returned as answered.
        if (n <= 0) {
            ended = true;
            break;
        }
        if (c == '\n' || c == '\r')
            break;
        answer->append(c);
        // Clears the local copy of the typed byte.
        c = 0;
    }
    if (secret && is_terminal)
        tcsetattr(fd, TCSANOW, &saved);
    if (question_interrupted)
        write_terminal(fd, "\n");
    ::close(fd);
    for (int i = 0; i < 3; ++i)
        sigaction(stop_signals[i], &previous[i], nullptr);
    // The partial answer is zeroed before it is cleared. The signal is raised again only after the
    // terminal and the previous handlers are restored, so those handlers see it; if it returns,
    // the result is cancelled.
    if (question_interrupted) {
        answer->fill('\0');
        answer->clear();
        raise(question_interrupted);
        return hop_answer_t::cancelled;
    }
    if (ended && answer->isEmpty())
        return hop_answer_t::cancelled;
    // Example: " YES " trims and lowers to "yes" and is stored as exactly "yes"; "y" cancels.
    if (question.kind == hop_question_t::host_key) {
        if (answer->trimmed().toLower() != "yes")
            return hop_answer_t::cancelled;
        *answer = "yes";
    }
    return hop_answer_t::answered;
}
#else
// Where there is no Unix terminal, every hop question is unanswerable.
hop_answer_t ask_hop_question_on_terminal(const hop_question_t&, QByteArray*)
{
    return hop_answer_t::unanswerable;
}
#endif
