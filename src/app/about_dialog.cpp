#include "app/about_dialog.h"

#include "app/debug_log.h"
#include "app/forms.h"

#include <QFile>
#include <QLabel>
#include <QWidget>
#include <cstdio>

static const char CLASS_NAME[] = "about_dialog_t";

about_dialog_t::about_dialog_t(QWidget* parent) : QObject(parent)
{
    const QString form_path = UI_PATH + "about_dialog.ui";
    _about_dialog = load_form(form_path, parent);
    if (!_about_dialog) {
        printf("%s::%s - Failed to find _about_dialog .ui file: %s.\n", CLASS_NAME, CLASS_NAME, L8(form_path));
        fflush(stdout);
        return;
    }

    // Each entry pairs the member to fill with the label's object name and the message printed
    // when that label is missing.
    struct label_t
    {
        QLabel** member;
        const char* name;
        const char* missing;
    };
    const label_t labels[] = {
        {&_version_label, "version_textLabel", "%s::%s Error - Failed to find version_label \n"},
        {&_build_label, "build_textLabel", "%s::%s Error - Failed to find build_label \n"},
        {&_copyright_label, "copyright_textLabel", "%s::%s Error - Failed to find copyright_label \n"},
    };
    for (const label_t& label : labels) {
        *label.member = _about_dialog->findChild<QLabel*>(QLatin1String(label.name));
        if (!*label.member) {
            printf(label.missing, CLASS_NAME, CLASS_NAME);
            fflush(stdout);
            return;
        }
    }

    _build_label->setText(QString());
    _copyright_label->setText("Copyright (C) 2026 Meridane Software.\nAll rights reserved.");
    // Reached only when the form and all three labels were found.
    _initialized = true;
}

about_dialog_t::~about_dialog_t()
{
    // The form goes through the event loop's deferred deletion, after the event being handled.
    if (_about_dialog)
        _about_dialog->deleteLater();
}

void about_dialog_t::set_version_text(const QString& text)
{
    if (_version_label)
        _version_label->setText(text);
}

void about_dialog_t::show_dialog()
{
    if (_about_dialog)
        _about_dialog->show();
}
