// The hop table: one intermediate ssh host per row, in hop order.

#include "app/debug_log.h"
#include "client/host_table_keys.h"
#include "client/remote_client.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

// Set on column 3 both when a row's combobox is added and when its values are written, because the
// commands cell is replaced each time a row is rewritten or moved.
static const char COMMANDS_TIP[] =
    "Enter commands to execute (in a comma separated list) when connection is established.";

static const char* yes_no(bool value)
{
    return value ? "true" : "false";
}

// The item order is what ties a box index to a kind: other methods store currentIndex() as the
// hop's auth type and restore it with setCurrentIndex(auth_type).
void remote_client_t::fill_authentication_combobox(QComboBox* box)
{
    // Clearing first lets a box be refilled without doubling its items.
    box->clear();
    for (int code : {AUTH_USER_NAME, AUTH_PUBLIC_KEY_FILE, AUTH_OTHER_SSH_OPTIONS})
        box->addItem(QIcon(), get_authentication_name(code));
}

// A screen reader names a row's combobox after its hop; rows move, so the names
// follow. Where the platform reads a combobox's value as its name (and its label
// from a buddy it has none of here), the description says which hop it is.
static void name_authentication_boxes(QTableWidget* table)
{
    for (int row = 0; row < table->rowCount(); ++row) {
        if (QWidget* box = table->cellWidget(row, 1)) {
            const QString name = QStringLiteral("Hop %1 authentication").arg(row + 1);
            box->setAccessibleName(name);
            box->setAccessibleDescription(name);
        }
    }
}

// Gives the row a fresh combobox on the kind, reset to the first kind, and gives its empty text
// cells their named items.
void remote_client_t::add_host_table_combobox(int row)
{
    QComboBox* box = new_kind_box(_host_table);
    fill_authentication_combobox(box);
    box->setCurrentIndex(0);
    // Tab reaches it through the table's cells, in its row, not from the end of the window.
    box->setFocusPolicy(Qt::ClickFocus);
    _host_table->setCellWidget(row, 1, box);
    // Every row is renamed, not only this one, because inserting a row shifts the hop numbers of
    // the rows below it.
    name_authentication_boxes(_host_table);
    // Empty cells are there too, each named for a screen reader.
    name_hop_cells(_host_table, row);
    if (QTableWidgetItem* commands_item = _host_table->item(row, 3))
        commands_item->setToolTip(COMMANDS_TIP);
}

// Every row gets a new box at index 0, so any kinds chosen before are lost; the screen reader is
// then told to reread the cells.
void remote_client_t::reset_host_table_comboboxes()
{
    for (int row = 0; row < _host_table->rowCount(); ++row)
        add_host_table_combobox(row);
    forget_hop_cells(_host_table);
}

// An existing combobox is kept and only its index is changed; a box is created only for a row that
// has none.
void remote_client_t::add_host_table_row(int row, const QString& host_name, int auth_type,
                                         const QString& auth_value, const QString& commands)
{
    debug_print("remote_client_t::add_host_table_row Setting values for host: %s  in row: %d\n", L8(host_name), row);
    _host_table->setItem(row, 0, new_hop_cell(host_name));
    if (!_host_table->cellWidget(row, 1)) {
        debug_print("remote_client_t::add_host_table_row Adding a NEW combobox for row: %d\n", row);
        add_host_table_combobox(row);
    }
    // When column 1 holds no combobox, the kind is left as it is.
    if (auto* box = qobject_cast<QComboBox*>(_host_table->cellWidget(row, 1)))
        box->setCurrentIndex(auth_type);
    _host_table->setItem(row, 2, new_hop_cell(auth_value));
    QTableWidgetItem* commands_item = new_hop_cell(commands);
    commands_item->setToolTip(COMMANDS_TIP);
    _host_table->setItem(row, 3, commands_item);
}

// Up is enabled unless the current row is the first, and down unless it is the last. With 3 rows,
// row 0 gives down only, row 2 gives up only, and row 1 gives both; with no current row (-1) both
// are disabled.
void remote_client_t::handle_host_table_selection_changed(QTableWidgetItem*, QTableWidgetItem*)
{
    const int r = _host_table->currentRow();
    const int n = _host_table->rowCount();
    bool up = false;
    bool down = false;
    if (r == 0) {
        down = true;
    } else if (r == n - 1) {
        up = true;
    } else if (r >= 0) {
        up = down = true;
    }
    _host_up_button->setEnabled(up);
    _host_down_button->setEnabled(down);
}

namespace {
struct row_values_t
{
    QString host;
    int kind = 0;
    QString value;
    QString commands;
};
}

// Missing cells read as empty strings, and a missing combobox reads as kind 0.
static row_values_t read_row(QTableWidget* table, int row)
{
    row_values_t values;
    auto text = [table, row](int column) {
        QTableWidgetItem* item = table->item(row, column);
        return item ? item->text() : QString();
    };
    values.host = text(0);
    values.value = text(2);
    values.commands = text(3);
    if (auto* box = qobject_cast<QComboBox*>(table->cellWidget(row, 1)))
        values.kind = box->currentIndex();
    return values;
}

