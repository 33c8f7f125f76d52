/*
 * Builds the help window. The constructor fills a contents tree from the profile, with each item
 * holding the page URL its ref names, and wires the toolbar and the browser's signals. Navigation
 * runs both ways: choosing an item sets the browser's source, and each source change moves the
 * tree back to the matching entry. _following_browser stops the second from setting off the first.
 * take_request carries out the lines that later viewer starts send, and help_browser_t replaces a
 * missing local page with a short note.
 */
#include "help_window.h"

#include "help_instance.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeySequence>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

// Only HTML pages asked for as local files that do not exist get the note; images and remote URLs
// go to QTextBrowser as usual. The path is HTML-escaped because it goes into markup.
QVariant help_browser_t::loadResource(int type, const QUrl& name)
{
    if (type == QTextDocument::HtmlResource && name.isLocalFile() && !QFileInfo::exists(name.toLocalFile())) {
        return QStringLiteral("<html><body><h1>Page not found</h1><p>The help page <tt>%1</tt> is missing "
                              "from this installation.</p></body></html>")
            .arg(QDir::toNativeSeparators(name.toLocalFile()).toHtmlEscaped());
    }
    return QTextBrowser::loadResource(type, name);
}

help_window_t::help_window_t(const help_profile_t& profile, QWidget* parent) : QMainWindow(parent), _profile(profile)
{
    setWindowTitle(profile.title());
    resize(960, 680);

    _contents = new QTreeWidget;
    _contents->setObjectName(QStringLiteral("contents_treeWidget"));
    _contents->setHeaderHidden(true);
    _contents->setColumnCount(1);
    _contents->header()->setStretchLastSection(true);
    add_sections(nullptr, profile.contents());
    _contents->expandToDepth(0);

    _browser = new help_browser_t;
    _browser->setObjectName(QStringLiteral("page_textBrowser"));
    // Relative links and images in the pages are resolved against the profile's directory.
    _browser->setSearchPaths({profile.directory()});
    _browser->setOpenExternalLinks(true);

    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(_contents);
    splitter->addWidget(_browser);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    // Starting widths in pixels; the stretch factors give later growth to the page only.
    splitter->setSizes({260, 700});
    setCentralWidget(splitter);

    QToolBar* toolbar = addToolBar(QStringLiteral("Navigation"));
    toolbar->setObjectName(QStringLiteral("navigation_toolBar"));
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QAction* back = toolbar->addAction(style()->standardIcon(QStyle::SP_ArrowBack), QStringLiteral("Back"));
    back->setObjectName(QStringLiteral("back_action"));
    back->setShortcut(QKeySequence::Back);
    back->setEnabled(false);
    QAction* forward = toolbar->addAction(style()->standardIcon(QStyle::SP_ArrowForward), QStringLiteral("Forward"));
    forward->setObjectName(QStringLiteral("forward_action"));
    forward->setShortcut(QKeySequence::Forward);
    forward->setEnabled(false);
    QAction* home = toolbar->addAction(style()->standardIcon(QStyle::SP_DirHomeIcon), QStringLiteral("Home"));
    home->setObjectName(QStringLiteral("home_action"));
    // Not on the toolbar: it is added to the window so that its shortcut still works.
    QAction* close_action = new QAction(QStringLiteral("Close"), this);
    close_action->setShortcut(QKeySequence::Close);
    addAction(close_action);

    connect(back, &QAction::triggered, _browser, &QTextBrowser::backward);
    connect(forward, &QAction::triggered, _browser, &QTextBrowser::forward);
    connect(home, &QAction::triggered, this, [this] { show_page(_profile.start_page()); });
    connect(close_action, &QAction::triggered, this, &QWidget::close);
    connect(_browser, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
    connect(_browser, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
    connect(_browser, &QTextBrowser::sourceChanged, this, &help_window_t::handle_source_changed);
    // Shows the hovered link in the status bar: a local page by file name and anchor
    // ("hop_chain.html#kinds"), anything else in full.
    connect(_browser, qOverload<const QUrl&>(&QTextBrowser::highlighted), this, [this](const QUrl& link) {
        if (link.isEmpty())
            statusBar()->clearMessage();
        else
            statusBar()->showMessage(link.isLocalFile() ? QFileInfo(link.toLocalFile()).fileName() +
                                                              (link.hasFragment() ? "#" + link.fragment() : QString())
                                                        : link.toString());
    });
    // Both signals are needed: clicking the item that is already current emits no
    // currentItemChanged, yet the browser may have moved away from its page.
    connect(_contents, &QTreeWidget::currentItemChanged, this, &help_window_t::handle_contents_item);
    connect(_contents, &QTreeWidget::itemClicked, this, &help_window_t::handle_contents_item);

    // The start page is always shown first; main may then show a requested page over it.
    show_page(profile.start_page());
}

void help_window_t::add_sections(QTreeWidgetItem* parent, const QList<help_section_t>& sections)
{
    for (const help_section_t& section : sections) {
        // Top-level sections go straight into the tree.
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(_contents);
        item->setText(0, section.title);
        item->setToolTip(0, section.title);
        // Kept under Qt::UserRole and compared later with the browser's source, so it must be
        // built the same way show_page builds it.
        item->setData(0, Qt::UserRole, page_url(section.ref));
        add_sections(item, section.sections);
    }
}

// Splits at the first '#': "hop_chain.html#kinds" gives the absolute path of hop_chain.html in the
// profile's directory with fragment "kinds". A ref with nothing after its '#' gets no fragment.
QUrl help_window_t::page_url(const QString& ref) const
{
    const QString page = ref.section(QLatin1Char('#'), 0, 0);
    const QString anchor = ref.section(QLatin1Char('#'), 1);
    QUrl url = QUrl::fromLocalFile(QDir(_profile.directory()).absoluteFilePath(page));
    if (!anchor.isEmpty())
        url.setFragment(anchor);
    return url;
}

void help_window_t::show_page(const QString& ref)
{
    _browser->setSource(page_url(ref));
}

void help_window_t::bring_to_front()
{
    // Restores a minimized window first; raise and activateWindow then put it above the others.
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

// A page request comes before the fixed ones. The raise and quit texts must match exactly, newline
// included, as readLine delivers them. Any other line is ignored.
void help_window_t::take_request(const QByteArray& request)
{
    const QString page = help_viewer_requested_page(request);
    if (!page.isEmpty()) {
        show_page(page);
        bring_to_front();
    } else if (request == help_viewer_raise_request()) {
        bring_to_front();
    } else if (request == help_viewer_quit_request()) {
        close();
    }
}

void help_window_t::handle_contents_item(QTreeWidgetItem* current)
{
    // Ignored while handle_source_changed moves the tree. The source is set only when it differs,
    // so selecting the entry of the page already shown does not load it again.
    if (!current || _following_browser)
        return;
    const QUrl url = current->data(0, Qt::UserRole).toUrl();
    if (url != _browser->source())
        _browser->setSource(url);
}

// Keeps the contents tree on the entry of the page shown: the entry for the
// exact anchor if there is one, else the one for the page itself.
void help_window_t::handle_source_changed(const QUrl& source)
{
    QTreeWidgetItem* exact = nullptr;
    QTreeWidgetItem* same_page = nullptr;
    const QUrl page = source.adjusted(QUrl::RemoveFragment);
    // An exact match ends the walk. Otherwise the first entry for the page without an anchor is
    // kept: for getting_started.html#other, which has no entry of its own, getting_started.html's
    // entry is used.
    for (QTreeWidgetItemIterator it(_contents); *it; ++it) {
        const QUrl url = (*it)->data(0, Qt::UserRole).toUrl();
        if (url == source) {
            exact = *it;
            break;
        }
        if (!same_page && url == page)
            same_page = *it;
    }
    QTreeWidgetItem* item = exact ? exact : same_page;
    // Set around setCurrentItem, whose currentItemChanged would otherwise reach
    // handle_contents_item.
    _following_browser = true;
    if (item) {
        _contents->setCurrentItem(item);
        _contents->scrollToItem(item);
    } else {
        // Only the selection is cleared; the tree's current item stays.
        _contents->clearSelection();
    }
    _following_browser = false;
    // For example "A first session - Remote Display Client Help"; just the profile title when the
    // page has none.
    setWindowTitle(_browser->documentTitle().isEmpty() ? _profile.title()
                                                       : _browser->documentTitle() + " - " + _profile.title());
}
