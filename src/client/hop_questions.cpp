/*
 * Answers the questions that the hosts of an ssh chain ask during a launch by asking the user.
 * Questions arrive in two ways. A helper connects to a local socket, whose name is published in an
 * environment variable, and sends a host and a prompt. Later hosts print their prompts on the
 * chain's terminal, which watch_output reads from the engine's output. Both paths go through ask,
 * which holds the engine's wait while the user answers, marks a question the port test already
 * asked as asked again, and cancels or abandons the launch when no answer comes. The same output
 * is watched for ssh's changed-host-key and permission-denied messages, which abandon the launch.
 */
#include "client/hop_questions.h"

#include "app/debug_log.h"
#include "common/chain_words.h"
#include "engine/remote_engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QLocalSocket>
#include <QPointer>
#include <QRegularExpression>
#if defined(Q_OS_UNIX)
#include <cerrno>
#include <csignal>
#include <unistd.h>
#endif

const char* const hop_questions_t::SOCKET_VARIABLE = RDC_QUESTION_SOCKET_VARIABLE;

static const char CLASS_NAME[] = "hop_questions_t";
// Enough for the longest question ssh asks (an unknown host key, a few lines).
static const int OUTPUT_TAIL_BYTES = 4096;

// The host key test comes first because that question's text runs over several lines and may hold
// other words. A prompt matching none of the tests, such as a verification code, counts as code.
static hop_question_t::kind_t kind_of(const QString& prompt)
{
    if (prompt.contains(QLatin1String("(yes/no")))
        return hop_question_t::host_key;
    if (prompt.contains(QLatin1String("passphrase"), Qt::CaseInsensitive))
        return hop_question_t::passphrase;
    if (prompt.contains(QLatin1String("password"), Qt::CaseInsensitive))
        return hop_question_t::password;
    return hop_question_t::code;
}

// Overwrites the bytes before clearing, because clear alone releases the buffer without
// overwriting the secret.
static void wipe(QByteArray* secret)
{
    secret->fill('\0');
    secret->clear();
}

