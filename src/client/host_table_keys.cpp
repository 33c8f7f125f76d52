#include "client/host_table_keys.h"

#include <QAccessible>
#include <QChildEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableWidget>

namespace {

// The authentication kind's column: a combobox, not an editor, changes it.
const int KIND_COLUMN = 1;

QString place_name(const QAbstractItemModel* model, int row, int column)
{
    return QStringLiteral("Hop %1 %2")
        .arg(row + 1)
        .arg(model->headerData(column, Qt::Horizontal).toString().toLower());
}

// A cell says where it is as its name and what it holds as its description,
// wherever its row moves.
class hop_cell_t : public QTableWidgetItem
{
public:
    using QTableWidgetItem::QTableWidgetItem;

    QVariant data(int role) const override
    {
        if (role == Qt::AccessibleTextRole && tableWidget())
            return place_name(tableWidget()->model(), row(), column());
        if (role == Qt::AccessibleDescriptionRole) {
            // Under the kind's combobox: what it shows.
            if (auto* box = tableWidget() ? qobject_cast<QComboBox*>(tableWidget()->cellWidget(row(), column()))
                                          : nullptr)
                return box->currentText();
            return text();
        }
        return QTableWidgetItem::data(role);
    }

    QTableWidgetItem* clone() const override { return new hop_cell_t(*this); }
};

// The box of a row's authentication kind fills its cell, so the table cannot
// show that the cell is current: the box shows it has the focus with a frame
// as strong as the table's own highlight.
class kind_box_t : public QComboBox
{
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QComboBox::paintEvent(event);
        if (!hasFocus())
            return;
        QPainter painter(this);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};

// The editor of a cell says which hop and column it edits.
class named_editor_delegate_t : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        if (index.column() == KIND_COLUMN)
            return nullptr;
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (editor)
            editor->setAccessibleName(place_name(index.model(), index.row(), index.column()));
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
            if (watched == _table) {
                enter(static_cast<QFocusEvent*>(event)->reason());
                announce_current_cell();
            }
            else if (watched->parent() == _table->viewport())
                follow_focus(static_cast<QWidget*>(watched));
            return false;
        case QEvent::KeyPress:
            return !_leaving && (watched == _table || watched->parent() == _table->viewport()) &&
                   key_pressed(watched, static_cast<QKeyEvent*>(event));
        default:
            return false;
        }
    }

private:
    // The last row with text in any cell; the text being typed into the
    // current cell counts. -1 when no row is in use.
    int last_row_in_use(QObject* typing_in) const
    {
        const QModelIndex current = _table->currentIndex();
        auto* editor = qobject_cast<QLineEdit*>(typing_in);
        int last = editor && current.isValid() && !editor->text().isEmpty() ? current.row() : -1;
        for (int row = _table->rowCount() - 1; row > last; --row) {
            for (int column = 0; column < _table->columnCount(); ++column) {
                QTableWidgetItem* item = _table->item(row, column);
                if (column != KIND_COLUMN && item && !item->text().isEmpty())
                    return row;
            }
        }
        return last;
    }

    // Where Tab stops last: the Host cell of the first empty row, or the last
    // cell when every row is in use.
    QModelIndex last_stop(QObject* typing_in) const
    {
        const int last = last_row_in_use(typing_in);
        if (last + 1 < _table->rowCount())
            return _table->model()->index(last + 1, 0);
        return _table->model()->index(last, _table->columnCount() - 1);
    }

    // Tabbing in (or coming by the group's letter) starts at the first cell,
    // tabbing back in at the last stop.
    void enter(Qt::FocusReason reason)
    {
        if (reason == Qt::TabFocusReason || reason == Qt::ShortcutFocusReason)
            _table->setCurrentCell(0, 0);
        else if (reason == Qt::BacktabFocusReason)
            _table->setCurrentIndex(last_stop(nullptr));
    }

    // A screen reader hears of the table getting the focus after it heard of
    // the current cell: it is told of the cell again once the table has it.
    void announce_current_cell()
    {
        if (!QAccessible::isActive())
            return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                const QModelIndex current = _table->currentIndex();
                QAccessibleInterface* table = QAccessible::queryAccessibleInterface(_table);
                if (!_table->hasFocus() || !current.isValid() || !table || !table->tableInterface())
                    return;
                if (QAccessibleInterface* cell = table->tableInterface()->cellAt(current.row(), current.column())) {
                    QAccessibleEvent focus(cell, QAccessible::Focus);
                    QAccessible::updateAccessibility(&focus);
                }
            },
            Qt::QueuedConnection);
    }

    // A combobox clicked makes its cell the current one.
    void follow_focus(QWidget* widget)
    {
        for (int row = 0; row < _table->rowCount(); ++row) {
            if (_table->cellWidget(row, KIND_COLUMN) == widget) {
                if (_table->currentRow() != row || _table->currentColumn() != KIND_COLUMN)
                    _table->setCurrentCell(row, KIND_COLUMN);
                return;
            }
        }
    }

    bool key_pressed(QObject* watched, QKeyEvent* key)
    {
        const bool backwards =
            key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && key->modifiers() & Qt::ShiftModifier);
        if (key->key() != Qt::Key_Tab && !backwards)
            return false;
        const QModelIndex current = _table->currentIndex();
        bool at_end = !current.isValid() || key->modifiers() & Qt::ControlModifier;
        if (!at_end && backwards) {
            at_end = current.row() == 0 && current.column() == 0;
        } else if (!at_end) {
            const QModelIndex last = last_stop(watched);
            at_end = current.row() > last.row() || (current.row() == last.row() && current.column() >= last.column());
        }
        if (at_end) {
            leave(!backwards);
            return true;
        }
        return false;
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

QComboBox* new_kind_box(QWidget* parent)
{
    return new kind_box_t(parent);
}

QTableWidgetItem* new_hop_cell(const QString& text)
{
    return new hop_cell_t(text);
}

void name_hop_cells(QTableWidget* table, int row)
{
    for (int column = 0; column < table->columnCount(); ++column) {
        if (table->item(row, column))
            continue;
        auto* cell = new hop_cell_t;
        // The combobox over it edits the kind.
        if (column == KIND_COLUMN)
            cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
        table->setItem(row, column, cell);
    }
}

void forget_hop_cells(QTableWidget* table)
{
    // Clearing the contents resets the table's model; the cells a screen
    // reader was given before would otherwise stay, empty and nameless.
    if (!QAccessible::isActive())
        return;
    QAccessibleTableModelChangeEvent reset(table, QAccessibleTableModelChangeEvent::ModelReset);
    QAccessible::updateAccessibility(&reset);
}

void drive_host_table_by_keys(QTableWidget* table)
{
    table->setTabKeyNavigation(true);
    table->setItemDelegate(new named_editor_delegate_t(table));
    // Cells the user types into are made from this one.
    table->setItemPrototype(new hop_cell_t);
    new host_table_keys_t(table);
}
