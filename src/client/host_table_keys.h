#pragma once
// The hop table driven from the keyboard. Tab walks its cells, the
// authentication comboboxes among them, and leaves the table after the last
// cell (Shift+Tab before the first); Ctrl+Tab and Ctrl+Shift+Tab leave it at
// once. A cell being edited is named for screen readers after its hop and
// column ("Hop 2 host").

class QTableWidget;

void drive_host_table_by_keys(QTableWidget* table);
