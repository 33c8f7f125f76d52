#pragma once
// The questions the hosts of a launch's ssh chain ask, brought to the user.
//
// The first link's ssh asks through our askpass program (rdc-askpass), which
// reaches us over a private socket named in the environment the chain
// inherits; later hosts ask on the chain's terminal, so their questions arrive
// in its output and the answers go back through its input. That holds only
// while the links log in: once the chain says that all are in, or the
// product's desktop has connected, nothing in the output is a question. While the user
// answers, the port search waits without a time limit. The answers are
// secrets: they go to ssh and nowhere else, and are wiped once sent.
//
// One per launch, a child of its engine.

#include "app/user_messages.h"

#include <QByteArray>
#include <QLocalServer>
#include <QObject>
#include <QSet>
#include <QTemporaryDir>

class QLocalSocket;
class remote_engine_t;

class hop_questions_t : public QObject
{
    Q_OBJECT

public:
    // `first_host`: the host of the chain's first link.
    hop_questions_t(remote_engine_t* engine, const QString& first_host);
    ~hop_questions_t() override;

    // The environment variable that names our socket to rdc-askpass.
    static const char* const SOCKET_VARIABLE;

private:
    void take_connection();
    void read_question(QLocalSocket* socket);
    void watch_output(const QByteArray& bytes);
    bool ask_from_output(const QString& line);
    // Asks the user; the launch ends when nobody can answer or the user cancels.
    hop_answer_t ask(hop_question_t question, QByteArray* answer);

    remote_engine_t* _engine;
    QString _first_host;
    QTemporaryDir _dir;
    QLocalServer _server;
    QByteArray _output_tail;   // what the chain printed since its last full line or question
    QSet<QString> _asked_in_test; // host and kind of each question the port test asked
    QSet<QString> _answered_hosts;
    // Every link of the running chain has logged in: no more questions.
    bool _links_in = false;
};
