#pragma once
// Answers the file dialogs that appear while it lives: each one gets the next
// path of the list typed in and accepted, or is cancelled when the list is
// used up. Keeps the captions it saw.

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QStringList>
#include <QTimer>

class file_dialog_driver_t
{
public:
    explicit file_dialog_driver_t(const QStringList& answers) : _answers(answers)
    {
        QObject::connect(&_timer, &QTimer::timeout, [this] { poll(); });
        _timer.start(20);
    }

    QStringList captions;
    // The file type filters each dialog offered, joined as the program gives them.
    QStringList filters;

private:
    void poll()
    {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        captions << dialog->windowTitle();
        filters << dialog->nameFilters().join(";;");
        if (_answers.isEmpty()) {
            dialog->reject();
            return;
        }
        // Typed into the file name field, as a user would.
        const QString answer = _answers.takeFirst();
        dialog->setDirectory(QFileInfo(answer).absolutePath());
        if (auto* name_edit = dialog->findChild<QLineEdit*>("fileNameEdit"))
            name_edit->setText(QFileInfo(answer).fileName());
        QMetaObject::invokeMethod(dialog, "accept");
    }
    QStringList _answers;
    QTimer _timer;
};
