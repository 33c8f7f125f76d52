#include "client/session_output.h"

#include "app/remote_main_window.h"
#include "client/remote_client.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>
#include <cstring>

// Raw output is looked at once this much has gathered (or when the window is
// brought up to date): what has scrolled out goes, and when the rest is still
// half as large (long lines, or none ended), it is taken into lines.
static const qsizetype RAW_BATCH_BYTES = 512 * 1024;
static const char ELLIPSIS[] = "\xe2\x80\xa6";

session_output_t::session_output_t(QWidget* window_parent, QObject* parent)
    : QObject(parent), _window_parent(window_parent)
{
    _refresh_timer.setSingleShot(true);
    _refresh_timer.setInterval(REFRESH_MSECS);
    connect(&_refresh_timer, &QTimer::timeout, this, &session_output_t::refresh);
}

void session_output_t::append(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    _raw.push_back(bytes);
    _raw_bytes += bytes.size();
    if (_raw_bytes >= RAW_BATCH_BYTES && (!drop_scrolled_out() || _raw_bytes >= RAW_BATCH_BYTES / 2))
        settle();
    if (_window && _window->isVisible() && !_refresh_timer.isActive())
        _refresh_timer.start();
}

void session_output_t::start_section(const QString& heading)
{
    settle();
    if (!_line.isEmpty())
        end_line();
    _line = heading.toUtf8();
    end_line();
    if (_window && _window->isVisible() && !_refresh_timer.isActive())
        _refresh_timer.start();
}

// Of more than MAX_LINES line ends in the raw output, only what follows the
// last MAX_LINES + 1 matters: everything before it scrolls out, and goes.
// True when something went.
bool session_output_t::drop_scrolled_out()
{
    int line_ends = 0;
    for (size_t i = _raw.size(); i-- > 0;) {
        const char* data = _raw[i].constData();
        const qsizetype begin = i == 0 ? _raw_from : 0;
        qsizetype end = _raw[i].size();
        while (end > begin) {
            const void* found = memrchr(data + begin, '\n', size_t(end - begin));
            if (!found)
                break;
            end = static_cast<const char*>(found) - data;
            if (++line_ends <= MAX_LINES)
                continue;
            _raw.erase(_raw.begin(), _raw.begin() + qsizetype(i));
            _raw_from = end + 1;
            if (_raw_from == _raw.front().size()) {
                _raw.pop_front();
                _raw_from = 0;
            }
            _raw_bytes = -_raw_from;
            for (const QByteArray& piece : _raw)
                _raw_bytes += piece.size();
            _lines.clear();
            _line.clear();
            _return_pending = false;
            _view_stale = true;
            return true;
        }
    }
    return false;
}

// Takes the raw output into lines.
void session_output_t::settle()
{
    if (_raw.empty())
        return;
    drop_scrolled_out();
    for (const QByteArray& piece : _raw) {
        take(piece.constData() + _raw_from, piece.size() - _raw_from);
        _raw_from = 0;
    }
    _raw.clear();
    _raw_bytes = 0;
}

void session_output_t::take(const char* data, qsizetype size)
{
    const char* const end = data + size;
    while (data < end) {
        const char* newline = static_cast<const char*>(memchr(data, '\n', size_t(end - data)));
        const char* segment_end = newline ? newline : end;
        take_segment(data, segment_end - data);
        if (!newline)
            break;
        end_line();
        data = newline + 1;
    }
}

// Text without line feeds: after a carriage return, the text that follows
// replaces the line; carriage returns at its end wait for the text after them
// (a line feed keeps the line as it is).
void session_output_t::take_segment(const char* data, qsizetype size)
{
    qsizetype text_end = size;
    while (text_end > 0 && data[text_end - 1] == '\r')
        --text_end;
    if (text_end > 0) {
        const void* found = memrchr(data, '\r', size_t(text_end));
        const char* from = found ? static_cast<const char*>(found) + 1 : data;
        if (found || _return_pending)
            _line.clear();
        add_to_line(from, text_end - (from - data));
    }
    if (size > 0)
        _return_pending = text_end < size;
}

