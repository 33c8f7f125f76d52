#pragma once
// The "About" box of the help menu: the form "about_dialog.ui" with the version,
// build and copyright labels filled in.

#include <QObject>
#include <QString>

class QLabel;
class QWidget;

class about_dialog_t : public QObject
{
    Q_OBJECT

public:
    // The form widget gets `parent` as its parent; so does this object, which
    // therefore goes with the parent.
    explicit about_dialog_t(QWidget* parent);
    ~about_dialog_t() override;

    void set_version_text(const QString& text);
    // Shows the form without a modal loop of its own.
    void show_dialog();

    QWidget* _about_dialog = nullptr;
    QLabel* _version_label = nullptr;
    QLabel* _build_label = nullptr;
    QLabel* _copyright_label = nullptr;
    bool _initialized = false;
};