// Where a launch's question socket lives: a directory of its own that only the
// user may enter, in the user's runtime directory ($XDG_RUNTIME_DIR) where
// there is one, else in the temporary folder. Its name holds our process id;
// the directories of clients that ended without removing theirs (killed) are
// removed here. Gives the template for the new directory.
static QString question_directory_template()
{
    QString base;
    if (qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
        base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    const QString prefix = QStringLiteral("rdc-questions-");
#if defined(Q_OS_UNIX)
    const QFileInfoList left =
        QDir(base).entryInfoList({prefix + "*"}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& dir : left) {
        bool number = false;
        // The pid is the part of the name after the prefix, up to the first '-':
        // "rdc-questions-4242-a1B2c3" gives 4242.
        const pid_t pid = pid_t(dir.fileName().mid(prefix.size()).section('-', 0, 0).toInt(&number));
        // A directory is removed only when it is a real directory owned by this user and kill(pid,
        // 0) fails with ESRCH, meaning no process has that id. A live owner, or a process of
        // another user (EPERM), keeps it.
        if (number && pid > 0 && !dir.isSymLink() && dir.ownerId() == geteuid() && kill(pid, 0) != 0 &&
            errno == ESRCH)
            QDir(dir.filePath()).removeRecursively();
    }
#endif
    // For pid 4242 and base /run/user/1000 this gives "/run/user/1000/rdc-questions-4242-XXXXXX".
    return QStringLiteral("%1/%2%3-XXXXXX").arg(base, prefix).arg(QCoreApplication::applicationPid());
}

hop_questions_t::hop_questions_t(remote_engine_t* engine, const QString& first_host)
    : QObject(engine), _engine(engine), _first_host(first_host), _dir(question_directory_template())
{
    connect(&_server, &QLocalServer::newConnection, this, &hop_questions_t::take_connection);
    // UserAccessOption restricts who may connect to the socket to the current user.
    _server.setSocketOptions(QLocalServer::UserAccessOption);
    // The variable is set only when listening works; otherwise it is left untouched and the
    // failure goes only to the debug log.
    if (_dir.isValid() && _server.listen(_dir.filePath("socket")))
        qputenv(SOCKET_VARIABLE, _server.fullServerName().toLocal8Bit());
    else
        debug_print("%s::%s - no socket for questions: %s\n", CLASS_NAME, "hop_questions_t",
                    L8(_server.errorString()));
    connect(engine, &remote_engine_t::output, this, &hop_questions_t::watch_output);
    // Each new chain starts with its links not yet in and an empty tail, so output from an earlier
    // attempt cannot complete a prompt or stop the watching.
    connect(engine, &remote_engine_t::chain_starting, this, [this] {
        _links_in = false;
        _output_tail.clear();
    });
}

hop_questions_t::~hop_questions_t()
{
    // Unsetting the variable keeps processes started later from looking for a socket that no
    // longer listens.
    qunsetenv(SOCKET_VARIABLE);
    _server.close();
}

void hop_questions_t::take_connection()
{
    while (QLocalSocket* socket = _server.nextPendingConnection()) {
        // Each socket deletes itself once the helper hangs up. The read lambda holds a plain
        // pointer to it, which is why read_question guards it.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read_question(socket); });
    }
}

// rdc-askpass sends the host and the question, each ended by a NUL, and reads
// "y" and the answer, or "n".
void hop_questions_t::read_question(QLocalSocket* socket)
{
    // A connection is answered only once. More data on it, or readyRead firing again while the
    // user is being asked, is ignored.
    if (socket->property("asked").toBool())
        return;
    // peek leaves the data in the socket until both NUL-ended parts are in, so a message split
    // across reads completes on a later readyRead and only then is consumed. At most 64 KiB are
    // looked at.
    const QByteArray received = socket->peek(64 * 1024);
    if (received.count('\0') < 2)
        return;
    socket->setProperty("asked", true);
    const QList<QByteArray> parts = received.split('\0');
    socket->readAll();
    // A first part equal to the logged-in notice is not a question. It marks every link as logged
    // in, after which watch_output ignores the terminal.
    if (parts.value(0) == RDC_LOGGED_IN_NOTICE) {
        debug_print("%s::%s - every link has logged in\n", CLASS_NAME, "read_question");
        _links_in = true;
        _engine->note_links_in();
        _output_tail.clear();
        socket->disconnectFromServer();
        return;
    }

    hop_question_t question;
    question.host = QString::fromLocal8Bit(parts.value(0));
    // An empty host means the chain's first host asked.
    if (question.host.isEmpty())
        question.host = _first_host;
    question.prompt = QString::fromLocal8Bit(parts.value(1));
    question.kind = kind_of(question.prompt);

    // ask blocks for the user's answer, and meanwhile the helper may hang up and its socket be
    // deleted. QPointer then turns null, and no reply is written.
    QPointer<QLocalSocket> guarded(socket);
    QByteArray answer;
    const hop_answer_t result = ask(question, &answer);
    if (guarded && guarded->state() == QLocalSocket::ConnectedState) {
        // The reply is "y" followed by the answer bytes, or "n" for a cancelled and an
        // unanswerable question alike.
        guarded->write(result == hop_answer_t::answered ? "y" + answer : QByteArray("n"));
        guarded->flush();
        guarded->disconnectFromServer();
    }
    wipe(&answer);
}

hop_answer_t hop_questions_t::ask(hop_question_t question, QByteArray* answer)
{
    // Questions are matched by host and kind: a password question from gw gives "gw\n1". Keys are
    // recorded during the port test, and a later question with the same key is marked as asked
    // again.
    const QString key = question.host + '\n' + QString::number(question.kind);
    if (_engine->testing_ports())
        _asked_in_test << key;
    else
        question.again = _asked_in_test.contains(key);
    debug_print("%s::%s - %s asks for %s\n", CLASS_NAME, "ask", L8(question.host),
                L8(hop_question_kind_text(question.kind)));

    // The engine's wait is held for as long as the user takes and released afterwards, whatever
    // the result.
    _engine->hold_wait();
    const hop_answer_t result = ::ask_hop_question(question, answer);
    _engine->release_wait();

    switch (result) {
    case hop_answer_t::answered:
        // Only for hosts the user has answered is a later permission-denied message taken as a
        // rejected answer.
        _answered_hosts << question.host;
        break;
    case hop_answer_t::cancelled:
        _engine->cancel_launch();
        break;
    case hop_answer_t::unanswerable:
        _engine->abandon_launch(
            QStringLiteral("Question Not Answered"),
            QStringLiteral("%1 asks for %2, and nobody can answer it: the client runs without a window and "
                           "without a terminal.\nRun it from a terminal, or set the host up so that it asks "
                           "nothing (a key to log in with, its host key in your known hosts).")
                .arg(capitalized(_engine->host_place(question.host)), hop_question_kind_text(question.kind)));
        break;
    }
    return result;
}

// Later hosts ask on the chain's terminal while their links log in: a
// question is a line that ssh leaves open for the answer. What ssh says when it refuses a host comes here
// too, from every link.
void hop_questions_t::watch_output(const QByteArray& bytes)
{
    // Once every link is in (or the product's desktop is up), whatever looks
    // like a question or a refusal is the product's own output.
    if (_links_in || _engine->desktop_connected())
        return;
    // Keeps only the last OUTPUT_TAIL_BYTES of output. A chunk that size or larger replaces the
    // tail; a smaller one is appended and the front trimmed. With 4000 bytes held and 200
    // arriving, the first 104 are dropped.
    if (bytes.size() >= OUTPUT_TAIL_BYTES) {
        _output_tail = bytes.right(OUTPUT_TAIL_BYTES);
    } else {
        _output_tail += bytes;
        if (_output_tail.size() > OUTPUT_TAIL_BYTES)
            _output_tail.remove(0, _output_tail.size() - OUTPUT_TAIL_BYTES);
    }
    // Carriage returns are dropped so that lines end in '\n' alone, which the prompt patterns and
    // the endsWith test rely on.
    const QString text = QString::fromLocal8Bit(_output_tail).remove('\r');

    static const QRegularExpression changed(QStringLiteral("host key for (\\S+) has changed and you have requested"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch changed_match = changed.match(text);
    if (changed_match.hasMatch()) {
        const QString host = changed_match.captured(1);
        _output_tail.clear();
        _engine->abandon_launch(
            QStringLiteral("Host Key Changed"),
            QStringLiteral("The host key of %1 is not the one recorded in your known hosts: the connection was "
                           "refused. Someone may be intercepting it, or the host was given a new key.\nAsk the "
                           "host's administrator. If the key was changed on purpose, remove the old one "
                           "(ssh-keygen -R %2) and launch again.")
                .arg(_engine->host_place(host), host));
        return;
    }

    static const QRegularExpression denied(QStringLiteral("(\\S+)@(\\S+): Permission denied \\(([^)]*)\\)"));
    const QRegularExpressionMatch denied_match = denied.match(text);
    // A denial from a host the user never answered is not reported here.
    if (denied_match.hasMatch() && _answered_hosts.contains(denied_match.captured(2))) {
        const QString host = denied_match.captured(2);
        _output_tail.clear();
        _engine->abandon_launch(QStringLiteral("Access Denied"),
                                QStringLiteral("%1 did not accept the answer you gave (ssh says: \"%2\").\n"
                                               "Launch again to try once more; if the user name is wrong, "
                                               "correct the Authentication of %3.")
                                    .arg(capitalized(_engine->host_place(host)), denied_match.captured(0) + '.',
                                         _engine->host_place(host)));
        return;
    }

    // Output that ends in a newline holds no open prompt. Once a prompt is recognised and asked,
    // the tail is cleared so the next chunk does not ask it again.
    if (!text.endsWith('\n') && ask_from_output(text))
        _output_tail.clear();
}

bool hop_questions_t::ask_from_output(const QString& text)
{
    // The open last line, for example "user@gw's password: ", from which the password pattern
    // takes "gw".
    const QString line = text.mid(text.lastIndexOf('\n') + 1);
    hop_question_t question;
    question.prompt = line;
    // "user@host's password: "
    static const QRegularExpression password(QStringLiteral("^[^\\s@]+@([^\\s']+)'s password: $"));
    // "(user@host) Password: ", "(user@host) Verification code: ": keyboard-interactive
    static const QRegularExpression interactive(QStringLiteral("^\\([^\\s@]+@([^\\s)]+)\\) .*: $"));
    // "Enter passphrase for key '...': "
    static const QRegularExpression passphrase(QStringLiteral("^Enter passphrase for key '.*': $"));
    // "... Are you sure you want to continue connecting (yes/no/[fingerprint])? "
    static const QRegularExpression host_key(QStringLiteral("\\(yes/no[^)]*\\)\\? $"));
    static const QRegularExpression unknown_host(QStringLiteral("The authenticity of host '([^ ']+)"));

    QRegularExpressionMatch match;
    if ((match = password.match(line)).hasMatch() || (match = interactive.match(line)).hasMatch()) {
        question.host = match.captured(1);
    } else if (passphrase.match(line).hasMatch()) {
        // A key passphrase prompt names no host, so the question says it comes from beyond the
        // first host.
        question.host = QStringLiteral("A host beyond %1").arg(_first_host);
    } else if (host_key.match(line).hasMatch()) {
        // The host key question spans several lines: the prompt becomes everything from "The
        // authenticity of host" on, and the host is taken from that line. If that line is not in
        // the tail, nothing is asked.
        const qsizetype start = text.lastIndexOf(QLatin1String("The authenticity of host"));
        if (start < 0)
            return false;
        question.prompt = text.mid(start);
        question.host = unknown_host.match(question.prompt).captured(1);
    } else {
        return false;
    }
    question.kind = kind_of(question.prompt);

    QByteArray answer;
    if (ask(question, &answer) == hop_answer_t::answered) {
        // The host's terminal takes it as typed; it does not echo a secret.
        answer += '\n';
        _engine->write_to_chain(answer);
    }
    wipe(&answer);
    // True means a prompt was recognised, whatever the answer, so the caller clears the tail.
    return true;
}
