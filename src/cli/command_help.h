#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>

namespace pelmora {

// One term of a list in a help page: an option or a command, and what it does.
struct HelpEntry {
    QString term; // "--jobs N", "analyze FOLDER"
    QString text; // one paragraph, not wrapped
};

// A titled part of a help page: a paragraph, a list of entries, or both.
struct HelpSection {
    QString title; // "Options"
    QString text;
    QList<HelpEntry> entries;
};

// A program's help, written once and shown two ways: as the text of --help and as its
// manual page, so the two never disagree.
struct HelpPage {
    QString program;      // "pelmora-batch", also the manual page's name
    QString summary;      // the manual page's one-line NAME description
    QStringList synopsis; // usage lines, each starting with the program name
    QString description;  // one or more paragraphs separated by blank lines
    QList<HelpSection> sections;
};

// The usage lines alone, "usage: " before the first and aligned below it.
QString usage_text(const QStringList& synopsis);

// The --help text: usage lines, description and sections, wrapped to 79 columns.
QString help_text(const HelpPage& page);

// The same page as a section 1 manual page in roff (man macros).
QString man_page(const HelpPage& page);

// "PROGRAM VERSION", the version being the one the update check compares releases with.
QString version_line(const QString& program);

// Answers the options that only print something: -h/--help (the help text),
// --version (the version line) and the undocumented --man-page (the manual page, used
// by the build). Returns the exit status when one of them was given, on stdout, else
// nothing. `args` excludes the program name.
std::optional<int> answer_information_option(const HelpPage& page, const QStringList& args, std::FILE* out);

// Writes UTF-8 text to `f` as it is.
void print_text(std::FILE* f, const QString& text);

} // namespace pelmora
