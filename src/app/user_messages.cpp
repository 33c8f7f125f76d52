#include "app/user_messages.h"

#include <cstdio>

static message_sink_t* installed_sink = nullptr;

void install_message_sink(message_sink_t* sink)
{
    installed_sink = sink;
}

static void print_message(const char* kind, const QString& title, const QString& text)
{
    printf("%s: %s\n%s\n", kind, title.toLocal8Bit().constData(), text.toLocal8Bit().constData());
    fflush(stdout);
}

void show_critical(const QString& title, const QString& text)
{
    if (installed_sink)
        installed_sink->show_critical(title, text);
    else
        print_message("Error", title, text);
}

void show_warning(const QString& title, const QString& text)
{
    if (installed_sink)
        installed_sink->show_warning(title, text);
    else
        print_message("Warning", title, text);
}

bool ask_question(const QString& title, const QString& text)
{
    if (installed_sink)
        return installed_sink->ask_question(title, text);
    print_message("Question", title, text);
    return true;
}
