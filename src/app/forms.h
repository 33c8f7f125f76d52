#pragma once

#include <QString>

class QWidget;

// Builds the widget described by a form file; null when the file is missing or
// holds no usable form.
QWidget* load_form(const QString& path, QWidget* parent);
