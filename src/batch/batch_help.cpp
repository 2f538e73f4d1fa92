/*
 * Builds the help pages and usage lines of pelmora-batch from one table of commands, so that a
 * command's synopsis reads the same in the general help, in its own help and after a usage error.
 * The table names each command's options, and option_doc supplies the wording for each name.
 * batch_help_page walks the whole table, while command_help_page and command_usage look up one row
 * by name. The texts on output, option syntax and exit status are shared by both kinds of page.
 * Nothing here parses arguments: an option listed in the table must also be accepted by the
 * command's own code.
 */
#include "batch/batch_help.h"

#include "batch/batch_common.h"
#include "core/audio_core.h"
#include "core/export_format.h"

namespace pelmora {

namespace {

// One row of the command table. The texts are bare pointers, so they must outlive the table, as
// string literals do.
struct CommandDoc {
    // Matched against the command name and printed as Latin-1, as is the arguments text; keep both
    // to plain ASCII.
    const char* name;
    const char* arguments; // the required part of the synopsis
    QStringList options;   // optional options, in synopsis order
    // Read as UTF-8 wherever it is used, because some descriptions hold characters such as "µ",
    // "±" and "…".
    const char* description;
};

// Gives the help entry for an option name. The term carries the value's placeholder, as in
// "--margin MS", and synopsis puts that term in brackets, so a change to it shows in the usage
// lines as well as in the option lists. An option has one text for all commands; where commands
// differ, as with --rate, the text must cover each of them.
HelpEntry option_doc(const QString& name) {
    if (name == QLatin1String("--sensitivity"))
        return {
            QStringLiteral("--sensitivity X"),
            QStringLiteral("Detection threshold, a positive multiple of the background level (default %1).")
                .arg(DEFAULT_SENSITIVITY)};
    if (name == QLatin1String("--margin"))
        return {
            // Each arg() call fills the lowest placeholder still left, so the order of the calls
            // matters: minimum into %1, maximum into %2, default into %3.
            QStringLiteral("--margin MS"),
            QStringLiteral("Sentence margin in whole milliseconds, %1 to %2: positive widens the sentence, "
                           "negative trims it (default %3).")
                .arg(MIN_MARGIN_MS)
                .arg(MAX_MARGIN_MS)
                .arg(DEFAULT_MARGIN_MS)};
    if (name == QLatin1String("--no-refine"))
        return {QStringLiteral("--no-refine"),
                QStringLiteral("Keep the detected bounds as found, without widening them over the quiet "
                               "edges of the first and last words (the application's \"Keep whole words\" "
                               "off).")};
    if (name == QLatin1String("--side"))
        return {QStringLiteral("--side left|right"),
                QStringLiteral("The part to replace with room tone: before IN (left) or after OUT (right).")};
    // Both limits come from the constants in batch_common.h, and MAX_JOBS is also what
    // parse_command_line checks against, so the help follows a change to it.
    if (name == QLatin1String("--jobs"))
        return {QStringLiteral("--jobs N"),
                QStringLiteral(
                    "Number of worker threads, 1 to %1 (default: the number of CPUs this process may use, "
                    "from its CPU affinity and any cgroup CPU quota, at most %2). The output does not "
                    "depend on it.")
                    .arg(MAX_JOBS)
                    .arg(DEFAULT_WORKERS_LIMIT)};
    if (name == QLatin1String("--no-review"))
        return {QStringLiteral("--no-review"),
                QStringLiteral("Export from detection alone, ignoring the review work the application saved "
                               "for the folder.")};
    if (name == QLatin1String("--trim"))
        return {
            QStringLiteral("--trim"),
            QStringLiteral("Write only the sentence of every recording, IN to OUT as reviewed, with a 5 ms "
                           "fade at each cut; the sentence margin is the pause kept around the words.")};
    if (name == QLatin1String("--rate"))
        return {
            // The rates are typed into the text, not filled in from constants as the limits of
            // --margin and --jobs are. A change to the rates that export or convert accepts has to
            // be made here by hand.
            QStringLiteral("--rate HZ"),
            QStringLiteral("The copies' sample rate, changed with libsoxr at very high quality and dithered "
                           "back to 16 bits: for export 16000, 22050, 24000, 44100 or 48000, after the level "
                           "change; for convert 1000 to 768000 (default: each recording's own rate).")};
    if (name == QLatin1String("--mono"))
        return {
            QStringLiteral("--mono"),
            QStringLiteral("Make one-channel copies, the mean of the recording's channels, before any rate "
                           "change (default: the recording's own channels).")};
    if (name == QLatin1String("--progress"))
        return {QStringLiteral("--progress"),
                QStringLiteral(
                    "Show progress on standard error (recordings done of all, time elapsed, an estimate "
                    "of the time left) even when standard error is not a terminal; on a terminal it "
                    "is shown anyway.")};
    // An unknown name is no error: it becomes its own term with an empty text. An option added to
    // the table without a branch above therefore still shows in the synopsis, as "[--name]", but
    // with no explanation and no value placeholder.
    return {name, {}};
}

// The command table, in the order in which the general help lists the commands. Rows are filled by
// position: name, required arguments, optional options, description. Required options belong in
// the arguments, as --side does for room-tone, because synopsis puts brackets round everything in
// the options list.
const QList<CommandDoc>& commands() {
    // The options common to analyze, export and measure, which detect the sentence over a whole
    // folder. The last two are those of folder_run_options(). Convert lists just these two and not
    // the detection settings, since its description involves no sentence.
    const QStringList FOLDER_RUN_OPTIONS{QStringLiteral("--sensitivity"), QStringLiteral("--margin"),
                                         QStringLiteral("--no-refine"), QStringLiteral("--jobs"),
                                         QStringLiteral("--progress")};
    // Built on the first call and kept until the program ends, so the reference returned here and
    // the pointers from find_command stay valid.
    static const QList<CommandDoc> docs{
        {"analyze", "FOLDER", FOLDER_RUN_OPTIONS,
         "Finds the sentence in every WAV file directly in FOLDER and prints one JSON object per file, in "
         "the "
         "order the application lists them."},
        {"export", "FOLDER",
         FOLDER_RUN_OPTIONS + QStringList{QStringLiteral("--no-review"), QStringLiteral("--trim"),
                                          QStringLiteral("--rate"), QStringLiteral("--mono")},
         "Analyses FOLDER and exports it into FOLDER/output exactly as the application does: one JSON line "
         "per recording (its export record, or its name and error), then a last line with the number "
         "exported, the notices, the errors, the number of recordings whose saved review work was applied "
         "(restored) and the names of those changed since it was saved (set_aside). Beyond the first 1000 "
         "notices or errors, notices_left_out and errors_left_out count the lines not listed; "
         "pelmora-export.csv in the output folder has every row. The review work the "
         "application saved for FOLDER (manual selections, confirmations, room-tone edits) is applied to "
         "every recording whose audio is still the same; --no-review ignores it. --trim, --rate and --mono "
         "shape the copies as the application's Export settings do; the records and the report then end "
         "with output_rate, output_channels and trimmed. The originals are only ever read."},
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
         {QStringLiteral("--sensitivity"), QStringLiteral("--margin"), QStringLiteral("--no-refine")},
         "Looks for a quiet room-tone section of at least one second in the other recordings of FILE's "
         "folder and "
         "prints where it was found."},
        {"measure", "FOLDER", FOLDER_RUN_OPTIONS,
         "Measures every WAV file of FOLDER as the Volume library does: one JSON line per file with its "
         "peak, "
         "level band and the noise outside the sentence."},
        {"convert",
         "SOURCE DEST",
         {QStringLiteral("--rate"), QStringLiteral("--mono"), QStringLiteral("--jobs"),
          QStringLiteral("--progress")},
         "Makes a 16-bit PCM WAV working copy in DEST of every audio file directly in SOURCE that libsndfile "
         "reads (WAV of any depth or encoding, RF64, W64, BWF, AIFF, FLAC, Ogg Vorbis, Opus, MP3; suffixes "
         "in "
         "any letter case), under the same stem (take.flac becomes take.wav), for the other commands and the "
         "application to work on. 16-bit sources keep every sample; 8-bit, A-law and µ-law expand exactly; "
         "deeper and float samples are reduced with TPDF dither of ±1 LSB seeded from the file's content, so "
         "converting again gives the same bytes, and float samples beyond full scale are clipped and "
         "counted. "
         "--rate and --mono act before the dither. Files are read and written in blocks. SOURCE is only "
         "read; "
         "DEST is made when missing and must not be SOURCE. A file already in DEST is never overwritten: its "
         "line says \"kept\" (not a failure), so converting again after adding takes converts only the new "
         "ones. Two sources that would give the same name (a.wav, a.flac) both fail. Every copy is written "
         "under a temporary name and named in one step: an interrupted run leaves no partial file. One JSON "
         "line per file: name, output, then from (\"FLAC, 24-bit, 48,000 Hz, 2 channels\"), rate, channels, "
         "frames, clipped and status \"converted\"; or status \"kept\"; or error. A last line gives the "
         "numbers converted and kept and the errors."},
        {"spectrum",
         "FILE OUT.png",
         {},
         "Writes the recording's spectrogram as an 8-bit RGB PNG and prints its width, height, window and "
         "hop as "
         "JSON."},
    };
    return docs;
}

// Finds a command's row by its exact name, case included: "Export" finds nothing. The null result
// is how command_help_page and command_usage recognise a name that is not a command, so callers
// must test it before use.
const CommandDoc* find_command(const QString& name) {
    for (const CommandDoc& c : commands())
        if (name == QLatin1String(c.name)) return &c;
    return nullptr;
}

// Joins a row into one usage line, the required part bare and each option in brackets. The
// room-tone row gives "pelmora-batch room-tone FILE --side left|right [--sensitivity X] [--margin
// MS] [--no-refine]"; review, with no options, gives just "pelmora-batch review FOLDER".
QString synopsis(const CommandDoc& c) {
    QString line =
        QStringLiteral("pelmora-batch %1 %2").arg(QLatin1String(c.name), QLatin1String(c.arguments));
    // The term is used and not the bare name, so that an option with a value shows its
    // placeholder: "[--jobs N]", but "[--mono]".
    for (const QString& o : c.options)
        line += QStringLiteral(" [") + option_doc(o).term + QLatin1Char(']');
    return line;
}

// Appended to the description of the general page and of each command's page, so it must hold for
// all commands.
const char OUTPUT_TEXT[] = "Results go to standard output, one JSON object per line; reasons for a failure, "
                           "progress, and what a folder held that was not read (\"3 FLAC files and 2 "
                           "subfolders were not read.\"), go to standard error.";

// Heads the option list on both kinds of page, even for a command such as review whose list holds
// only the help option. Its rules are those of the shared argument parsing, not of one command.
const char OPTIONS_TEXT[] =
    "An option's value follows it as the next argument or after an equals sign (--margin 100 or "
    "--margin=100). \"--\" ends the options: every argument after it is a path, even one that starts "
    "with a dash. Paths are taken exactly as given, spaces included.";

// One text for all commands, so a single command's page also names the others. The closing
// sentence describes finish_output, which raises the status and never lowers it: a run that would
// end with 0 ends with 1 if some lines got through before the failure, and with 2 if none did.
const char EXIT_TEXT[] =
    "0 when the command ran and every recording went through; 1 when analyze, measure, export or convert "
    "could "
    "not process a recording (every line is still printed) or room-tone found no section; 2 for a usage "
    "error, "
    "or for a folder, file or setting that cannot be used, an output folder that cannot be written "
    "included (the reason is printed on standard error). When standard output cannot be written (a full "
    "disk, a closed stream) the reason is printed on standard error and the status is at least 1, and 2 "
    "when nothing could be written at all.";

// Kept apart from option_doc because no row of the table lists it; both page builders add it
// themselves. It is returned by value, so batch_help_page can reword its copy.
HelpEntry help_option() {
    return {QStringLiteral("-h, --help"), QStringLiteral("Print this help and exit.")};
}

} // namespace