void session_output_t::add_to_line(const char* data, qsizetype size)
{
    const qsizetype room = MAX_LINE_BYTES - _line.size();
    if (room <= 0) {
        // Cut: the ellipsis says so, once.
        if (_line.size() == MAX_LINE_BYTES && size > 0)
            _line.append(ELLIPSIS);
        return;
    }
    _line.append(data, qMin(room, size));
    if (size > room)
        _line.append(ELLIPSIS);
}

void session_output_t::end_line()
{
    _lines.push_back(_line);
    _line = QByteArray();
    _return_pending = false;
    ++_ended_lines;
    // The line being written counts as one.
    while (_lines.size() >= size_t(MAX_LINES))
        _lines.pop_front();
}

// Invalid UTF-8 and control characters other than tabs show as replacement characters.
QString session_output_t::text_of(const QByteArray& line)
{
    QString text = QString::fromUtf8(line);
    for (QChar& c : text) {
        const char16_t code = c.unicode();
        if ((code < 0x20 && code != '\t') || code == 0x7f)
            c = QChar::ReplacementCharacter;
    }
    return text;
}

// Shows what is new since the last time: the line that was being written is
// replaced, with the lines after it; after a flood, the view is filled anew.
void session_output_t::refresh()
{
    settle();
    if (!_view)
        return;
    QScrollBar* scroll = _view->verticalScrollBar();
    const bool at_end = scroll->value() == scroll->maximum();
    const quint64 added = _ended_lines - _shown_lines;
    QStringList texts;
    if (_view_stale || added > quint64(_lines.size())) {
        texts.reserve(qsizetype(_lines.size()) + 1);
        for (const QByteArray& line : _lines)
            texts.append(text_of(line));
        texts.append(text_of(_line));
        _view->setPlainText(texts.join('\n'));
    } else {
        for (size_t i = _lines.size() - size_t(added); i < _lines.size(); ++i)
            texts.append(text_of(_lines[i]));
        texts.append(text_of(_line));
        QTextCursor cursor(_view->document());
        cursor.movePosition(QTextCursor::End);
        cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
        cursor.insertText(texts.join('\n'));
    }
    _shown_lines = _ended_lines;
    _view_stale = false;
    if (at_end)
        scroll->setValue(scroll->maximum());
}

void session_output_t::show()
{
    if (!_window) {
        _window = new QDialog(_window_parent);
        _window->setObjectName("session_output_dialog");
        _window->setWindowTitle("Session Output");
        _window->resize(760, 420);
        _view = new QPlainTextEdit(_window);
        _view->setObjectName("session_output_textEdit");
        _view->setReadOnly(true);
        _view->setUndoRedoEnabled(false);
        _view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        _view->setLineWrapMode(QPlainTextEdit::NoWrap);
        _view->setMaximumBlockCount(MAX_LINES);
        _view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        _view->setAccessibleName("Session output");
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, _window);
        connect(buttons, &QDialogButtonBox::rejected, _window, &QDialog::hide);
        auto* layout = new QVBoxLayout(_window);
        layout->addWidget(_view);
        layout->addWidget(buttons);
        _view_stale = true;
    }
    refresh();
    _window->show();
    _window->raise();
    _window->activateWindow();
}

void remote_client_t::add_session_output_action(QMenu* menu)
{
    auto* action = new QAction("Session &Output", menu);
    action->setObjectName("actionSession_Output");
    action->setToolTip("Show what the port tests, the ssh chain and the VNC viewer print");
    menu->addAction(action);
    connect(action, &QAction::triggered, this, &remote_client_t::show_session_output);
}

session_output_t* remote_client_t::session_output()
{
    if (!_session_output)
        _session_output = new session_output_t(_main_window, this);
    return _session_output;
}

void remote_client_t::show_session_output()
{
    session_output()->show();
}
