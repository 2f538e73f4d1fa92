#include "batch/batch_help.h"

#include "batch/batch_common.h"
#include "core/audio_core.h"

namespace pelmora {

namespace {

struct CommandDoc {
    const char* name;
    const char* arguments; // the required part of the synopsis
    QStringList options;   // optional options, in synopsis order
    const char* description;
};

HelpEntry option_doc(const QString& name) {
    if (name == QLatin1String("--sensitivity"))
        return {
            QStringLiteral("--sensitivity X"),
            QStringLiteral("Detection threshold, a positive multiple of the background level (default %1).")
                .arg(DEFAULT_SENSITIVITY)};
    if (name == QLatin1String("--margin"))
        return {
            QStringLiteral("--margin MS"),
            QStringLiteral("Sentence margin in whole milliseconds, %1 to %2: positive widens the sentence, "
                           "negative trims it (default %3).")
                .arg(MIN_MARGIN_MS)
                .arg(MAX_MARGIN_MS)
                .arg(DEFAULT_MARGIN_MS)};
    if (name == QLatin1String("--side"))
        return {QStringLiteral("--side left|right"),
                QStringLiteral("The part to replace with room tone: before IN (left) or after OUT (right).")};
    if (name == QLatin1String("--jobs"))
        return {QStringLiteral("--jobs N"),
                QStringLiteral(
                    "Number of worker threads, 1 to %1 (default: the number of cores, at most %2). The "
                    "output does not depend on it.")
                    .arg(MAX_JOBS)
                    .arg(DEFAULT_JOBS_LIMIT)};
    if (name == QLatin1String("--no-review"))
        return {QStringLiteral("--no-review"),
                QStringLiteral("Export from detection alone, ignoring the review work the application saved "
                               "for the folder.")};
    if (name == QLatin1String("--progress"))
        return {QStringLiteral("--progress"),
                QStringLiteral(
                    "Show progress on standard error (recordings done of all, time elapsed, an estimate "
                    "of the time left) even when standard error is not a terminal; on a terminal it "
                    "is shown anyway.")};
    return {name, {}};
}

const QList<CommandDoc>& commands() {
    const QStringList FOLDER_RUN_OPTIONS{QStringLiteral("--sensitivity"), QStringLiteral("--margin"),
                                         QStringLiteral("--jobs"), QStringLiteral("--progress")};
    static const QList<CommandDoc> docs{
        {"analyze", "FOLDER", FOLDER_RUN_OPTIONS,
         "Finds the sentence in every WAV file directly in FOLDER and prints one JSON object per file, in "
         "the "
         "order the application lists them."},
        {"export", "FOLDER", FOLDER_RUN_OPTIONS + QStringList{QStringLiteral("--no-review")},
         "Analyses FOLDER and exports it into FOLDER/output exactly as the application does: one JSON line "
         "per recording (its export record, or its name and error), then a last line with the number "
         "exported, the notices, the errors, the number of recordings whose saved review work was applied "
         "(restored) and the names of those changed since it was saved (set_aside). Beyond the first 1000 "
         "notices or errors, notices_left_out and errors_left_out count the lines not listed; "
         "pelmora-export.csv in the output folder has every row. The review work the "
         "application saved for FOLDER (manual selections, confirmations, room-tone edits) is applied to "
         "every recording whose audio is still the same; --no-review ignores it. The originals are only "
         "ever read."},
        {"review",
         "FOLDER",
         {},
         "Prints the review work the application saved for FOLDER, one JSON line per recording: name, "
         "identity (SHA-256 of its samples), selection ([start, end] in frames, or null), confirmed, "
         "room_tone (side, start, end, donor, donor_start, donor_end, donor_identity) and saved (UTC). A "
         "saved review that cannot be read, or was written by a newer version, is set aside as \"….bad\" "
         "and the reason printed on standard error."},
        {"room-tone",
         "FILE --side left|right",
         {QStringLiteral("--sensitivity"), QStringLiteral("--margin")},
         "Looks for a quiet room-tone section of at least one second in the other recordings of FILE's "
         "folder and "
         "prints where it was found."},
        {"measure", "FOLDER", FOLDER_RUN_OPTIONS,
         "Measures every WAV file of FOLDER as the Volume library does: one JSON line per file with its "
         "peak, "
         "level band and the noise outside the sentence."},
        {"spectrum",
         "FILE OUT.png",
         {},
         "Writes the recording's spectrogram as an 8-bit RGB PNG and prints its width, height, window and "
         "hop as "
         "JSON."},
    };
    return docs;
}

const CommandDoc* find_command(const QString& name) {
    for (const CommandDoc& c : commands())
        if (name == QLatin1String(c.name)) return &c;
    return nullptr;
}

QString synopsis(const CommandDoc& c) {
    QString line =
        QStringLiteral("pelmora-batch %1 %2").arg(QLatin1String(c.name), QLatin1String(c.arguments));
    for (const QString& o : c.options)
        line += QStringLiteral(" [") + option_doc(o).term + QLatin1Char(']');
    return line;
}

const char OUTPUT_TEXT[] = "Results go to standard output, one JSON object per line; reasons for a failure, "
                           "and progress, go to standard "
                           "error.";

const char EXIT_TEXT[] =
    "0 when the command ran and every recording went through; 1 when analyze, measure or export could not "
    "process a recording (every line is still printed) or room-tone found no section; 2 for a usage error, "
    "or for a folder, file or setting that cannot be used, an output folder that cannot be written "
    "included (the reason is printed on standard error). When standard output cannot be written (a full "
    "disk, a closed stream) the reason is printed on standard error and the status is at least 1, and 2 "
    "when nothing could be written at all.";

HelpEntry help_option() {
    return {QStringLiteral("-h, --help"), QStringLiteral("Print this help and exit.")};
}

} // namespace

HelpPage batch_help_page() {
    HelpPage page;
    page.program = QStringLiteral("pelmora-batch");
    page.summary = QStringLiteral("analyse and export folders of spoken-word recordings without a window");
    QList<HelpEntry> command_entries;
    for (const CommandDoc& c : commands()) {
        page.synopsis.append(synopsis(c));
        command_entries.append(
            {QStringLiteral("%1 %2").arg(QLatin1String(c.name), QLatin1String(c.arguments)),
             QString::fromUtf8(c.description)});
    }
    page.synopsis.append(QStringLiteral("pelmora-batch COMMAND --help"));
    page.synopsis.append(QStringLiteral("pelmora-batch --help | --version"));
    page.description =
        QStringLiteral("The analysis of the Pelmora application, without a window, for folders of "
                       "16-bit PCM WAV recordings. ") +
        QString::fromUtf8(OUTPUT_TEXT);
    QList<HelpEntry> options;
    for (const char* o : {"--sensitivity", "--margin", "--side", "--jobs", "--progress", "--no-review"})
        options.append(option_doc(QString::fromLatin1(o)));
    HelpEntry help = help_option();
    help.text = QStringLiteral("Print this help, or after a command that command's help, and exit.");
    options.append(help);
    options.append(
        {QStringLiteral("--version"), QStringLiteral("Print the program name and version and exit.")});
    page.sections = {{QStringLiteral("Commands"), {}, command_entries},
                     {QStringLiteral("Options"), {}, options},
                     {QStringLiteral("Exit status"), QString::fromUtf8(EXIT_TEXT), {}}};
    return page;
}

std::optional<HelpPage> command_help_page(const QString& command) {
    const CommandDoc* c = find_command(command);
    if (!c) return std::nullopt;
    HelpPage page;
    page.program = QStringLiteral("pelmora-batch-") + command;
    page.summary = QString::fromUtf8(c->description);
    page.synopsis = {synopsis(*c)};
    page.description =
        QString::fromUtf8(c->description) + QStringLiteral("\n\n") + QString::fromUtf8(OUTPUT_TEXT);
    QList<HelpEntry> options;
    if (QLatin1String(c->arguments).contains(QLatin1String("--side")))
        options.append(option_doc(QStringLiteral("--side")));
    for (const QString& o : c->options)
        options.append(option_doc(o));
    options.append(help_option());
    page.sections = {{QStringLiteral("Options"), {}, options},
                     {QStringLiteral("Exit status"), QString::fromUtf8(EXIT_TEXT), {}}};
    return page;
}

QString command_usage(const QString& command) {
    const CommandDoc* c = find_command(command);
    return c ? QStringLiteral("usage: ") + synopsis(*c) : QString();
}

} // namespace pelmora
