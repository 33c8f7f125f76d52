/*
 * Reads a help profile with a streaming XML reader. load() resets the object, checks the file,
 * walks the root <assistantconfig> for <profile> properties and <DCF> trees, and then fills in a
 * start page and a title when the profile gives none. read_section turns each <DCF> into a tree of
 * nested sections. pages() flattens the start page and that tree, through collect_pages, into a
 * list of distinct pages without anchors.
 */
#include "help_profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

// Reads the element the reader is on (a <DCF> or a <section>) and its nested <section> children,
// depth first; other children are skipped whole. A missing or blank ref raises an error on the
// reader, which ends every enclosing loop and makes load() fail as malformed.
static help_section_t read_section(QXmlStreamReader& reader)
{
    help_section_t section;
    const QXmlStreamAttributes attributes = reader.attributes();
    section.title = attributes.value(QLatin1String("title")).toString();
    section.ref = attributes.value(QLatin1String("ref")).toString().trimmed();
    if (section.ref.isEmpty()) {
        reader.raiseError(QStringLiteral("<%1> without a \"ref\" page").arg(reader.name().toString()));
        return section;
    }
    // Returns false at this section's end tag (or once an error is raised), so the caller goes on
    // from there.
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("section"))
            section.sections.append(read_section(reader));
        else
            reader.skipCurrentElement();
    }
    return section;
}

// Adds each section's page, the ref up to its first '#', before those of its subsections, so the
// list follows a depth-first walk; getting_started.html#first adds nothing after
// getting_started.html.
static void collect_pages(const QList<help_section_t>& sections, QStringList& pages)
{
    for (const help_section_t& section : sections) {
        const QString page = section.ref.section(QLatin1Char('#'), 0, 0);
        if (!page.isEmpty() && !pages.contains(page))
            pages.append(page);
        collect_pages(section.sections, pages);
    }
}

// Starts from an empty profile, so a second load on the same object keeps nothing from the first.
bool help_profile_t::load(const QString& path)
{
    *this = help_profile_t();
    const QFileInfo info(path);
    // Made absolute before any check, so every error message names the full path.
    _file = info.absoluteFilePath();
    _directory = info.absolutePath();

    QFile file(path);
    // Checked before opening, so a missing file gets its own message; a directory is caught before
    // open is tried.
    if (!info.exists()) {
        _error = QStringLiteral("Help profile not found: %1").arg(QDir::toNativeSeparators(_file));
        return false;
    }
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        _error = QStringLiteral("Cannot read the help profile %1: %2")
                     .arg(QDir::toNativeSeparators(_file), info.isDir() ? QStringLiteral("it is a directory")
                                                                        : file.errorString());
        return false;
    }

    QXmlStreamReader reader(&file);
    if (reader.readNextStartElement()) {
        if (reader.name() != QLatin1String("assistantconfig")) {
            _error = QStringLiteral("%1 is not a help profile: its root element is <%2>, not <assistantconfig>")
                         .arg(QDir::toNativeSeparators(_file), reader.name().toString());
            return false;
        }
        while (reader.readNextStartElement()) {
            if (reader.name() == QLatin1String("profile")) {
                // Inside <profile> only <property> elements count. readElementText leaves the
                // reader on the property's end tag, so the loop moves on to the next sibling.
                // Unknown keys are ignored.
                while (reader.readNextStartElement()) {
                    if (reader.name() != QLatin1String("property")) {
                        reader.skipCurrentElement();
                        continue;
                    }
                    const QString key = reader.attributes().value(QLatin1String("name")).toString();
                    const QString value = reader.readElementText().trimmed();
                    if (key == QLatin1String("name"))
                        _name = value;
                    else if (key == QLatin1String("title"))
                        _title = value;
                    else if (key == QLatin1String("startpage"))
                        _start_page = value;
                }
            } else if (reader.name() == QLatin1String("DCF")) {
                // Several <DCF> elements give several top-level entries.
                _contents.append(read_section(reader));
            } else {
                reader.skipCurrentElement();
            }
        }
    }
    // Whatever follows the root element must be well-formed too.
    while (!reader.atEnd() && !reader.hasError())
        reader.readNext();
    // Includes the errors that read_section raises.
    if (reader.hasError()) {
        _error = QStringLiteral("Malformed help profile %1, line %2, column %3: %4")
                     .arg(QDir::toNativeSeparators(_file))
                     .arg(reader.lineNumber())
                     .arg(reader.columnNumber())
                     .arg(reader.errorString());
        return false;
    }

    // The first entry's ref, anchor included, stands in; for the header's example without its
    // startpage property that would be index.html.
    if (_start_page.isEmpty() && !_contents.isEmpty())
        _start_page = _contents.first().ref;
    if (_start_page.isEmpty()) {
        _error = QStringLiteral("The help profile %1 names no pages").arg(QDir::toNativeSeparators(_file));
        return false;
    }
    // Falls back to the first entry's title, or to the name when there are no contents.
    if (_title.isEmpty())
        _title = _contents.isEmpty() ? _name : _contents.first().title;
    return true;
}

QStringList help_profile_t::pages() const
{
    QStringList pages;
    // Stripped of its anchor so it matches the contents pages. It is listed first; collect_pages
    // then skips its repeat.
    const QString start = _start_page.section(QLatin1Char('#'), 0, 0);
    if (!start.isEmpty())
        pages.append(start);
    collect_pages(_contents, pages);
    return pages;
}
