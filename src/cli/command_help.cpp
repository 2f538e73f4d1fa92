/*
 * Renders one HelpPage as --help text or as a roff manual page, and answers the command-line
 * options that print them. help_text starts from usage_text and fills prose and entry texts
 * through wrapped, whereas man_page leaves line filling to roff and escapes the page's strings
 * first. Both cut prose with paragraphs, so a blank line means the same in either form.
 * answer_information_option picks the form and hands it to print_text; no state is kept between
 * calls.
 */
#include "cli/command_help.h"

#include "updates/version.h"

namespace pelmora {

namespace {

constexpr int WIDTH = 79;       // columns of the --help text
constexpr int TERM_COLUMN = 22; // where an entry's text starts

// Words of `text` filled into lines of at most WIDTH columns, the first starting at
// column `first`, the others indented by `indent`. A word longer than a line gets a
// line of its own rather than being cut.
QString wrapped(const QString& text, int indent, int first) {
    QString result;
    int column = first;
    bool line_empty = true;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The 1 is the space that would precede the word: at column 70 an 8-letter word ends at 79
        // and stays, a 9-letter word moves down.
        if (!line_empty && column + 1 + word.size() > WIDTH) {
            // The break takes the place of the space, so no line ends in a blank.
            result += QLatin1Char('\n') + QString(indent, QLatin1Char(' '));
            column = indent;
            line_empty = true;
        }
        if (!line_empty) {
            result += QLatin1Char(' ');
            ++column;
        }
        result += word;
        column += int(word.size());
        line_empty = false;
    }
    return result;
}

QStringList paragraphs(const QString& text) {
    // Empty text gives an empty list, which lets a section without prose print nothing between its
    // title and its entries.
    return text.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
}

// Text for a roff input line: backslashes and hyphens written as roff spells them, and
// a leading dot or quote kept from being read as a request.
QString roff(const QString& text) {
    QString s = text;
    // Backslashes go first: done after the hyphens, this would also rewrite the backslash of each
    // "\-" just inserted.
    s.replace(QLatin1Char('\\'), QStringLiteral("\\e"));
    s.replace(QLatin1Char('-'), QStringLiteral("\\-"));
    if (s.startsWith(QLatin1Char('.')) || s.startsWith(QLatin1Char('\''))) s.prepend(QStringLiteral("\\&"));
    return s;
}

} // namespace

QString usage_text(const QStringList& synopsis) {
    QString text;
    for (qsizetype i = 0; i < synopsis.size(); ++i)
        text += (i == 0 ? QStringLiteral("usage: ") : QStringLiteral("       ")) + synopsis[i] +
                QLatin1Char('\n');
    return text;
}

QString help_text(const HelpPage& page) {
    QString text = usage_text(page.synopsis);
    for (const QString& p : paragraphs(page.description))
        text += QLatin1Char('\n') + wrapped(p, 0, 0) + QLatin1Char('\n');
    for (const HelpSection& section : page.sections) {
        text += QLatin1Char('\n') + section.title + QStringLiteral(":\n");
        for (const QString& p : paragraphs(section.text))
            text += QStringLiteral("  ") + wrapped(p, 2, 2) + QLatin1Char('\n');
        for (const HelpEntry& e : section.entries) {
            QString line = QStringLiteral("  ") + e.term;
            // Two blanks must remain between term and text: with the indent of 2, an 18-character
            // term still shares the line, and a 19-character one pushes its text to the next line.
            if (line.size() + 2 <= TERM_COLUMN)
                line = line.leftJustified(TERM_COLUMN);
            else
                line += QLatin1Char('\n') + QString(TERM_COLUMN, QLatin1Char(' '));
            text += line + wrapped(e.text, TERM_COLUMN, TERM_COLUMN) + QLatin1Char('\n');
        }
    }
    return text;
}

QString man_page(const HelpPage& page) {
    QString m;
    m += QStringLiteral(".TH %1 1 \"\" \"Pelmora %2\" \"User Commands\"\n")
             .arg(roff(page.program.toUpper()), QString::fromLatin1(VERSION));
    m += QStringLiteral(".SH NAME\n") + roff(page.program) + QStringLiteral(" \\- ") + roff(page.summary) +
         QLatin1Char('\n');
    // No-fill mode keeps each usage line on its own line instead of joining them into a paragraph.
    m += QStringLiteral(".SH SYNOPSIS\n.nf\n");
    for (const QString& line : page.synopsis)
        m += roff(line) + QLatin1Char('\n');
    m += QStringLiteral(".fi\n.SH DESCRIPTION\n");
    const QStringList description = paragraphs(page.description);
    for (qsizetype i = 0; i < description.size(); ++i)
        m += (i ? QStringLiteral(".PP\n") : QString()) + roff(description[i]) + QLatin1Char('\n');
    for (const HelpSection& section : page.sections) {
        m += QStringLiteral(".SH ") + roff(section.title.toUpper()) + QLatin1Char('\n');
        const QStringList text = paragraphs(section.text);
        for (qsizetype i = 0; i < text.size(); ++i)
            m += (i ? QStringLiteral(".PP\n") : QString()) + roff(text[i]) + QLatin1Char('\n');
        // .TP takes the next line as the tag of the indented paragraph; the quotes make a term
        // with spaces one argument of .B.
        for (const HelpEntry& e : section.entries)
            m += QStringLiteral(".TP\n.B \"") + roff(e.term) + QStringLiteral("\"\n") + roff(e.text) +
                 QLatin1Char('\n');
    }
    return m;
}

QString version_line(const QString& program) {
    return program + QLatin1Char(' ') + QString::fromLatin1(VERSION);
}

std::optional<int> answer_information_option(const HelpPage& page, const QStringList& args, std::FILE* out) {
    // The first match in argument order wins, so "--version --help" prints the version alone.
    // Other arguments are skipped unjudged, even when they precede the match.
    for (const QString& a : args) {
        if (a == QLatin1String("-h") || a == QLatin1String("--help"))
            print_text(out, help_text(page));
        else if (a == QLatin1String("--version"))
            print_text(out, version_line(page.program) + QLatin1Char('\n'));
        else if (a == QLatin1String("--man-page"))
            print_text(out, man_page(page));
        else
            continue;
        std::fflush(out);
        return 0;
    }
    return std::nullopt;
}

void print_text(std::FILE* f, const QString& text) {
    // The length passed to fwrite counts UTF-8 bytes, which can exceed the number of characters.
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, std::size_t(utf8.size()), f);
}

} // namespace pelmora
