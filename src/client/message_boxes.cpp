#include "client/message_boxes.h"

#include "app/user_messages.h"

#include <QMessageBox>
#include <QPointer>

namespace {

class message_boxes_t : public message_sink_t
{
public:
    void show_critical(const QString& title, const QString& text) override
    {
        QMessageBox::critical(parent, title, text, QMessageBox::Ok);
    }
    void show_warning(const QString& title, const QString& text) override
    {
        QMessageBox::warning(parent, title, text, QMessageBox::Ok);
    }
    bool ask_question(const QString& title, const QString& text) override
    {
        return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }

    QPointer<QWidget> parent;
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