// Assembles the general page from the table and the shared texts. A new command appears in the
// synopsis and the command list by itself, but a new option also needs its name in the list of
// options below.
HelpPage batch_help_page() {
    HelpPage page;
    page.program = QStringLiteral("pelmora-batch");
    page.summary = QStringLiteral("analyse and export folders of spoken-word recordings without a window");
    QList<HelpEntry> command_entries;
    // One pass fills both lists, which keeps the synopsis lines and the command entries in the
    // same order.
    for (const CommandDoc& c : commands()) {
        page.synopsis.append(synopsis(c));
        command_entries.append(
            {QStringLiteral("%1 %2").arg(QLatin1String(c.name), QLatin1String(c.arguments)),
             QString::fromUtf8(c.description)});
    }
    // These two forms belong to no single command, so they are not in the table and follow its
    // lines.
    page.synopsis.append(QStringLiteral("pelmora-batch COMMAND --help"));
    page.synopsis.append(QStringLiteral("pelmora-batch --help | --version"));
    page.description =
        QStringLiteral(
            "The analysis of the Pelmora application, without a window, for folders of "
            "16-bit PCM WAV recordings; convert makes such copies of recordings in other formats. ") +
        QString::fromUtf8(OUTPUT_TEXT);
    QList<HelpEntry> options;
    // Written out by hand so that each option is explained once, though several commands share it.
    // Collecting the names from the table would repeat --jobs and would miss --side, which stands
    // in the arguments of room-tone and not among its options.
    for (const char* o : {"--sensitivity", "--margin", "--no-refine", "--side", "--jobs", "--progress",
                          "--no-review", "--trim", "--rate", "--mono"})
        options.append(option_doc(QString::fromLatin1(o)));
    // On this page the option has two uses, alone or after a command, so the shorter text of the
    // command pages is replaced.
    HelpEntry help = help_option();
    help.text = QStringLiteral("Print this help, or after a command that command's help, and exit.");
    options.append(help);
    // Added here alone: the pages of the single commands do not offer --version.
    options.append(
        {QStringLiteral("--version"), QStringLiteral("Print the program name and version and exit.")});
    // Each section is a title, a text and a list of entries, with {} for a part it does not have.
    // The examples show both ways to give a value, "--margin=100" and "--side left", and the use
    // of "--" before a path that starts with a dash.
    page.sections = {
        {QStringLiteral("Commands"), {}, command_entries},
        {QStringLiteral("Options"), QString::fromUtf8(OPTIONS_TEXT), options},
        {QStringLiteral("Exit status"), QString::fromUtf8(EXIT_TEXT), {}},
        {QStringLiteral("Examples"),
         {},
         {{QStringLiteral("pelmora-batch analyze ~/takes --margin=100"),
           QStringLiteral("Find the sentence in every recording of ~/takes, 100 ms wider on each "
                          "side, and print one JSON line per recording.")},
          {QStringLiteral("pelmora-batch export ~/takes --progress"),
           QStringLiteral("Export ~/takes into ~/takes/output with the review work saved in the "
                          "application, showing progress on standard error.")},
          {QStringLiteral("pelmora-batch review ~/takes"),
           QStringLiteral("Print the review work the application saved for ~/takes.")},
          {QStringLiteral("pelmora-batch room-tone ~/takes/7.wav --side left"),
           QStringLiteral("Find room tone in the other recordings to replace what lies before "
                          "the sentence of 7.wav.")},
          {QStringLiteral("pelmora-batch spectrum ~/takes/7.wav 7.png"),
           QStringLiteral("Write the spectrogram of 7.wav as an image.")},
          {QStringLiteral("pelmora-batch analyze -- -old-takes"),
           QStringLiteral("A folder whose name starts with a dash, after \"--\".")}}},
        {QStringLiteral("See also"), QStringLiteral("pelmora(1)"), {}}};
    return page;
}

