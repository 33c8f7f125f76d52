#pragma once
// The one place where the client tells the user about a problem or asks a
// question. The program installs where they go: message boxes when it has a
// window; without one, nobody could answer a box, so its title and text go to
// standard output and the default answer is taken.

#include <QByteArray>
#include <QString>
#include <QStringList>

// A question that a host of the ssh chain asks, in ssh's own words.
struct hop_question_t
{
    enum kind_t { host_key, password, passphrase, code };
    QString host;
    QString prompt;
    kind_t kind = code;
    // The port test's connection to this host asked it already, and the
    // session's own connection cannot reuse that answer.
    bool again = false;
};

enum class hop_answer_t { answered, cancelled, unanswerable };

// The kind of question in words: "a password", ...
QString hop_question_kind_text(hop_question_t::kind_t kind);

class message_sink_t
{
public:
    virtual ~message_sink_t() = default;
    virtual void show_critical(const QString& title, const QString& text) = 0;
    virtual void show_warning(const QString& title, const QString& text) = 0;
    // A failure after which the same launch may work at once: true when the
    // user asks to launch again. This one shows it as any other failure.
    virtual bool offer_launch_again(const QString& title, const QString& text);
    // True for Yes.
    virtual bool ask_question(const QString& title, const QString& text) = 0;
    // One of `choices` (their index), each a button; `answer` is taken when
    // the question is dismissed. Without a window: `answer`.
    virtual int ask_choice(const QString& title, const QString& text, const QStringList& choices, int answer);
    // Asks the user what a host asks. A host key question is answered "yes" or
    // cancelled; anything else gets the text the user typed, which is a secret.
    // This one asks on the terminal, when there is one.
    virtual hop_answer_t ask_hop_question(const hop_question_t& question, QByteArray* answer);
};

// Null puts every message on standard output (the start-up choice).
void install_message_sink(message_sink_t* sink);

// Each message also goes to the log file, as it is shown or printed.
void show_critical(const QString& title, const QString& text);
void show_warning(const QString& title, const QString& text);
// Without a window: printed as an error, and no launch again.
bool offer_launch_again(const QString& title, const QString& text);
// Where the help explains the box titled `title`: its entry on the
// troubleshooting page ("troubleshooting.html#access-denied").
QString help_entry_for(const QString& title);
// Yes or No; without a window the answer is Yes.
bool ask_question(const QString& title, const QString& text);
// The index of the choice taken; without a window, or when the question is
// dismissed, `answer`.
int ask_choice(const QString& title, const QString& text, const QStringList& choices, int answer);
// Without a window: on the terminal when there is one, else unanswerable.
hop_answer_t ask_hop_question(const hop_question_t& question, QByteArray* answer);
