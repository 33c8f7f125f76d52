#include "client/host_table_keys.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QStyledItemDelegate>
#include <QTableWidget>

namespace {

// The editor of a cell says which hop and column it edits.
class named_editor_delegate_t : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (editor) {
            const QString column =
                index.model()->headerData(index.column(), Qt::Horizontal).toString().toLower();
            editor->setAccessibleName(QStringLiteral("Hop %1 %2").arg(index.row() + 1).arg(column));
        }
        return editor;
    }
};

class host_table_keys_t : public QObject
{
public:
    explicit host_table_keys_t(QTableWidget* table) : QObject(table), _table(table)
    {
        table->installEventFilter(this);
        // Cell widgets and editors live in the viewport; each is watched once it
        // is shown, after the delegate's own filter, so that this one sees its
        // keys first.
        table->viewport()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ChildPolished:
            if (watched == _table->viewport()) {
                QObject* child = static_cast<QChildEvent*>(event)->child();
                if (child->isWidgetType())
                    child->installEventFilter(this);
            }
            return false;
        case QEvent::FocusIn:
            if (watched == _table)
                enter(static_cast<QFocusEvent*>(event)->reason());
            return false;
        case QEvent::KeyPress:
            return !_leaving && (watched == _table || watched->parent() == _table->viewport()) &&
                   key_pressed(static_cast<QKeyEvent*>(event));
        default:
            return false;
        }
    }

private:
    // Tabbing in (or coming by the group's letter) starts at the first cell,
    // tabbing back in at the last.
    void enter(Qt::FocusReason reason)
    {
        if (reason == Qt::TabFocusReason || reason == Qt::ShortcutFocusReason)
            _table->setCurrentCell(0, 0);
        else if (reason == Qt::BacktabFocusReason)
            _table->setCurrentCell(_table->rowCount() - 1, _table->columnCount() - 1);
    }

    bool key_pressed(QKeyEvent* key)
    {
        const bool backwards =
            key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && key->modifiers() & Qt::ShiftModifier);
        if (key->key() != Qt::Key_Tab && !backwards)
            return false;
        const QModelIndex current = _table->currentIndex();
        const bool at_end = !current.isValid() ||
                            (backwards ? current.row() == 0 && current.column() == 0
                                       : current.row() == _table->rowCount() - 1 &&
                                             current.column() == _table->columnCount() - 1);
        if (!(key->modifiers() & Qt::ControlModifier) && !at_end)
            return false;
        leave(!backwards);
        return true;
    }

    // Moves the focus on to the widget after (or before) the table, as Tab
    // does elsewhere. Taking the focus first closes and commits an open editor.
    void leave(bool forward)
    {
        _leaving = true;
        _table->setFocus(Qt::OtherFocusReason);
        const bool walks_cells = _table->tabKeyNavigation();
        _table->setTabKeyNavigation(false);
        QKeyEvent tab(QEvent::KeyPress, forward ? Qt::Key_Tab : Qt::Key_Backtab, Qt::NoModifier);
        QCoreApplication::sendEvent(_table, &tab);
        _table->setTabKeyNavigation(walks_cells);
        _leaving = false;
    }

    QTableWidget* _table;
    bool _leaving = false;
};

} // namespace

void drive_host_table_by_keys(QTableWidget* table)
{
    table->setTabKeyNavigation(true);
    table->setItemDelegate(new named_editor_delegate_t(table));
    new host_table_keys_t(table);
}
