#include "client/message_boxes.h"

#include "app/user_messages.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QStyle>
#include <QScreen>
#include <QSpacerItem>
#include <QPushButton>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QRegularExpression>

namespace {

// A dialog is made at least as wide as its title needs, so that the window
// manager does not cut it ("Delet…rofile"): the title in a title bar's bold
// font, and room for the icon and the window's buttons beside it. A message
// box sizes itself from its contents, so it gets a strut in its layout.
void fit_title(QDialog* dialog)
{
    QFont font = dialog->font();
    font.setBold(true);
    const int wanted = QFontMetrics(font).horizontalAdvance(dialog->windowTitle()) + 8 * font.pointSize() + 120;
    const int at_most = dialog->screen() ? dialog->screen()->availableGeometry().width() * 3 / 4 : wanted;
    const int width = qMin(wanted, at_most);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()); grid && qobject_cast<QMessageBox*>(dialog))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      grid->columnCount());
    else if (QLabel* label = dialog->findChild<QLabel*>())
        // An input dialog fits its size to its contents, its label's among them.
        label->setMinimumWidth(width - 2 * dialog->style()->pixelMetric(QStyle::PM_LayoutLeftMargin));
    else
        dialog->setMinimumWidth(width);
}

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
        fit_title(&box);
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
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
        box.setDefaultButton(QMessageBox::Yes);
        fit_title(&box);
        return box.exec() == QMessageBox::Yes;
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
        fit_title(&box);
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
        if (question.kind == hop_question_t::host_key)
            return ask_host_key(question, answer);
        QInputDialog dialog(parent);
        dialog.setObjectName("hop_question_dialog");
        dialog.setWindowTitle(title);
        dialog.setLabelText(text);
        dialog.setTextEchoMode(QLineEdit::Password);
        dialog.setWindowModality(Qt::ApplicationModal);
        fit_title(&dialog);
        if (dialog.exec() != QDialog::Accepted)
            return hop_answer_t::cancelled;
        QString typed = dialog.textValue();
        *answer = typed.toLocal8Bit();
        typed.fill(QChar(0));
        dialog.setTextValue(QString());
        return hop_answer_t::answered;
    }

    // ssh's question about a host it does not know, in plain words: the host,
    // its key's fingerprint, and the two answers on the buttons. ssh's own
    // words are under Show Details.
    hop_answer_t ask_host_key(const hop_question_t& question, QByteArray* answer)
    {
        static const QRegularExpression key_line(QStringLiteral("(\\S+) key fingerprint is (\\S+?)\\.?\\s*$"),
                                                 QRegularExpression::MultilineOption);
        const QRegularExpressionMatch key = key_line.match(question.prompt);
        QString text = "This computer has not connected to " + question.host + " before, so it cannot tell yet "
                       "whether it is really that host.";
        if (key.hasMatch())
            text += "\n\nThe host shows this key (" + key.captured(1) + "):\n" + key.captured(2);
        text += "\n\nTrust it only if that is the key your administrator gave you for " + question.host +
                ". Once trusted, the host is added to your known hosts and this is not asked again.";
        if (question.again)
            text += "\n\nAsked again: the port test's connection to " + question.host +
                    " cannot be reused for the session.";
        QMessageBox box(QMessageBox::Question, "Unknown Host " + question.host, text,
                        QMessageBox::Yes | QMessageBox::No, parent);
        box.setObjectName("hop_question_box");
        box.button(QMessageBox::Yes)->setText("&Trust and Connect");
        box.button(QMessageBox::No)->setText("&Cancel Launch");
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        QString asked = question.prompt.trimmed();
        // The answers are the buttons now, not words to type.
        asked.remove(QRegularExpression(QStringLiteral("\\s*\\(yes/no[^)]*\\)\\?$")));
        box.setDetailedText(question.host + " asks:\n\n" + asked);
        fit_title(&box);
        if (box.exec() != QMessageBox::Yes)
            return hop_answer_t::cancelled;
        *answer = "yes";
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
