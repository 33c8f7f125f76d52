#include "client/message_boxes.h"

#include "app/user_messages.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>

namespace {

class message_boxes_t : public message_sink_t
{
public:
    void show_critical(const QString& title, const QString& text) override
    {
        show(QMessageBox::Critical, title, text, false);
    }
    void show_warning(const QString& title, const QString& text) override
    {
        show(QMessageBox::Warning, title, text, false);
    }
    bool offer_launch_again(const QString& title, const QString& text) override
    {
        return show(QMessageBox::Critical, title, text, true);
    }

    // OK, and Help when there is help; with `again`, Launch Again too, which
    // gives true. Help opens the box's entry, and the box stays.
    bool show(QMessageBox::Icon icon, const QString& title, const QString& text, bool again)
    {
        QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
        QAbstractButton* launch = nullptr;
        if (again) {
            launch = box.addButton(QMessageBox::Retry);
            launch->setText(QStringLiteral("Launch Again"));
        }
        QAbstractButton* help = open_help ? box.addButton(QMessageBox::Help) : nullptr;
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
        for (;;) {
            box.exec();
            if (!help || box.clickedButton() != help)
                break;
            open_help(help_entry_for(title));
        }
        return launch && box.clickedButton() == launch;
    }

    bool ask_question(const QString& title, const QString& text) override
    {
        return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }

    int ask_choice(const QString& title, const QString& text, const QStringList& choices, int answer) override
    {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
        QList<QAbstractButton*> buttons;
        for (const QString& choice : choices)
            buttons << box.addButton(choice, QMessageBox::AcceptRole);
        if (answer >= 0 && answer < buttons.size()) {
            box.setDefaultButton(qobject_cast<QPushButton*>(buttons[answer]));
            box.setEscapeButton(buttons[answer]);
        }
        box.exec();
        const int taken = int(buttons.indexOf(box.clickedButton()));
        return taken >= 0 ? taken : answer;
    }

    // The host's question as ssh asks it; a host key with Yes and No, anything
    // else with a masked field, OK and Cancel.
    hop_answer_t ask_hop_question(const hop_question_t& question, QByteArray* answer) override
    {
        const QString title = "Question from " + question.host;
        QString text = question.host + " asks:\n\n" + question.prompt.trimmed();
        if (question.again)
            text += "\n\nAsked again: the port test's connection to " + question.host +
                    " cannot be reused for the session.";
        if (question.kind == hop_question_t::host_key) {
            QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
            box.setObjectName("hop_question_box");
            box.setDefaultButton(QMessageBox::No);
            if (box.exec() != QMessageBox::Yes)
                return hop_answer_t::cancelled;
            *answer = "yes";
            return hop_answer_t::answered;
        }
        QInputDialog dialog(parent);
        dialog.setObjectName("hop_question_dialog");
        dialog.setWindowTitle(title);
        dialog.setLabelText(text);
        dialog.setTextEchoMode(QLineEdit::Password);
        dialog.setWindowModality(Qt::ApplicationModal);
        if (dialog.exec() != QDialog::Accepted)
            return hop_answer_t::cancelled;
        QString typed = dialog.textValue();
        *answer = typed.toLocal8Bit();
        typed.fill(QChar(0));
        dialog.setTextValue(QString());
        return hop_answer_t::answered;
    }

    QPointer<QWidget> parent;
    std::function<void(const QString&)> open_help;
};

message_boxes_t* boxes = nullptr;

} // namespace

void install_message_boxes()
{
    if (!boxes)
        boxes = new message_boxes_t;
    install_message_sink(boxes);
}

void set_message_boxes_parent(QWidget* parent)
{
    if (boxes)
        boxes->parent = parent;
}

void set_message_boxes_help(std::function<void(const QString& entry)> open_help)
{
    if (boxes)
        boxes->open_help = std::move(open_help);
}
