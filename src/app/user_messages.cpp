#include "app/user_messages.h"

#include <cstdio>

static bool console_messages = false;

void set_messages_to_console(bool on)
{
    console_messages = on;
}

static void print_message(const char* kind, const QString& title, const QString& text)
{
    printf("%s: %s\n%s\n", kind, title.toLocal8Bit().constData(), text.toLocal8Bit().constData());
    fflush(stdout);
}

void show_critical(QWidget* parent, const QString& title, const QString& text)
{
    if (console_messages)
        print_message("Error", title, text);
    else
        QMessageBox::critical(parent, title, text, QMessageBox::Ok);
}

void show_warning(QWidget* parent, const QString& title, const QString& text,
                  QMessageBox::StandardButton default_button)
{
    if (console_messages)
        print_message("Warning", title, text);
    else
        QMessageBox::warning(parent, title, text, QMessageBox::Ok, default_button);
}

QMessageBox::StandardButton ask_question(QWidget* parent, const QString& title, const QString& text)
{
    if (console_messages) {
        print_message("Question", title, text);
        return QMessageBox::Yes;
    }
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No);
}
