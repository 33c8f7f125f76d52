#pragma once
// The hop table driven from the keyboard and read by a screen reader.
//
// Tab walks the cells of the rows in use (a row is in use once any of its
// cells holds text), the authentication comboboxes among them (each takes the
// focus when its cell becomes current, so that it shows it), and then the Host
// cell of the next empty row, where a further hop is typed; from there, or
// from the last cell when every row is in use, it leaves the table. Shift+Tab
// comes back in at that same cell and leaves before the first one. Ctrl+Tab
// and Ctrl+Shift+Tab leave at once. Every cell, and the editor of a cell being
// edited, is named after its hop and column ("Hop 2 host").

#include <QString>

class QComboBox;
class QTableWidget;
class QWidget;
class QTableWidgetItem;

void drive_host_table_by_keys(QTableWidget* table);
// The combobox of a row's authentication kind.
QComboBox* new_kind_box(QWidget* parent);
// A cell of the table, named for screen readers after its place.
QTableWidgetItem* new_hop_cell(const QString& text);
// Gives the empty text cells of a row their named items.
void name_hop_cells(QTableWidget* table, int row);
// The table's cells as a screen reader knew them are gone (its contents were
// cleared): it asks for them again.
void forget_hop_cells(QTableWidget* table);
