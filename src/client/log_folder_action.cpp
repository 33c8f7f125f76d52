/*
 * Adds a Help menu entry that creates the log folder if it is missing and opens it in the
 * desktop's file manager, showing a warning when that cannot be done.
 */
#include "client/log_folder_action.h"

#include "app/log_file.h"
#include "app/user_messages.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QMenu>
#include <QUrl>

void add_open_log_folder_action(QMenu* help_menu, QWidget* message_parent)
{
    auto* action = new QAction(QObject::tr("Open &Log Folder"), help_menu);
    action->setObjectName("actionHelp_Open_Log_Folder");
    // If no About entry is found, before stays null and the new entry is added at the end of the
    // menu.
    QAction* before = nullptr;
    for (QAction* entry : help_menu->actions())
        if (entry->objectName() == "actionHelp_About")
            before = entry;
    help_menu->insertAction(before, action);

    // Using the menu as the context means the connection ends when the menu is deleted.
    QObject::connect(action, &QAction::triggered, help_menu, [message_parent] {
        // Before the first run with a log the folder may not exist yet.
        const QString folder = log_directory();
        QDir().mkpath(folder);
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
            show_warning("Open Log Folder", "The log folder could not be opened:\n" + folder);
    });
}
