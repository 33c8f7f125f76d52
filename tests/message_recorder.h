#pragma once
// Takes the messages for the user while it lives, in place of the window's
// boxes: keeps what each said and answers as it was told to.

#include "app/user_messages.h"

#include <QList>
#include <QString>

class message_recorder_t : public message_sink_t
{
public:
    enum kind_t { critical, warning, question, choice, host_question };
    struct message_t
    {
        kind_t kind;
        QString title; // for a host's question: the host
        QString text;  // for a host's question: its prompt
    };

    // `launch_again`: the answer to a failure that offers to launch again;
    // `yes`: to a question. A choice gets its default, a host's question is
    // cancelled.
    explicit message_recorder_t(bool launch_again = false, bool yes = true) : _launch_again(launch_again), _yes(yes)
    {
        install_message_sink(this);
    }
    ~message_recorder_t() override { install_message_sink(nullptr); }

    void show_critical(const QString& title, const QString& text) override { shown.append({critical, title, text}); }
    void show_warning(const QString& title, const QString& text) override { shown.append({warning, title, text}); }
    bool offer_launch_again(const QString& title, const QString& text) override
    {
        shown.append({critical, title, text});
        return _launch_again;
    }
    bool ask_question(const QString& title, const QString& text) override
    {
        shown.append({question, title, text});
        return _yes;
    }
    int ask_choice(const QString& title, const QString& text, const QStringList&, int answer) override
    {
        shown.append({choice, title, text});
        return answer;
    }
    hop_answer_t ask_hop_question(const hop_question_t& asked, QByteArray*) override
    {
        shown.append({host_question, asked.host, asked.prompt});
        return hop_answer_t::cancelled;
    }

    QList<message_t> shown;

private:
    bool _launch_again;
    bool _yes;
};
