#pragma once
// Small pieces shared by the window's tests: catching what the client prints
// on standard output, and answering the modal message boxes it shows.

#include "stdout_capture.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QFile>
#include <QTimer>

// Answers every modal message box that appears while it lives, pressing the
// given button (or the box's default/escape button), and keeps what each box
// said.
class message_box_driver_t
{
public:
    explicit message_box_driver_t(QMessageBox::StandardButton answer = QMessageBox::NoButton)
        : message_box_driver_t(QList<QMessageBox::StandardButton>{answer})
    {
    }
    // One answer for each box in turn; the last one for every box after.
    explicit message_box_driver_t(const QList<QMessageBox::StandardButton>& answers) : _answers(answers)
    {
        QObject::connect(&_timer, &QTimer::timeout, [this] { poll(); });
        _timer.start(20);
    }
    // Presses the button that reads `answer`.
    explicit message_box_driver_t(const QString& answer) : message_box_driver_t() { _answer_text = answer; }

    struct box_t
    {
        QMessageBox::Icon icon;
        QString title;
        QString text;
        QStringList buttons; // their texts, in alphabetical order
    };
    QList<box_t> boxes;

private:
    void poll()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        QStringList texts;
        for (QAbstractButton* candidate : box->buttons())
            texts << candidate->text().remove('&');
        texts.sort();
        boxes.append({box->icon(), box->windowTitle(), box->text(), texts});
        const QMessageBox::StandardButton answer = _answers.value(qMin(boxes.size(), _answers.size()) - 1);
        QAbstractButton* button = answer != QMessageBox::NoButton ? box->button(answer) : nullptr;
        for (QAbstractButton* candidate : box->buttons())
            if (!_answer_text.isEmpty() && candidate->text() == _answer_text)
                button = candidate;
        if (!button)
            button = box->defaultButton() ? static_cast<QAbstractButton*>(box->defaultButton()) : box->escapeButton();
        if (!button && !box->buttons().isEmpty())
            button = box->buttons().first();
        if (button)
            button->click();
    }
    QList<QMessageBox::StandardButton> _answers;
    QString _answer_text;
    QTimer _timer;
};

// Writes a copy of the shipped form FORM (a file name in ui/) into `dir` with the
// object `object` renamed, so that a lookup of that name fails. False when the
// form does not hold exactly one such object.
inline bool write_form_without(const QString& form, const QString& object, const QString& dir)
{
    QFile original(QStringLiteral(RDC_SOURCE_DIR "/ui/") + form);
    if (!original.open(QIODevice::ReadOnly))
        return false;
    QString text = QString::fromUtf8(original.readAll());
    const QString attribute = "name=\"" + object + "\"";
    if (text.count(attribute) != 1)
        return false;
    text.replace(attribute, "name=\"renamed_" + object + "\"");
    QFile copy(dir + "/" + form);
    return copy.open(QIODevice::WriteOnly) && copy.write(text.toUtf8()) > 0;
}