// Assembles the page of one command from its row. It has the options and exit status but no
// command list or examples, which stay on the general page.
std::optional<HelpPage> command_help_page(const QString& command) {
    const CommandDoc* c = find_command(command);
    if (!c) return std::nullopt;
    HelpPage page;
    // The page's name joins the words with a dash, as in "pelmora-batch-analyze", while the
    // synopsis shows the command as it is typed, with a space.
    page.program = QStringLiteral("pelmora-batch-") + command;
    page.summary = QString::fromUtf8(c->description);
    page.synopsis = {synopsis(*c)};
    // The blank line makes the shared text on output a paragraph of its own after the command's
    // description.
    page.description =
        QString::fromUtf8(c->description) + QStringLiteral("\n\n") + QString::fromUtf8(OUTPUT_TEXT);
    QList<HelpEntry> options;
    // A required option is not in the options list, so it is looked for in the arguments text.
    // Without this, the room-tone page would show --side in its synopsis and never explain it.
    // Another required option would need the same test.
    if (QLatin1String(c->arguments).contains(QLatin1String("--side")))
        options.append(option_doc(QStringLiteral("--side")));
    for (const QString& o : c->options)
        options.append(option_doc(o));
    // Added last and for every command, so the option list is never empty.
    options.append(help_option());
    page.sections = {{QStringLiteral("Options"), QString::fromUtf8(OPTIONS_TEXT), options},
                     {QStringLiteral("Exit status"), QString::fromUtf8(EXIT_TEXT), {}}};
    return page;
}

// Uses the same synopsis as the help pages, so a usage error and --help cannot disagree. For
// review the line is "usage: pelmora-batch review FOLDER".
QString command_usage(const QString& command) {
    const CommandDoc* c = find_command(command);
    return c ? QStringLiteral("usage: ") + synopsis(*c) : QString();
}

} // namespace pelmora
