#pragma once
// Messages for the user as Qt's message boxes, over the main window.

#include <QString>

#include <functional>

class QWidget;

// From now on messages are shown in boxes.
void install_message_boxes();
// The window the boxes belong to; does nothing unless boxes are installed.
void set_message_boxes_parent(QWidget* parent);
// What opens the help on an entry ("troubleshooting.html#access-denied"):
// with one, every error and warning box has a Help button that opens the
// entry for that box, and stays open.
void set_message_boxes_help(std::function<void(const QString& entry)> open_help);
