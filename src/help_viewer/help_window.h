#pragma once
// The help viewer's window: the contents tree of a help profile beside the
// page it shows, with back, forward and home.

#include "help_profile.h"

#include <QMainWindow>
#include <QTextBrowser>
#include <QUrl>

class QTreeWidget;
class QTreeWidgetItem;

// Shows a short note instead of an empty page when a page is missing.
class help_browser_t : public QTextBrowser
{
    Q_OBJECT

public:
    using QTextBrowser::QTextBrowser;
    QVariant loadResource(int type, const QUrl& name) override;
};

class help_window_t : public QMainWindow
{
    Q_OBJECT

public:
    explicit help_window_t(const help_profile_t& profile, QWidget* parent = nullptr);

    // The page a profile reference names, as the browser sees it.
    QUrl page_url(const QString& ref) const;
    void show_page(const QString& ref);
    void bring_to_front();
    // Does what a line sent to the viewer asks (see help_instance.h).
    void take_request(const QByteArray& request);

    help_browser_t* browser() const { return _browser; }
    QTreeWidget* contents() const { return _contents; }

private slots:
    void handle_contents_item(QTreeWidgetItem* current);
    void handle_source_changed(const QUrl& source);

private:
    void add_sections(QTreeWidgetItem* parent, const QList<help_section_t>& sections);

    help_profile_t _profile;
    QTreeWidget* _contents = nullptr;
    help_browser_t* _browser = nullptr;
    bool _following_browser = false;
};
