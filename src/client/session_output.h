#pragma once
// The Session Output window: what the port tests, the chain and the viewer
// print, shown as a terminal shows it. A carriage return goes back to the start
// of the line (the next text replaces the line, so a progress display keeps to
// one line), only the newest MAX_LINES lines are kept and each line only up to
// MAX_LINE_BYTES (a longer one is cut and ends in an ellipsis). Bytes that are
// not UTF-8 text show as replacement characters.
//
// The output is kept as bytes and turned into text only for the window, which
// is made the first time it is shown and updated a few times a second while it
// is open. What arrives is kept as the pieces it came in (no copy) until the
// window shows it or they grow large; lines that scroll out before the window
// would show them are never taken apart, so a flood costs a look for line ends
// in the newest part.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <deque>

class QDialog;
class QPlainTextEdit;
class QWidget;

class session_output_t : public QObject
{
    Q_OBJECT

public:
    static constexpr int MAX_LINES = 2000;
    static constexpr int MAX_LINE_BYTES = 1000;
    // How long the window lets new output gather before it shows it.
    static constexpr int REFRESH_MSECS = 250;

    // The window, once made, belongs to `window_parent`.
    session_output_t(QWidget* window_parent, QObject* parent);

    // Output as it arrives, any bytes in any pieces.
    void append(const QByteArray& bytes);
    // A line of the client's own that opens a session's output.
    void start_section(const QString& heading);
    // Makes the window if need be, brings it up to date and shows it.
    void show();

    // The window and its text view; null until first shown.
    QDialog* window() const { return _window; }
    QPlainTextEdit* view() const { return _view; }

private:
    void settle();
    bool drop_scrolled_out();
    void take(const char* data, qsizetype size);
    void take_segment(const char* data, qsizetype size);
    void add_to_line(const char* data, qsizetype size);
    void end_line();
    void refresh();
    static QString text_of(const QByteArray& line);

    QPointer<QWidget> _window_parent;
    QDialog* _window = nullptr;
    QPlainTextEdit* _view = nullptr;
    QTimer _refresh_timer;

    // What arrived since the lines were last brought up to date: its pieces,
    // the first of them from _raw_from on.
    std::deque<QByteArray> _raw;
    qsizetype _raw_from = 0;
    qsizetype _raw_bytes = 0;
    // The complete lines and the one being written.
    std::deque<QByteArray> _lines;
    QByteArray _line;
    // A carriage return came last: the next text starts the line again.
    bool _return_pending = false;
    // Lines ended so far, and how many of them the view shows.
    quint64 _ended_lines = 0;
    quint64 _shown_lines = 0;
    // The view must be filled anew (more went by than it could take in part).
    bool _view_stale = true;
};
