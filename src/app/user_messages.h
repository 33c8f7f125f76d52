#pragma once
// The one place where the client tells the user about a problem or asks a
// question. With a window, these are Qt's message boxes; in no-window mode
// nobody could answer a box, so its title and text go to standard output and
// the default answer is taken.

#include <QMessageBox>
#include <QString>

void set_messages_to_console(bool on);

void show_critical(QWidget* parent, const QString& title, const QString& text);
void show_warning(QWidget* parent, const QString& title, const QString& text,
                  QMessageBox::StandardButton default_button = QMessageBox::NoButton);
// Yes or No; without a window the answer is Yes.
QMessageBox::StandardButton ask_question(QWidget* parent, const QString& title, const QString& text);
