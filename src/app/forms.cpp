/*
 * Builds a widget tree under the given parent from a Qt Designer form file.
 */
#include "app/forms.h"

#include <QFile>
#include <QUiLoader>

QWidget* load_form(const QString& path, QWidget* parent)
{
    QFile file(path);
    file.open(QFile::ReadOnly);
    QUiLoader loader;
    QWidget* widget = loader.load(&file, parent);
    file.close();
    return widget;
}
