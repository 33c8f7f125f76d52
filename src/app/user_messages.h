#pragma once
// The one place where the client tells the user about a problem or asks a
// question. The program installs where they go: message boxes when it has a
// window; without one, nobody could answer a box, so its title and text go to
// standard output and the default answer is taken.

#include <QString>

class message_sink_t
{
public:
    virtual ~message_sink_t() = default;
    virtual void show_critical(const QString& title, const QString& text) = 0;
    virtual void show_warning(const QString& title, const QString& text) = 0;
    // True for Yes.
    virtual bool ask_question(const QString& title, const QString& text) = 0;
};

// Null puts every message on standard output (the start-up choice).
void install_message_sink(message_sink_t* sink);

void show_critical(const QString& title, const QString& text);
void show_warning(const QString& title, const QString& text);
// Yes or No; without a window the answer is Yes.
bool ask_question(const QString& title, const QString& text);
