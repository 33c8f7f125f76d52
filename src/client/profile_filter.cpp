#include "client/profile_filter.h"

#include <QAbstractItemModel>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QShortcut>
#include <QStringList>

profile_filter_t::profile_filter_t(QListWidget* list, QLineEdit* filter, QFrame* hint, QLabel* caption)
    : QObject(list), _list(list), _filter(filter), _hint(hint), _caption(caption)
{
    QAbstractItemModel* model = list->model();
    // The list is refilled whole (a save, an import, a change by another
    // program): the new rows are filtered as they come.
    connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        apply(first, last, true);
        update_hint();
    });
    connect(model, &QAbstractItemModel::rowsRemoved, this, &profile_filter_t::update_hint);
    connect(model, &QAbstractItemModel::modelReset, this, &profile_filter_t::update_hint);
    connect(list, &QListWidget::currentItemChanged, this, &profile_filter_t::current_changed);
    list->installEventFilter(this);
    if (_filter) {
        connect(_filter, &QLineEdit::textChanged, this, &profile_filter_t::text_changed);
        _filter->installEventFilter(this);
        auto* find = new QShortcut(QKeySequence::Find, list->window());
        connect(find, &QShortcut::activated, _filter, [this] {
            _filter->setFocus(Qt::ShortcutFocusReason);
            _filter->selectAll();
        });
    }
    update_hint();
}

bool profile_filter_t::matches(const QString& name, const QString& filter)
{
    for (const QString& word : filter.split(' ', Qt::SkipEmptyParts))
        if (!name.contains(word, Qt::CaseInsensitive))
            return false;
    return true;
}

void profile_filter_t::clear()
{
    if (_filter)
        _filter->clear();
}

QString profile_filter_t::text() const
{
    return _applied;
}

// Filters rows first..last. When the filter only grew longer, a row it hid
// stays hidden and is not looked at again.
void profile_filter_t::apply(int first, int last, bool look_at_all)
{
    for (int row = first; row <= last; ++row) {
        const bool hidden = _list->isRowHidden(row);
        if (hidden && !look_at_all)
            continue;
        const bool hide = !_applied.isEmpty() && !matches(_list->item(row)->text(), _applied);
        if (hide != hidden)
            _list->setRowHidden(row, hide);
    }
}

void profile_filter_t::text_changed(const QString& text)
{
    const QString before = _applied;
    _applied = text.simplified();
    if (_applied == before)
        return;
    // Every word of the old text still in the new one: the rows it hid stay hidden.
    const QStringList old_words = before.split(' ', Qt::SkipEmptyParts);
    const QStringList new_words = _applied.split(' ', Qt::SkipEmptyParts);
    bool narrowing = !old_words.isEmpty() && old_words.size() <= new_words.size();
    for (int i = 0; narrowing && i < old_words.size(); ++i)
        narrowing = new_words[i].contains(old_words[i], Qt::CaseInsensitive);
    apply(0, _list->count() - 1, !narrowing);
    // The current profile stays in sight when the filter shows it.
    if (QListWidgetItem* current = _list->currentItem())
        if (!current->isHidden())
            _list->scrollToItem(current);
}

void profile_filter_t::update_hint()
{
    const bool empty = _list->count() == 0;
    if (_hint)
        _hint->setVisible(empty);
    _list->setVisible(!empty || !_hint);
    if (_filter)
        _filter->setVisible(!empty || !_hint);
    // The caption's letter leads to what is there.
    if (_caption && _hint) {
        QWidget* first_button = _hint->findChild<QWidget*>("new_profile_hint_button");
        _caption->setBuddy(empty && first_button ? first_button : static_cast<QWidget*>(_list));
    }
}

// A profile chosen while the filter hides it (saved under a new name, imported)
// is shown: the filter is emptied.
void profile_filter_t::current_changed(QListWidgetItem* current)
{
    if (current && current->isHidden())
        clear();
}

int profile_filter_t::first_shown() const
{
    for (int row = 0; row < _list->count(); ++row)
        if (!_list->isRowHidden(row))
            return row;
    return -1;
}

void profile_filter_t::pick(bool make_current)
{
    QListWidgetItem* current = _list->currentItem();
    if (make_current || !current || current->isHidden()) {
        const int row = first_shown();
        if (row < 0)
            return;
        _list->setCurrentRow(row);
    }
    _list->setFocus(Qt::TabFocusReason);
}

bool profile_filter_t::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & ~Qt::KeypadModifier)
        return false;
    if (watched == _filter) {
        switch (key->key()) {
        case Qt::Key_Down:
            pick(false);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            pick(true);
            return true;
        case Qt::Key_Escape:
            if (_filter->text().isEmpty())
                return false;
            _filter->clear();
            return true;
        default:
            return false;
        }
    }
    if (watched == _list && _filter && key->key() == Qt::Key_Up && _list->currentRow() == first_shown()) {
        _filter->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return false;
}