// Moves a row up by writing a copy above it and deleting the original. For r=2, insertRow(1)
// pushes the original to row 3, the copy goes into row 1, and removeRow(3) drops the original. Row
// 1 then becomes current.
void remote_client_t::handle_host_up_clicked(bool checked)
{
    debug_print("%s::%s checked: %s \n", "remote_client_t", "handle_host_up_clicked", yes_no(checked));
    const int r = _host_table->currentRow();
    const int n = _host_table->rowCount();
    debug_print("%s::%s table row count: %d  current row %d\n", "remote_client_t", "handle_host_up_clicked", n, r);
    // Returns at once for the first row, for no current row (-1), or for an out-of-range row.
    if (r < 1 || r > n - 1)
        return;
    const row_values_t row = read_row(_host_table, r);
    debug_print("%s::%s current row: %d host: %s auth value: %s command: %s \n", "remote_client_t",
                "handle_host_up_clicked", r, L8(row.host), L8(row.value), L8(row.commands));
    _host_table->insertRow(r - 1);
    debug_print("%s::%s row=%d, AFTER insert table row count: %d current row: %d \n", "remote_client_t",
                "handle_host_up_clicked", r, _host_table->rowCount(), _host_table->currentRow());
    add_host_table_row(r - 1, row.host, row.kind, row.value, row.commands);
    _host_table->removeRow(r + 1);
    name_authentication_boxes(_host_table);
    _host_table->setCurrentCell(r - 1, 0);
}

// Moves a row down the same way. For r=1, insertRow(3) puts the new row below the next row, the
// copy fills row 3, and removeRow(1) shifts the copy back to row 2, which is made current.
void remote_client_t::handle_host_down_clicked(bool checked)
{
    debug_print("%s::%s checked: %s \n", "remote_client_t", "handle_host_down_clicked", yes_no(checked));
    const int r = _host_table->currentRow();
    const int n = _host_table->rowCount();
    debug_print("%s::%s table row count: %d   current row: %d\n", "remote_client_t", "handle_host_down_clicked", n,
                r);
    // Returns at once for the last row or for no current row.
    if (r >= n - 1 || r < 0)
        return;
    const row_values_t row = read_row(_host_table, r);
    debug_print("%s::%s current row: %d host: %s auth value: %s  commands: %s\n", "remote_client_t",
                "handle_host_down_clicked", r, L8(row.host), L8(row.value), L8(row.commands));
    _host_table->insertRow(r + 2);
    debug_print("%s::%s row=%d, AFTER insert table row count: %d current row: %d \n", "remote_client_t",
                "handle_host_down_clicked", r, _host_table->rowCount(), _host_table->currentRow());
    add_host_table_row(r + 2, row.host, row.kind, row.value, row.commands);
    _host_table->removeRow(r);
    name_authentication_boxes(_host_table);
    _host_table->setCurrentCell(r + 1, 0);
}

// The new row goes above the current row, or at row 0 when no row is current (qMax turns -1 into
// 0).
void remote_client_t::handle_add_host_clicked(bool checked)
{
    debug_print("%s::%s checked: %s \n", "remote_client_t", "handle_add_host_clicked", yes_no(checked));
    const int r = qMax(0, _host_table->currentRow());
    _host_table->insertRow(r);
    add_host_table_combobox(r);
    // The row count has changed, so the up and down buttons are worked out again.
    handle_host_table_selection_changed(nullptr, nullptr);
}

// At least one row is always kept. A click with no current row removes nothing but still renames
// the boxes.
void remote_client_t::handle_remove_host_clicked(bool checked)
{
    debug_print("%s::%s checked: %s \n", "remote_client_t", "handle_remove_host_clicked", yes_no(checked));
    if (_host_table->rowCount() > 1) {
        debug_print("%s::%s table row count before delete: %d  \n", "remote_client_t", "handle_remove_host_clicked",
                    _host_table->rowCount());
        if (_host_table->currentRow() >= 0)
            _host_table->removeRow(_host_table->currentRow());
        name_authentication_boxes(_host_table);
    }
    handle_host_table_selection_changed(nullptr, nullptr);
}

// Rows with no host text are skipped, and the remote host's fields are always added last. For rows
// "a", "", "b" and remote host "c", the path is a, b, c.
QVector<host_data_t> remote_client_t::build_remote_host_path()
{
    debug_print("remote_client_t::build_remote_host_path called \n");
    _host_table->setCurrentItem(_host_table->item(0, 0));
    QVector<host_data_t> hops;
    for (int r = 0; r < _host_table->rowCount(); ++r) {
        QTableWidgetItem* host_item = _host_table->item(r, 0);
        if (!host_item || host_item->text().isEmpty())
            continue;
        host_data_t hop;
        hop._host_name = host_item->text();
        if (auto* box = qobject_cast<QComboBox*>(_host_table->cellWidget(r, 1)))
            hop._auth_type = box->currentIndex();
        // The commands are read only when the value cell exists; otherwise both keep the defaults
        // of host_data_t.
        if (QTableWidgetItem* value_item = _host_table->item(r, 2)) {
            hop._auth_value = value_item->text();
            if (QTableWidgetItem* commands_item = _host_table->item(r, 3))
                hop._commands = commands_item->text();
        }
        debug_print("Adding host: %s typedef %s, value %s and commands %s to hop_list\n", L8(hop._host_name),
                    L8(get_authentication_name(hop._auth_type)), L8(hop._auth_value), L8(hop._commands));
        hops.append(hop);
    }
    // The final hop comes from the separate remote fields, not from the table, and is added even
    // when its host is empty.
    host_data_t final_hop;
    final_hop._host_name = _remote_host->text();
    final_hop._auth_type = _remote_key_combobox->currentIndex();
    final_hop._auth_value = _remote_value->text();
    final_hop._commands = _remote_commands->text();
    hops.append(final_hop);
    return hops;
}
