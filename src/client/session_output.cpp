// The session's output: what the port tests, the ssh chain and the viewer
// print, live, for the running session and the ones before it.

#include "app/remote_main_window.h"
#include "client/remote_client.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QMenu>
#include <QPlainTextEdit>
#include <QVBoxLayout>

// Lines kept in the window; older ones go first.
static const int SESSION_OUTPUT_LINES = 20000;

void remote_client_t::add_session_output_action(QMenu* menu)
{
    auto* action = new QAction("Session &Output", menu);
    action->setObjectName("actionSession_Output");
    action->setToolTip("Show what the port tests, the ssh chain and the VNC viewer print");
    menu->addAction(action);
    connect(action, &QAction::triggered, this, &remote_client_t::show_session_output);
}

QPlainTextEdit* remote_client_t::session_output()
{
    if (!_session_output) {
        _session_output_window = new QDialog(_main_window);
        _session_output_window->setObjectName("session_output_dialog");
        _session_output_window->setWindowTitle("Session Output");
        _session_output_window->resize(760, 420);
        _session_output = new QPlainTextEdit(_session_output_window);
        _session_output->setObjectName("session_output_textEdit");
        _session_output->setReadOnly(true);
        _session_output->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        _session_output->setMaximumBlockCount(SESSION_OUTPUT_LINES);
        _session_output->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        _session_output->setAccessibleName("Session output");
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, _session_output_window);
        connect(buttons, &QDialogButtonBox::rejected, _session_output_window, &QDialog::hide);
        auto* layout = new QVBoxLayout(_session_output_window);
        layout->addWidget(_session_output);
        layout->addWidget(buttons);
    }
    return _session_output;
}

void remote_client_t::show_session_output()
{
    session_output();
    _session_output_window->show();
    _session_output_window->raise();
    _session_output_window->activateWindow();
}
