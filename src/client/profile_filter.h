#pragma once
// The profile list's companions: the filter box over it, which narrows the
// list to the names that hold every word typed, and the hint that takes the
// list's place while there are no profiles at all.
//
// Keys in the filter box: Down or Enter goes to the list at the first profile
// shown (Enter also makes it the current one), Escape empties the box. Up in
// the list's first row goes back to the box, and Ctrl+F comes to it from
// anywhere in the window.

#include <QObject>
#include <QPointer>
#include <QString>

class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

class profile_filter_t : public QObject
{
    Q_OBJECT

public:
    // `filter`, `hint` and `caption` may be null (a form without them): the
    // list then works as a plain list. The object belongs to the list; whoever
    // takes the window down deletes it first, before the list's model goes.
    profile_filter_t(QListWidget* list, QLineEdit* filter, QFrame* hint, QLabel* caption);

    // Whether a name is shown for the filter text.
    static bool matches(const QString& name, const QString& filter);
    // Shows every profile again.
    void clear();
    QString text() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply(int first, int last, bool look_at_all);
    void text_changed(const QString& text);
    void update_hint();
    void current_changed(QListWidgetItem* current);
    // The first row the filter shows, or -1.
    int first_shown() const;
    void pick(bool make_current);

    QListWidget* _list;
    // The form's other parts may go before the list does.
    QPointer<QLineEdit> _filter;
    QPointer<QFrame> _hint;
    QPointer<QLabel> _caption;
    // What the rows were last filtered for.
    QString _applied;
};
