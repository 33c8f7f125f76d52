#pragma once
// Help > Open Log Folder: shows the folder of the log file in the desktop's
// file manager.

class QMenu;
class QWidget;

// Puts the entry into the help menu, before "About" when that is there.
void add_open_log_folder_action(QMenu* help_menu, QWidget* message_parent);
