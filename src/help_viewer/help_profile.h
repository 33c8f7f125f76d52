#pragma once
// A help profile (".adp"): an XML file that names the help's title, its start
// page and its contents tree. Pages are given relative to the profile's own
// directory, optionally with an anchor ("hop_chain.html#kinds").
//
//   <assistantconfig version="3.2.0">
//     <profile>
//       <property name="name">remote_display_client</property>
//       <property name="title">Remote Display Client Help</property>
//       <property name="startpage">index.html</property>
//     </profile>
//     <DCF ref="index.html" title="Remote Display Client">
//       <section ref="getting_started.html" title="Getting started">
//         <section ref="getting_started.html#first" title="A first session"/>
//       </section>
//     </DCF>
//   </assistantconfig>

#include <QList>
#include <QString>
#include <QStringList>

struct help_section_t
{
    QString title;
    QString ref;
    QList<help_section_t> sections;
};

class help_profile_t
{
public:
    // Reads the profile; false with error() set when it is missing or malformed.
    bool load(const QString& path);
    QString error() const { return _error; }

    QString file() const { return _file; }
    // Directory the pages are relative to.
    QString directory() const { return _directory; }
    QString name() const { return _name; }
    QString title() const { return _title; }
    // The start page as written in the profile; the first contents entry when
    // the profile names none.
    QString start_page() const { return _start_page; }
    QList<help_section_t> contents() const { return _contents; }
    // Every page the profile refers to (start page and contents), without
    // anchors, each once, in the order they first appear.
    QStringList pages() const;

private:
    QString _error;
    QString _file;
    QString _directory;
    QString _name;
    QString _title;
    QString _start_page;
    QList<help_section_t> _contents;
};
