#pragma once
// Messages for the user as Qt's message boxes, over the main window.

class QWidget;

// From now on messages are shown in boxes.
void install_message_boxes();
// The window the boxes belong to; does nothing unless boxes are installed.
void set_message_boxes_parent(QWidget* parent);
