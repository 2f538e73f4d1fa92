/*
 * Drives the pelmora-batch executable from outside and checks its exit status, the JSON lines on
 * standard output, the messages on standard error and the files it leaves. Tests build recordings
 * with the Signal and file helpers, start the program through batch() and take its lines apart
 * with object() and keys_in_order(). initTestCase has to come first: it fills the folder shared by
 * tests that write no copies and moves the saved-review store into it. Tests that export or
 * convert make folders of their own. Saved reviews and the export lock are prepared in the test
 * process for the child to find.
 */
#include "batch/json_line.h"
#include "batch_run.h"
#include "core/audio_core.h"
#include "core/export_run.h"
#include "core/folder_listing.h"
#include "core/saved_review.h"
#include "core/text_format.h"
#include "sound_fixture.h"
#include "updates/version.h"
#include "wav_fixture.h"

#include <sndfile.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_LINUX
#include <pty.h>
#include <unistd.h>
#endif

using namespace pelmora;
using namespace pelmora::test;

namespace {

// A line that is not a JSON object gives an empty object, whose lookups read as 0, false or an
// empty string. Compare a field that must be non-zero, or the key list, where a malformed line has
// to fail the test.
QJsonObject object(const QString& line) {
    return QJsonDocument::fromJson(line.toUtf8()).object();
}

// A folder of recordings of different lengths, so that workers finish them out of order.
void write_mixed_folder(const QString& folder, int count) {
    // The length is 1 + (7i mod 5) seconds: 3, 5, 2, 4 and 1 for i = 1 to 5, then the same again.
    // Odd numbers are stereo and even ones mono. The shortest, 16,000 frames, still has room for
    // speech from 4,000 to 12,000.
    for (int i = 1; i <= count; ++i) {
        const int seconds = 1 + (i * 7) % 5;
        Signal s(16000, 1 + i % 2, 16000 * seconds);
        s.noise(20 + i, unsigned(i)).speech(4000, 16000 * seconds - 4000, 1500 + 900 * (i % 7), unsigned(i));
        write_wav(QDir(folder).filePath(QString::number(i) + ".wav"), s);
    }
    // The unreadable file takes the next number, so a folder made with count 11 holds twelve names
    // ending in 12.wav. Commands run on it are therefore expected to end with status 1.
    write_file(QDir(folder).filePath(QString::number(count + 1) + ".wav"), "broken");
}

#ifdef Q_OS_LINUX
// pelmora-batch with standard error on a pseudo-terminal, as in an interactive shell, and
// standard output into a pipe; returns what the terminal received.
QString batch_on_terminal(const QStringList& args, Run* run) {
    // If no pseudo-terminal can be opened, `run` is left as the caller passed it, with code -1 in
    // a fresh Run, so the caller's status check fails instead of passing on an empty run.
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return QStringLiteral("openpty failed");
    QProcess p;
    // The modifier runs in the child after QProcess has set up its own pipes and before the
    // program starts, so dup2 replaces the standard error pipe with the terminal. Standard output
    // stays the pipe that is read below.
    p.setChildProcessModifier([slave] { dup2(slave, STDERR_FILENO); });
    p.start(QStringLiteral(PELMORA_BATCH_PATH), args);
    p.waitForFinished(120000);
    ::close(slave);
    // The parent's copy of the slave has to be closed before this loop. On Linux a read from the
    // master fails once no slave descriptor is open, which ends the loop after the buffered text;
    // with the parent's copy still open the read would wait for more.
    QByteArray seen;
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
        seen.append(buffer, n);
    ::close(master);
    // Run::err is not filled here: what the program wrote to standard error went to the terminal
    // and is the return value.
    run->code = p.exitCode();
    run->out = QString::fromUtf8(p.readAllStandardOutput());
    run->lines = run->out.split('\n', Qt::SkipEmptyParts);
    return QString::fromUtf8(seen);
}

// In the child, before the program starts: its working folder.
void in_folder(const QString& folder) {
    // _exit leaves the forked child without running the exit handlers it inherited from the test
    // process. The program is then not started, and status 127 matches neither status the callers
    // expect (0 and 2).
    if (::chdir(folder.toLocal8Bit().constData()) != 0) ::_exit(127);
}
#endif

// Capture 1 is the phase, 2 the recordings done, 3 the total and 4 the optional ending.
// "Analysing: 3 of 12 recordings, 0:01 elapsed" matches with no ending. The pattern has no
// anchors, so a caller that wants whole lines adds ^ and $.
const QString PROGRESS_LINE = QStringLiteral(
    R"re((Analysing|Measuring|Exporting): (\d+) of (\d+) recordings, \d+:\d\d elapsed(, about \d+:\d\d left|, done)?)re");

// Gives the order in which the program wrote the keys, which scripts and people reading the lines
// see but a parsed object no longer shows.
QStringList keys_in_order(const QString& line) {
    // Top-level keys as written (QJsonObject sorts them, so read the text).
    QStringList keys;
    // A key counts when it directly follows { or a comma, so the line must be written without
    // spaces. Keys of a nested object would match as well: use this on flat records, and compare
    // records with nested ones, such as the room_tone entries of `review`, as parsed objects. A
    // quote inside a string value is escaped with a backslash and so does not start a match.
    static const QRegularExpression key(R"re([{,]"([a-z_]+)":)re");
    auto it = key.globalMatch(line);
    while (it.hasNext())
        keys.append(it.next().captured(1));
    return keys;
}

} // namespace

// `dir` is shared by several tests, which expect exactly four WAV names in it in a known order. A
// test that needs another recording, or that writes copies, makes its own temporary folder; one
// more WAV file here would shift the line numbers that analyze_folder and settings_reach_detection
// use.
class TestBatch : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

  private slots:
    void initTestCase() {
        // The saved review the export reads lives in the application data folder, found
        // by the application's name: never the user's own.
        QCoreApplication::setApplicationName("Pelmora");
        // Child processes inherit this environment, so review_store_path() in the test and the
        // started program arrive at the same store. That lets a test save a review with
        // save_review() and have `export` or `review` read it.
        qputenv("XDG_DATA_HOME", dir.filePath("data").toLocal8Bit());
        // 16 kHz clips: a clear sentence, a quiet one (boost), a silent one, an unreadable file.
        Signal clear(16000, 1, 16000 * 2);
        // A peak of 9000 is loud enough to be left as it is, so this recording stands for "Keep
        // unchanged". Its tone runs from 0.4 s to 1.6 s at 16 kHz, the bounds 6,400 and 25,600
        // that later tests count from.
        clear.noise(30, 1).tone(6400, 25600, 1000, 9000);
        write_wav(dir.filePath("2.wav"), clear);
        // Two channels and a peak of 2000: the recording that is offered a boost, and the one that
        // shows the channel count being reported.
        Signal quiet(16000, 2, 16000 * 2);
        quiet.noise(10, 2).tone(8000, 24000, 700, 2000);
        write_wav(dir.filePath("10.wav"), quiet);
        // 3 * 16000 / 4 + 3 is 12,003 frames, or 0.7501875 s. Rounding to six decimals gives
        // 0.750188, which reads back as a different double, so the duration check in
        // analyze_folder catches a writer that shortens numbers.
        Signal silent(16000, 1, 3 * 16000 / 4 * 1 + 3); // 0.750188 s: a duration with many digits
        silent.noise(20, 3);
        write_wav(dir.filePath("b.wav"), silent);
        // A well-formed WAV with 24-bit samples, so it fails for its sample format and not for a
        // damaged header. The capital extension shows that names are matched without regard to
        // case.
        write_file(dir.filePath("A.WAV"),
                   riff(chunk("fmt ", fmt_body(1, 1, 16000, 24)) + chunk("data", "abcdef")));
        // Must not show up in the listing: analyze_folder expects four lines, not five.
        write_file(dir.filePath("notes.txt"), "not audio");
    }

    // --no-refine gives the bounds exactly as detection finds them; without it the quiet
    // 100 ms beside a tone (28 dB down, below detection's low threshold) are taken in.
    void no_refine_gives_the_bare_detection() {
        // Lengths are in steps of 960 frames, 20 ms at 48 kHz. The loud tone covers steps 25 to
        // 100 and the soft ones, 300 against 8000, the five steps on each side. Bare detection is
        // expected at the loud tone's edges, 24,000 and 96,000.
        QTemporaryDir folder;
        Signal s(48000, 1, 125 * 960);
        s.tone(25 * 960, 100 * 960, 1000, 8000)
            .tone(20 * 960, 25 * 960, 1000, 300)
            .tone(100 * 960, 105 * 960, 1000, 300);
        write_wav(folder.filePath("1.wav"), s);
        // The status is compared before lines[0] is read, and QCOMPARE leaves the test when it
        // fails. A run that printed nothing therefore ends there instead of indexing an empty
        // list.
        const Run bare = batch({"analyze", folder.path(), "--no-refine"});
        QCOMPARE(bare.code, 0);
        QCOMPARE(object(bare.lines[0])["start"].toInt(), 25 * 960);
        QCOMPARE(object(bare.lines[0])["end"].toInt(), 100 * 960);
        // The refined start is 19,200 - 480 - 1,200 = 17,520 and the end 100,800 + 480 + 1,200 =
        // 102,480. The 1,200 frames are the 25 ms margin at 48 kHz; the other 480, 10 ms, lie
        // between the soft tone and the refined bound.
        const Run refined = batch({"analyze", folder.path(), "--margin", "25"});
        QCOMPARE(refined.code, 0);
        QCOMPARE(object(refined.lines[0])["start"].toInt(), 20 * 960 - 480 - 1200);
        QCOMPARE(object(refined.lines[0])["end"].toInt(), 105 * 960 + 480 + 1200);
    }

    // Checks the order, field names and values of the analysis records on the four files of
    // initTestCase, with one failed recording among them to show that it neither stops the run nor
    // shifts the others.
    void analyze_folder() {
        const Run r = batch({"analyze", dir.path()});
        QCOMPARE(r.code, 1); // A.WAV could not be read

        QCOMPARE(r.lines.size(), 4);
        // Names sort by number first and then as text, so 2.wav comes before 10.wav, which plain
        // text order would reverse. `key` is the position in this order as a string, and the
        // indexes used below rely on it.
        const QStringList names{"2.wav", "10.wav", "A.WAV", "b.wav"};
        const QStringList fields{"key",      "path",   "name",    "duration",  "rate",      "channels",
                                 "start",    "end",    "peak",    "file_peak", "noise_rms", "note",
                                 "detected", "review", "reasons", "eligible",  "target",    "action"};
        for (int i = 0; i < 4; ++i) {
            const QJsonObject o = object(r.lines[i]);
            QCOMPARE(o["key"].toString(), QString::number(i));
            QCOMPARE(o["name"].toString(), names[i]);
            // The temporary folder may be reached through a symbolic link, and the program prints
            // resolved paths, so the expected path is resolved too.
            QCOMPARE(o["path"].toString(),
                     QDir(QFileInfo(dir.path()).canonicalFilePath()).filePath(names[i]));
            if (names[i] == "A.WAV") {
                // A recording that failed has its place in the order and these four keys, without
                // any of the measured fields.
                QCOMPARE(keys_in_order(r.lines[i]), (QStringList{"key", "path", "name", "error"}));
                QCOMPARE(o["error"].toString(),
                         QString("Requires uncompressed 16-bit PCM WAV; file was not converted."));
            } else {
                QCOMPARE(keys_in_order(r.lines[i]), fields);
            }
        }

        // The tone spans 6,400–25,600 in digital silence: no margin by default, and nothing
        // beside the tone for the word-safe refinement to take in.
        const QJsonObject clear = object(r.lines[0]);
        QCOMPARE(clear["start"].toInt(), 6400);
        QCOMPARE(clear["end"].toInt(), 25600);
        QCOMPARE(clear["duration"].toDouble(), 2.0);
        // No boost is planned, so the target is an explicit null and the key stays in the record;
        // the boosted recording below has a pair of numbers in the same place.
        QCOMPARE(clear["target"], QJsonValue(QJsonValue::Null));
        QCOMPARE(clear["action"].toString(), QString("Keep unchanged"));
        QVERIFY(clear["detected"].toBool());

        const QJsonObject quiet = object(r.lines[1]);
        QCOMPARE(quiet["channels"].toInt(), 2);
        QVERIFY(quiet["eligible"].toBool());
        QCOMPARE(quiet["target"].toArray(), (QJsonArray{4500, 6500}));
        QCOMPARE(quiet["action"].toString(), QString("Boost to 4500–6500"));

        const QJsonObject silent = object(r.lines[3]);
        QVERIFY(!silent["detected"].toBool());
        // Where no sentence was found, `review` is empty although two reasons are given, so a
        // script has to look at `detected` or `reasons` to find such a recording.
        QCOMPARE(silent["review"].toArray(), QJsonArray{});
        QCOMPARE(silent["reasons"].toArray(),
                 (QJsonArray{"No reliable sentence detected.",
                             "Sentence peak is below 1,000; check the recording."}));
        // Reals as the shortest text that reads back to the same double.
        const double duration = 12003.0 / 16000.0;
        // Compares the printed text, because parsing would hide extra digits. The comma after the
        // number makes the match cover the whole value: without it, a longer number that begins
        // with the same digits would pass.
        QVERIFY(r.lines[3].contains("\"duration\":" + shortest_real(duration) + ","));
        QCOMPARE(silent["duration"].toDouble(), duration);
    }

    // At 16 kHz a margin of 25 ms is 400 frames: the start moves from 6,400 out to 6,000, and with
    // -25 in to 6,800. The -25 stands as a separate argument before the folder, which shows that
    // it is taken as the option's value and not as another option.
    void settings_reach_detection() {
        const Run wide = batch({"analyze", dir.path(), "--margin", "25", "--sensitivity", "3"});
        QCOMPARE(wide.code, 1);
        QCOMPARE(object(wide.lines[0])["start"].toInt(), 6400 - 400);
        const Run narrow = batch({"analyze", "--margin", "-25", dir.path()});
        QCOMPARE(object(narrow.lines[0])["start"].toInt(), 6400 + 400);
        // The same options written with "=", and a folder after "--".
        const Run joined = batch({"analyze", "--margin=25", "--sensitivity=3", "--", dir.path()});
        QCOMPARE(joined.code, 1);
        // Equal lines mean that both options had the same effect in either spelling and that the
        // argument after "--" was the same folder.
        QCOMPARE(joined.lines, wide.lines);
    }

    // Folder arguments are the folder the bytes name: never trimmed onto a neighbour,
    // never decoded onto another name, and one starting with a dash after "--".
    void folder_arguments_taken_literally() {
#ifndef Q_OS_LINUX
        QSKIP("names that are not UTF-8 exist only where names are bytes");
#else
        QTemporaryDir parent;
        Signal clear(16000, 1, 32000);
        clear.noise(30, 1).tone(6400, 25600, 1000, 9000);
        // "two" holds two recordings and "two " one. If the trailing space were lost, the export
        // below would print three lines instead of two and would make its output folder in the
        // neighbour.
        for (const char* name : {"two/1.wav", "two/2.wav", "two /1.wav", "-rec/1.wav", "caf\uFFFD/1.wav"}) {
            const QString path = parent.filePath(QString::fromUtf8(name));
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            write_wav(path, clear);
        }

        const Run spaced = batch({"export", parent.filePath("two ")});
        QCOMPARE(spaced.code, 0);
        QCOMPARE(spaced.lines.size(), 2); // one recording and the summary
        QVERIFY(QFile::exists(parent.filePath("two /output/1.wav")));
        QVERIFY(!QFileInfo::exists(parent.filePath("two/output")));

        const QString at = parent.path();
        // The name is passed relative to the parent folder, because an absolute path would not
        // start with a dash. The lambda holds its own copy of the path and runs in the child, so
        // the test's working folder does not change.
        const Run dashed = batch({"analyze", "--", "-rec"}, [at] { in_folder(at); });
        QCOMPARE(dashed.code, 0);
        QCOMPARE(dashed.lines.size(), 1);
        QCOMPARE(object(dashed.lines[0])["path"].toString(),
                 QFileInfo(parent.filePath("-rec/1.wav")).canonicalFilePath());
        // Without "--" the same name is read as an option, which is a usage error.
        QCOMPARE(batch({"analyze", "-rec"}, [at] { in_folder(at); }).code, 2);

        // "caf" and the byte 0xE9, which is not UTF-8: a lossy reading names the folder
        // "caf\uFFFD" beside it.
        QProcess p;
        // QProcess takes its arguments as QString, which cannot carry a lone 0xE9 byte to the
        // child, so the shell's printf makes it from octal 351. $0 is the program and $1 the
        // parent folder; exec puts the program in the shell's place, so the exit status is the
        // program's own.
        p.start("/bin/sh", {"-c", "exec \"$0\" export \"$1/$(printf 'caf\\351')\"", PELMORA_BATCH_PATH, at});
        QVERIFY(p.waitForFinished(120000));
        QCOMPARE(p.exitCode(), 2);
        QCOMPARE(p.readAllStandardOutput(), QByteArray());
        // Read directly from the process and not through batch(), which trims, so the expected
        // text includes the final newline. The bad byte is shown as \xE9 in visible characters.
        QCOMPARE(QString::fromUtf8(p.readAllStandardError()),
                 "Cannot open " + at + "/caf\\xE9: its name is not valid UTF-8; rename it to open it.\n");
        // The neighbour whose name really contains U+FFFD must not have been exported in its
        // place.
        QVERIFY(!QFileInfo::exists(parent.filePath(QString::fromUtf8("caf\uFFFD/output"))));
#endif
    }

    // Problems with the folder or with an option's range are told in a single sentence. `dir` can
    // be used in these rows because Qt Test calls initTestCase before it asks for a test's data.
    void failures_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("margin above") << QStringList{"analyze", dir.path(), "--margin", "301"}
                                      << "Sentence margin must be between -300 and +300 ms.";
        // Two things are wrong here and the margin is the one reported: option values are checked
        // before the folder is looked at.
        QTest::newRow("margin below, folder missing")
            << QStringList{"analyze", "/no/such/folder", "--margin", "-301"}
            << "Sentence margin must be between -300 and +300 ms.";
        QTest::newRow("missing folder")
            << QStringList{"analyze", "/no/such/folder"}
            << "No such folder: /no/such/folder; pass the folder that holds the WAV files.";
        // The two spaces come back in the message exactly as given. A blank name is a folder that
        // does not exist, while the empty argument in the next row counts as no folder at all.
        QTest::newRow("blank folder") << QStringList{"analyze", "  "}
                                      << "No such folder:   ; pass the folder that holds the WAV files.";
        QTest::newRow("empty folder argument")
            << QStringList{"measure", ""} << "No folder given; pass the folder that holds the WAV files.";
        QTest::newRow("recording for the folder")
            << QStringList{"analyze", dir.filePath("2.wav")}
            << "Not a folder: " + dir.filePath("2.wav") + "; pass the folder that holds the WAV files.";
        QTest::newRow("export of a recording")
            << QStringList{"export", dir.filePath("2.wav")}
            << "Not a folder: " + dir.filePath("2.wav") + "; pass the folder that holds the WAV files.";
        QTest::newRow("review of a recording")
            << QStringList{"review", dir.filePath("2.wav")}
            << "Not a folder: " + dir.filePath("2.wav") + "; pass the folder that holds the WAV files.";
        QTest::newRow("no wav") << QStringList{"analyze", QDir::tempPath() + "/pelmora-empty-test"}
                                << "No WAV files found directly in this folder.";
    }
    // The comparison covers the whole of standard error, so these failures must not be followed by
    // the usage text, unlike those in usage_errors.
    void failures() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        // Makes the folder that the last row names. mkpath also succeeds when it is already there,
        // so doing this for every row and in later runs is harmless.
        QDir().mkpath(QDir::tempPath() + "/pelmora-empty-test");
        const Run r = batch(args);
        QCOMPARE(r.code, 2);
        QVERIFY(r.lines.isEmpty());
        QCOMPARE(r.err, message);
    }

    // Each argument list must end with status 2, an empty standard output and a usage text. 0 and
    // 257 lie just outside the range of --jobs; --trim belongs to export, and room-tone takes no
    // --progress. After "--" an argument such as --margin=25 is no longer an option, so analyze
    // gets one folder too many.
    void usage_errors() {
        for (const QStringList& args :
             {QStringList{},
              QStringList{"frobnicate"},
              QStringList{"analyze"},
              QStringList{"analyze", dir.path(), "--margin"},
              QStringList{"analyze", dir.path(), "--margin", "ten"},
              QStringList{"analyze", dir.path(), "--sensitivity", "-1"},
              QStringList{"analyze", dir.path(), "--jobs", "0"},
              QStringList{"measure", dir.path(), "--jobs", "two"},
              QStringList{"export", dir.path(), "--jobs", "257"},
              QStringList{"export", dir.path(), "--rate", "8000"},
              QStringList{"export", dir.path(), "--rate"},
              QStringList{"analyze", dir.path(), "--trim"},
              QStringList{"analyze", dir.path(), "--jobs"},
              QStringList{"room-tone", dir.filePath("2.wav"), "--side", "left", "--progress"},
              QStringList{"analyze", dir.path(), "--progress=yes"},
              QStringList{"analyze", dir.path(), dir.path()},
              QStringList{"analyze", "--", dir.path(), "--margin=25"},
              QStringList{"spectrum", "--", dir.filePath("2.wav")},
              QStringList{"--frobnicate"},
              QStringList{"-v"}}) {
            const Run r = batch(args);
            QCOMPARE(r.code, 2);
            QVERIFY(r.out.isEmpty());
            QVERIFY2(r.err.contains("usage: pelmora-batch"), qPrintable(args.join(' ')));
        }
        // The sentence about the mistake comes first, followed by the usage line of the command in
        // question and not of the whole program.
        const Run jobs = batch({"analyze", dir.path(), "--jobs", "0"});
        QVERIFY(jobs.err.startsWith(
            "The number of jobs must be a whole number from 1 to 256.\n"
            "usage: pelmora-batch analyze FOLDER [--sensitivity X] [--margin MS] [--no-refine] [--jobs N] "
            "[--progress]"));
    }

    // Help goes to standard output with status 0, for the program and for each command;
    // every command's usage line in the program's help is the one its own help shows.
    void help_data() {
        // `first_line` is compared exactly and `mentions` are texts that have to occur somewhere.
        // The program's help begins with the usage line of analyze, which is why `program` also
        // serves for the "analyze --help" row.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("first_line");
        QTest::addColumn<QStringList>("mentions");
        const QString program =
            "usage: pelmora-batch analyze FOLDER [--sensitivity X] [--margin MS] [--no-refine] [--jobs N] "
            "[--progress]";
        const QStringList all{"export FOLDER",  "room-tone FILE --side left|right",
                              "measure FOLDER", "spectrum FILE OUT.png",
                              "--jobs N",       "--progress",
                              "--version",      "Exit status:",
                              "review FOLDER",  "--no-review"};
        QTest::newRow("--help") << QStringList{"--help"} << program << all;
        QTest::newRow("-h") << QStringList{"-h"} << program << all;
        QTest::newRow("analyze --help") << QStringList{"analyze", "--help"} << program
                                        << QStringList{"--sensitivity X", "--margin MS", "--no-refine",
                                                       "--jobs N",        "--progress",  "-h, --help"};
        // A help option after a valid folder still prints the help: standard output has to begin
        // with the usage line, not with a record of an export.
        QTest::newRow("export FOLDER -h")
            << QStringList{"export", dir.path(), "-h"}
            << "usage: pelmora-batch export FOLDER [--sensitivity X] [--margin MS] [--no-refine] "
               "[--jobs N] [--progress] [--no-review] [--trim] [--rate HZ] [--mono]"
            << QStringList{"FOLDER/output", "--jobs N",  "--no-review",
                           "set_aside",     "--rate HZ", "output_rate"};
        QTest::newRow("review --help")
            << QStringList{"review", "--help"} << "usage: pelmora-batch review FOLDER"
            << QStringList{"room_tone", "….bad"};
        QTest::newRow("measure --help")
            << QStringList{"measure", "--help"}
            << "usage: pelmora-batch measure FOLDER [--sensitivity X] [--margin MS] [--no-refine] "
               "[--jobs N] [--progress]"
            << QStringList{"Volume library", "--progress"};
        QTest::newRow("room-tone --help")
            << QStringList{"room-tone", "--help"}
            << "usage: pelmora-batch room-tone FILE --side left|right [--sensitivity X] "
               "[--margin MS] [--no-refine]"
            << QStringList{"--side left|right", "before IN (left)"};
        QTest::newRow("convert --help")
            << QStringList{"convert", "--help"}
            << "usage: pelmora-batch convert SOURCE DEST [--rate HZ] [--mono] [--jobs N] [--progress]"
            << QStringList{"--rate HZ", "--mono", "kept", "TPDF", "take.flac becomes take.wav"};
        QTest::newRow("spectrum --help")
            << QStringList{"spectrum", "--help"} << "usage: pelmora-batch spectrum FILE OUT.png"
            << QStringList{"PNG"};
    }
    void help() {
        QFETCH(QStringList, args);
        QFETCH(QString, first_line);
        QFETCH(QStringList, mentions);
        const Run r = batch(args);
        QCOMPARE(r.code, 0);
        QCOMPARE(r.err, QString());
        QCOMPARE(r.lines.first(), first_line);
        for (const QString& m : mentions)
            QVERIFY2(r.out.contains(m), qPrintable(m));
        // Text is kept within 79 characters so that it fits a terminal of 80 columns. Usage lines
        // are exempt, both the first and the indented ones below it in the program's help.
        for (const QString& line : r.out.split('\n'))
            QVERIFY2(line.size() <= 79 || line.startsWith("usage: ") ||
                         line.startsWith("       pelmora-batch "),
                     qPrintable(line));
        // A command's own help leaves out the commands and options it does not take.
        if (args.size() > 1) QVERIFY(!r.out.contains("--version") && !r.out.contains("Commands:"));
        // Neither command works through a folder on several threads, so their help must not offer
        // --jobs.
        if (args.first() == "spectrum" || args.first() == "room-tone") QVERIFY(!r.out.contains("--jobs"));
    }

    // r.out is not trimmed, so this also requires exactly one newline after the version and
    // nothing else on either stream.
    void version() {
        const Run r = batch({"--version"});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QString("pelmora-batch ") + VERSION + "\n");
        QCOMPARE(r.err, QString());
    }

    // Looks for a few pieces of the roff source instead of comparing the whole page, so help texts
    // can change without touching this test. Hyphens are written \- in roff, so that option names
    // are shown with a plain minus and can be copied from the page.
    void manual_page() {
        const Run r = batch({"--man-page"});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.startsWith(QString(".TH PELMORA\\-BATCH 1 \"\" \"Pelmora ") + VERSION + "\""));
        QVERIFY(r.out.contains(".SH SYNOPSIS\n.nf\npelmora\\-batch analyze FOLDER [\\-\\-sensitivity X]"));
        QVERIFY(r.out.contains(".TP\n.B \"\\-\\-jobs N\"\nNumber of worker threads"));
        QVERIFY(r.out.contains(".SH EXIT STATUS\n"));
    }

    // The output does not depend on how many threads did the work; the progress line,
    // asked for with --progress, goes to standard error only.
    void jobs_and_progress_data() {
        // `verb` is the phase named on the last progress line. For export that is "Exporting",
        // although its first phase is "Analysing".
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("verb");
        QTest::newRow("analyze") << "analyze"
                                 << "Analysing";
        QTest::newRow("measure") << "measure"
                                 << "Measuring";
        QTest::newRow("export") << "export"
                                << "Exporting";
    }
    // Runs a command with one thread, with four and with progress on, each on an identical folder,
    // and requires the same standard output from all three once paths and random values are taken
    // out.
    void jobs_and_progress() {
        QFETCH(QString, command);
        QFETCH(QString, verb);
        const int count = 11; // and one unreadable file
        QTemporaryDir one, four, shown;
        for (const QTemporaryDir* d : {&one, &four, &shown})
            write_mixed_folder(d->path(), count);
        // Export writes into the folder, so each run gets its own copy; paths differ by
        // folder. An export draws each boosted copy's target level at random within its
        // range, so the three values that follow from that draw are left out.
        auto normalised = [&](const Run& r, const QTemporaryDir& d) {
            // Runs on different folders differ in their paths, so the resolved path is replaced by
            // a fixed word before comparing.
            QString text = QString(r.out).replace(QFileInfo(d.path()).canonicalFilePath(), "FOLDER");
            if (command != "export") return text;
            static const QRegularExpression drawn(R"re("(target_peak|gain|output_sentence_peak)":[0-9.]+)re");
            // The replacement keeps the field's name and drops its number: "gain":2.5 becomes
            // gain. The pattern needs digits, so a target_peak of null is not touched, and a
            // recording boosted in one run but not in the other still shows up as a difference.
            return text.replace(drawn, "\\1");
        };

        const Run serial = batch({command, one.path(), "--jobs", "1"});
        const Run parallel = batch({command, four.path(), "--jobs", "4"});
        // The unreadable file is a failed recording: status 1 whatever the thread count.
        QCOMPARE(serial.code, 1);
        QCOMPARE(parallel.code, 1);
        // With 11 readable files and one broken, analyze and measure print 12 lines. Export prints
        // 13, the last being its summary.
        QCOMPARE(serial.lines.size(), command == "export" ? count + 2 : count + 1);
        QCOMPARE(normalised(parallel, four), normalised(serial, one));
        QCOMPARE(serial.err, QString()); // no terminal, no --progress: nothing
        QCOMPARE(parallel.err, QString());

        const Run progress = batch({command, shown.path(), "--progress", "--jobs", "3"});
        QCOMPARE(progress.code, 1);
        QCOMPARE(normalised(progress, shown), normalised(serial, one));
        // batch() trims standard error, so the split leaves no empty last entry that would fail
        // the pattern.
        const QStringList lines = progress.err.split('\n');
        static const QRegularExpression pattern("^" + PROGRESS_LINE + "$");
        for (const QString& line : lines)
            QVERIFY2(pattern.match(line).hasMatch(), qPrintable(line));
        // The last line counts 12 recordings for analyze and measure, and 11 for export, which has
        // nothing to copy for the broken file.
        const int total =
            command == "export" ? count : count + 1; // export's last phase copies the readable ones
        const QRegularExpression last(
            QString("^%1: %2 of %2 recordings, \\d+:\\d\\d elapsed, done$").arg(verb).arg(total));
        QVERIFY2(last.match(lines.last()).hasMatch(), qPrintable(lines.last()));
        // All 12 names count at the start, in export's analysis phase too. The expected text stops
        // at "0:0", which accepts a first report from any of the first ten seconds on a slow
        // machine.
        QVERIFY(lines.first().startsWith((command == "measure" ? "Measuring" : "Analysing") +
                                         QString(": 0 of %1 recordings, 0:0").arg(count + 1)));
        // Counts only go up, and each line is one report.
        qsizetype previous = -1;
        // Export starts counting afresh when it goes from analysing to copying, so the previous
        // count is dropped whenever the phase name changes. Two equal counts in a row are
        // accepted; only a step back fails.
        QString phase;
        for (const QString& line : lines) {
            const auto m = pattern.match(line);
            if (m.captured(1) != phase) previous = -1;
            phase = m.captured(1);
            QVERIFY(m.captured(2).toLongLong() >= previous);
            previous = m.captured(2).toLongLong();
        }
    }

    // On a terminal the line is redrawn in place without being asked for, and standard
    // output (a pipe here) stays exactly what it is without one.
    void progress_on_terminal() {
#ifndef Q_OS_LINUX
        QSKIP("pseudo-terminals are opened with the Linux openpty here");
#else
        // Five readable recordings and the broken one make the six that the progress line counts.
        QTemporaryDir folder;
        write_mixed_folder(folder.path(), 5);
        const Run plain = batch({"analyze", folder.path()});
        Run r;
        // The plain run uses the default number of threads and this one two, so comparing the
        // outputs also relies on records being printed in folder order, not in the order workers
        // finish.
        const QString terminal = batch_on_terminal({"analyze", folder.path(), "--jobs", "2"}, &r);
        QCOMPARE(r.code, 1); // the mixed folder holds an unreadable file
        QCOMPARE(r.out, plain.out);
        // Each redraw starts with a carriage return, which takes the cursor back to the start of
        // the line.
        QVERIFY2(terminal.startsWith("\rAnalysing: 0 of 6 recordings, 0:00 elapsed"), qPrintable(terminal));
        // A pseudo-terminal turns the final newline into CR LF.
        static const QRegularExpression last(
            "\rAnalysing: 6 of 6 recordings, \\d+:\\d\\d elapsed, done *\r?\n$");
        // The pattern allows spaces after "done": they cover what is left of a longer line drawn
        // before it. Together with the single newline checked next, this shows that just the final
        // state ends its line.
        QVERIFY2(last.match(terminal).hasMatch(), qPrintable(terminal));
        QCOMPARE(terminal.count('\n'), 1);
#endif
    }

    // Follows one unchanged, one boosted and one unreadable recording through an export: a record
    // each in folder order, then a summary, with copies for the first two and the report beside
    // them.
    void export_folder() {
        QTemporaryDir folder;
        Signal clear(16000, 1, 32000);
        clear.noise(30, 1).tone(6400, 25600, 1000, 9000);
        write_wav(folder.filePath("1.wav"), clear);
        Signal quiet(16000, 1, 32000);
        quiet.noise(10, 2).tone(8000, 24000, 700, 2000);
        write_wav(folder.filePath("2.wav"), quiet);
        write_file(folder.filePath("3.wav"), "broken");

        const Run r = batch({"export", folder.path()});
        QCOMPARE(r.code, 1); // 3.wav could not be exported
        QCOMPARE(r.lines.size(), 4);
        const QJsonObject keep = object(r.lines[0]);
        // 23 keys is the record of an export that does not reshape its copies.
        // export_shaped_copies relies on the same number to find the three fields added after it.
        QCOMPARE(keys_in_order(r.lines[0]).size(), 23);
        QCOMPARE(keys_in_order(r.lines[0]).first(), QString("name"));
        QCOMPARE(keys_in_order(r.lines[0]).last(), QString("right_silence"));
        QCOMPARE(keep["target_peak"], QJsonValue(QJsonValue::Null));
        QCOMPARE(keep["status"].toString(), QString("Keep unchanged"));
        QCOMPARE(keep["gain"].toDouble(), 1.0);
        const QJsonObject boosted = object(r.lines[1]);
        QCOMPARE(boosted["status"].toString(), QString("Boosted"));
        // The target is drawn at random within its range, so the test compares the peak reached
        // with the target in the same record and not with a fixed number.
        QCOMPARE(boosted["output_sentence_peak"].toInt(), boosted["target_peak"].toInt());
        // A failed recording has just a name and an error. The summary below repeats the same
        // error with the name in front.
        QCOMPARE(object(r.lines[2]),
                 (QJsonObject{{"name", "3.wav"}, {"error", "The file is not a RIFF/WAVE recording."}}));
        const QJsonObject summary = object(r.lines[3]);
        QCOMPARE(summary["exported"].toInt(), 2);
        QCOMPARE(summary["notices"].toArray(), QJsonArray{});
        QCOMPARE(summary["errors"].toArray(), QJsonArray{"3.wav: The file is not a RIFF/WAVE recording."});
        for (const char* name : {"output/1.wav", "output/2.wav", "output/pelmora-export.csv"})
            QVERIFY(QFile::exists(folder.filePath(name)));
        QVERIFY(!QFile::exists(folder.filePath("output/3.wav")));

        // A file named "output" stops the export before anything is written.
        QTemporaryDir blocked;
        write_wav(blocked.filePath("1.wav"), clear);
        write_file(blocked.filePath("output"), "x");
        // Status 2 and no lines: the run was refused as a whole, unlike the status 1 above, where
        // one recording failed and the others were exported.
        const Run refused = batch({"export", blocked.path()});
        QCOMPARE(refused.code, 2);
        QCOMPARE(refused.err, "Cannot create the output folder \"" +
                                  QFileInfo(blocked.path()).canonicalFilePath() + "/output\": File exists.");
        QVERIFY(refused.lines.isEmpty());
    }

    // --trim, --rate and --mono shape every copy; the records and the report say what was
    // written, and end with the shape's three fields.
    void export_shaped_copies() {
        // One second of tone, frames 22,050 to 66,150 of 88,200, with a different level in each
        // channel. Trimming should leave about that second, and the lower rate halves its number
        // of frames.
        QTemporaryDir folder;
        Signal stereo(44100, 2, 88200);
        stereo.noise(30, 1).tone(22050, 66150, 500, 9000, 0).tone(22050, 66150, 500, 3000, 1);
        write_wav(folder.filePath("1.wav"), stereo);
        write_file(folder.filePath("2.wav"), "broken");
        const Run r = batch({"export", folder.path(), "--trim", "--rate", "22050", "--mono"});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.lines.size(), 3);
        const QStringList keys = keys_in_order(r.lines[0]);
        QCOMPARE(keys.size(), 26);
        QCOMPARE(keys.mid(23), (QStringList{"output_rate", "output_channels", "trimmed"}));
        const QJsonObject record = object(r.lines[0]);
        QCOMPARE(record["output_rate"].toInt(), 22050);
        QCOMPARE(record["output_channels"].toInt(), 1);
        QCOMPARE(record["trimmed"].toBool(), true);
        QCOMPARE(record["rate"].toInt(), 44100); // the recording's own, as analysed
        const SampleBuffer copy = read_audio(folder.filePath("output/1.wav"));
        QCOMPARE(copy.rate, 22050);
        QCOMPARE(copy.channels, 1);
        // The record's duration is checked against the copy read back from disk: its frames
        // divided by the new rate, rounded to six decimals.
        QCOMPARE(record["output_duration"].toDouble(), round_decimals(double(copy.frames()) / 22050, 6));
        // A trimmed copy consists of the sentence alone, so it starts at 0 and ends where the copy
        // does.
        QCOMPARE(record["output_start_seconds"].toDouble(), 0.0);
        QCOMPARE(record["output_end_seconds"].toDouble(), record["output_duration"].toDouble());
        const double sentence = (record["end"].toInt() - record["start"].toInt()) / 44100.0;
        // The tolerance of 0.1 ms is a little over two frames at 22,050 Hz (about 45 µs each),
        // enough for the rounding of both bounds and of the new length.
        QVERIFY(std::abs(record["output_duration"].toDouble() - sentence) < 1e-4);

        QFile report(folder.filePath("output/pelmora-export.csv"));
        QVERIFY(report.open(QIODevice::ReadOnly));
        // Rows end in CR LF, and skipping empty parts drops what follows the last one. That leaves
        // the header, the exported recording and the broken one, which has a row in the report as
        // well.
        const QStringList lines = QString::fromUtf8(report.readAll()).split("\r\n", Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].endsWith(",right_silence,messages,output_rate,output_channels,trimmed"));
        QVERIFY(lines[1].endsWith(",22050,1,true"));
        // The recording that was not written has no shape.
        QVERIFY(lines[2].endsWith("The file is not a RIFF/WAVE recording.,,,"));

        // 96000 is a number, but not one of the accepted rates, so this shows the list being
        // enforced and not just the number being parsed.
        const Run refused = batch({"export", folder.path(), "--rate", "96000"});
        QCOMPARE(refused.code, 2);
        QVERIFY(refused.err.startsWith("The sample rate must be 16000, 22050, 24000, 44100 or 48000.\n"));
    }

    // The review work the application saved for the folder goes into the export unless
    // --no-review says otherwise; a recording changed since is exported from detection.
    void export_applies_saved_review_data() {
        QTest::addColumn<bool>("ignore");
        QTest::newRow("applied") << false;
        QTest::newRow("--no-review") << true;
    }
    // The saved work covers 1.wav and 2.wav, and 3.wav has none. 1.wav still matches its identity,
    // 2.wav is rewritten afterwards, and 3.wav serves both as the room-tone donor and as the
    // measure of plain detection.
    void export_applies_saved_review() {
        QFETCH(bool, ignore);
        QTemporaryDir folder;
        for (int i = 1; i <= 3; ++i) {
            Signal s(16000, 1, 32000);
            s.noise(30, unsigned(i)).tone(6400, 25600, 1000, 9000);
            write_wav(folder.filePath(QString("%1.wav").arg(i)), s);
        }
        const QString f = resolved(folder.path());
        // The identity is a digest of the samples and is taken when this is called, so it has to
        // be worked out for 2.wav before that file is overwritten below.
        auto identity = [&](const char* name) { return audio_digest(read_audio(folder.filePath(name))); };
        SavedReview review;
        review.folder = f;
        SavedRecording one;
        one.identity = identity("1.wav");
        one.selection = Selection{4000, 28000};
        one.confirmed = true;
        // Replaces frames 0 to 4,000, the part before the selection's start, with frames 0 to
        // 16,000 of 3.wav. The donor has an identity of its own, so a change to it can be told as
        // well.
        one.room_tone.push_back({Side::Left, 0, 4000, "3.wav", 0, 16000, identity("3.wav")});
        one.saved = QDateTime(QDate(2026, 12, 16), QTime(14, 5), Qt::UTC);
        SavedRecording two = one;
        two.identity = identity("2.wav");
        two.room_tone.clear();
        review.recordings.insert("1.wav", one);
        review.recordings.insert("2.wav", two);
        save_review(review_store_path(f), review);
        Signal changed(16000, 1, 32000);
        // Only the noise seed differs, so the samples and thus the identity change while the tone
        // keeps its place. Detection then finds the same start as in 3.wav, which the comparison
        // further down relies on.
        changed.noise(30, 9).tone(6400, 25600, 1000, 9000);
        write_wav(folder.filePath("2.wav"), changed);

        const Run r = batch(ignore ? QStringList{"export", folder.path(), "--no-review"}
                                   : QStringList{"export", folder.path()});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.lines.size(), 4);
        const QJsonObject first = object(r.lines[0]);
        const QJsonObject second = object(r.lines[1]);
        const QJsonObject summary = object(r.lines[3]);
        // The two review fields follow the three that every summary has, and they are there with
        // --no-review as well, as 0 and an empty list.
        QCOMPARE(keys_in_order(r.lines[3]).mid(3), (QStringList{"restored", "set_aside"}));
        // 2.wav changed: exported from detection either way.
        QCOMPARE(second["start_seconds"].toDouble(), object(r.lines[2])["start_seconds"].toDouble());
        if (ignore) {
            // Without the review 1.wav starts where detection puts it, like 2.wav, and keeps its
            // 2.0 s because no room tone is inserted.
            QCOMPARE(first["start_seconds"].toDouble(), second["start_seconds"].toDouble());
            QCOMPARE(first["output_duration"].toDouble(), 2.0);
            QCOMPARE(first["left_silence"].toString(), QString());
            QCOMPARE(summary["restored"].toInt(), 0);
            QCOMPARE(summary["set_aside"].toArray(), QJsonArray{});
            return;
        }
        // The saved selection of 4,000 to 28,000 frames at 16 kHz is 0.25 to 1.75 s, wider than
        // the detected tone, so these numbers can come from nowhere but the review.
        QCOMPARE(first["start_seconds"].toDouble(), 0.25);
        QCOMPARE(first["end_seconds"].toDouble(), 1.75);
        QCOMPARE(first["review"].toString(), QString());
        // One second of 3.wav's room tone in place of the quarter second before IN.
        QCOMPARE(first["output_duration"].toDouble(), 2.75);
        QVERIFY(first["left_silence"].toString().startsWith("3.wav · 0.000–1.000s"));
        QCOMPARE(summary["restored"].toInt(), 1);
        QCOMPARE(summary["set_aside"].toArray(), QJsonArray{"2.wav"});

        // What is saved, for scripts.
        const Run saved = batch({"review", folder.path()});
        QCOMPARE(saved.code, 0);
        QCOMPARE(saved.lines.size(), 2);
        // Objects compare without regard to key order. Selection and room-tone bounds are in
        // frames, and the donor is given by its name within the folder, not by a path.
        QCOMPARE(object(saved.lines[0]),
                 (QJsonObject{{"name", "1.wav"},
                              {"identity", one.identity},
                              {"selection", QJsonArray{4000, 28000}},
                              {"confirmed", true},
                              {"room_tone", QJsonArray{QJsonObject{{"side", "left"},
                                                                   {"start", 0},
                                                                   {"end", 4000},
                                                                   {"donor", "3.wav"},
                                                                   {"donor_start", 0},
                                                                   {"donor_end", 16000},
                                                                   {"donor_identity", identity("3.wav")}}}},
                              {"saved", "2026-12-16T14:05:00Z"}}));
    }

    // A saved review that cannot be used is set aside with a sentence, and the export
    // goes on from detection.
    void unusable_saved_review_is_set_aside() {
        QTemporaryDir folder;
        Signal s(16000, 1, 32000);
        s.noise(30, 1).tone(6400, 25600, 1000, 9000);
        write_wav(folder.filePath("1.wav"), s);
        const QString store = review_store_path(resolved(folder.path()));
        // The store is written by hand here, not with save_review(), so its folder has to be made
        // first.
        QVERIFY(QDir().mkpath(QFileInfo(store).absolutePath()));
        write_file(store, R"({"format":"pelmora-review","version":7,"recordings":[]})");
        const Run r = batch({"export", folder.path()});
        // Status 0 although there is text on standard error: losing the saved review is a notice,
        // not a failed recording.
        QCOMPARE(r.code, 0);
        QCOMPARE(r.err, "The saved review of this folder was not used: it was written by a newer Pelmora "
                        "(format 7; this one reads up to 1). It was set aside as " +
                            QFileInfo(store).fileName() + ".bad; analysis goes on without it.");
        QCOMPARE(object(r.lines.last())["exported"].toInt(), 1);
        // The file is renamed and not deleted, so its content can still be recovered, and the
        // store's name is free for new work.
        QVERIFY(QFile::exists(store + ".bad"));
        QVERIFY(!QFile::exists(store));
    }

    // 0 when every recording went through, 1 when any failed (after every line was
    // printed), 2 for usage and folder problems.
    void exit_status_data() {
        // Each of the three commands gets one row with readable files and one with a broken file
        // among them, six in all.
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("with_broken");
        QTest::addColumn<int>("code");
        for (const char* command : {"analyze", "measure", "export"}) {
            QTest::addRow("%s, all readable", command) << command << false << 0;
            QTest::addRow("%s, one broken", command) << command << true << 1;
        }
    }
    void exit_status() {
        QFETCH(QString, command);
        QFETCH(bool, with_broken);
        QFETCH(int, code);
        QTemporaryDir folder;
        Signal clear(16000, 1, 32000);
        clear.noise(30, 1).tone(6400, 25600, 1000, 9000);
        write_wav(folder.filePath("1.wav"), clear);
        write_wav(folder.filePath("3.wav"), clear);
        // The broken file sorts between the two good ones, so three lines show that the run went
        // on after the failure.
        if (with_broken) write_file(folder.filePath("2.wav"), "broken");
        const Run r = batch({command, folder.path()});
        QCOMPARE(r.code, code);
        // A failed recording is told in its own line on standard output and leaves standard error
        // empty; scripts learn of it from the status.
        QCOMPARE(r.err, QString());
        // Every recording has its line either way (export adds its summary).
        QCOMPARE(r.lines.size(), (with_broken ? 3 : 2) + (command == "export" ? 1 : 0));
    }

    // A second export of a folder while one is writing into it fails at once.
    void export_while_another_runs() {
        QTemporaryDir folder;
        Signal clear(16000, 1, 32000);
        clear.noise(30, 1).tone(6400, 25600, 1000, 9000);
        write_wav(folder.filePath("1.wav"), clear);
        const QString output = folder.filePath("output");
        QVERIFY(QDir().mkdir(output));
        // The test holds the lock as a running export of the application would.
        const auto running = open_output_folder(output);
        const Run second = batch({"export", folder.path()});
        QCOMPARE(second.code, 2);
        QCOMPARE(second.err,
                 QString("Another export is writing to this output folder. Wait for it to finish."));
        QVERIFY(second.lines.isEmpty());
        // The refusal has to come before any copy is written into the folder that another run is
        // using.
        QVERIFY(!QFile::exists(QDir(output).filePath("1.wav")));
    }

    // A run that holds the output folder's lock removes what killed runs left there, and
    // nothing else.
    void export_sweeps_stale_temporaries() {
        QTemporaryDir folder;
        Signal clear(16000, 1, 32000);
        clear.noise(30, 1).tone(6400, 25600, 1000, 9000);
        write_wav(folder.filePath("1.wav"), clear);
        // Three near misses: a folder that matches the temporary name, a file that does, and a
        // file with the prefix but another ending. Just the second may be removed.
        QVERIFY(QDir().mkpath(folder.filePath("output/.pelmora-folder.tmp")));
        write_file(folder.filePath("output/.pelmora-x.tmp"), "half a copy");
        write_file(folder.filePath("output/.pelmora-notes.txt"), "not ours to remove");
        const Run r = batch({"export", folder.path()});
        QCOMPARE(r.code, 0);
        // Names that start with a dot are listed only with the Hidden flag. Comparing the complete
        // list also shows that this run left no lock or temporary file of its own behind.
        QCOMPARE(
            QDir(folder.filePath("output")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{".pelmora-folder.tmp", ".pelmora-notes.txt", "1.wav", "pelmora-export.csv"}));
    }

#ifdef Q_OS_LINUX
    // An output folder that cannot be written is found out before anything is analysed,
    // and told the same way whether or not an earlier report is there.
    void read_only_output_data() {
        QTest::addColumn<bool>("old_report");
        QTest::newRow("empty output folder") << false;
        QTest::newRow("with an earlier report") << true;
    }
    void read_only_output() {
        QFETCH(bool, old_report);
        QTemporaryDir folder;
        Signal clear(16000, 1, 32000);
        clear.noise(30, 1).tone(6400, 25600, 1000, 9000);
        write_wav(folder.filePath("1.wav"), clear);
        const QString output = folder.filePath("output");
        QVERIFY(QDir().mkdir(output));
        if (old_report) write_file(QDir(output).filePath("pelmora-export.csv"), "name\r\n");
        // Left empty for an ordinary user, in which case batch() installs no child modifier.
        std::function<void()> as_other_user;
        if (::geteuid() == 0) {
            // Permissions do not bind the superuser: the command runs as nobody, who may
            // read the recordings but not write into the folder.
            QVERIFY(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                             QFile::ExeOwner | QFile::ReadOther |
                                                             QFile::ExeOther));
            as_other_user = [] {
                // The group is changed first, because the process may no longer change it once it
                // has given up the superuser's identity. Status 125 makes the comparison with 2
                // fail if either call does not work.
                if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(125);
            };
        } else {
            QVERIFY(QFile::setPermissions(output, QFile::ReadOwner | QFile::ExeOwner));
        }
        const Run r = batch({"export", folder.path()}, as_other_user);
        // Write permission is given back before the checks, which leave the test when they fail;
        // the temporary folder could otherwise not be emptied and removed.
        QFile::setPermissions(output, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(r.code, 2);
        QCOMPARE(r.err, "Cannot write into the output folder \"" + QFileInfo(output).canonicalFilePath() +
                            "\": Permission denied.");
        QVERIFY(r.lines.isEmpty());
        // An earlier report must still be there and none may have been started, so the refusal
        // came before the report was touched.
        QCOMPARE(QFile::exists(QDir(output).filePath("pelmora-export.csv")), old_report);
    }

    // Standard output that takes nothing is a failure, said on standard error: with
    // nothing written at all, status 2.
    void unwritable_standard_output_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QString>("reason");
        // Writes to /dev/full fail with "No space left on device", so the failure comes when
        // output is written and not when it is opened. The closed descriptor in the last row fails
        // with a different reason, which shows that the message passes on the system's own text.
        for (const char* command : {"analyze", "measure", "export", "spectrum", "review"})
            QTest::addRow("%s into /dev/full", command) << command << false << "No space left on device";
        QTest::newRow("analyze with standard output closed") << "analyze" << true << "Bad file descriptor";
    }
    void unwritable_standard_output() {
        QFETCH(QString, command);
        QFETCH(bool, closed);
        QFETCH(QString, reason);
        QTemporaryDir folder;
        Signal clear(16000, 1, 32000);
        clear.noise(30, 1).tone(6400, 25600, 1000, 9000);
        write_wav(folder.filePath("1.wav"), clear);
        if (command == "review") {
            // Something to print: one recording's saved work.
            SavedReview review;
            review.folder = resolved(folder.path());
            SavedRecording r;
            r.identity = QString(64, '0');
            r.confirmed = true;
            r.saved = QDateTime::currentDateTimeUtc();
            review.recordings.insert("1.wav", r);
            save_review(review_store_path(review.folder), review);
        }
        // spectrum takes a recording and the name of the picture, while the other commands take
        // the folder.
        const QStringList args =
            command == "spectrum" ? QStringList{command, folder.filePath("1.wav"), folder.filePath("1.png")}
                                  : QStringList{command, folder.path()};
        // Standard output is closed in the child, before the program starts, so the test's own
        // output is not affected.
        const Run r = closed ? batch(args, [] { ::close(STDOUT_FILENO); }) : batch(args, {}, "/dev/full");
        QCOMPARE(r.code, 2);
        QCOMPARE(r.err, "Cannot write to standard output: " + reason + ".");
    }
#endif

    // Looks for room tone for the right side of 1.wav in its neighbour 2.wav, then removes that
    // donor to see a search that finds nothing.
    void room_tone() {
        QTemporaryDir folder;
        // The same quiet room under both: the donor's section matches the take's.
        Signal target(16000, 1, 48000);
        target.noise(40, 9).tone(16000, 32000, 1000, 8000);
        write_wav(folder.filePath("1.wav"), target);
        Signal donor(16000, 1, 51200);
        // The tone starts at 32,000, so the usable section is frames 0 to 30,400, which is 1,600
        // frames or 0.1 s short of it. The 3,200 frames after the tone are 0.2 s, below the
        // minimum of one second, so there is one candidate.
        donor.noise(40, 10).tone(32000, 48000, 1000, 8000);
        write_wav(folder.filePath("2.wav"), donor);

        const Run r = batch({"room-tone", folder.filePath("1.wav"), "--side", "right"});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.lines.size(), 1);
        QCOMPARE(keys_in_order(r.lines[0]),
                 (QStringList{"side", "start", "end", "donor", "donor_start", "donor_end", "rate", "frames",
                              "description", "source_digest", "room_level", "section_level", "level_note"}));
        const QJsonObject o = object(r.lines[0]);
        QCOMPARE(o["side"].toString(), QString("right"));
        QCOMPARE(o["end"].toInt(), 48000);
        QCOMPARE(o["donor"].toString(), QFileInfo(folder.filePath("2.wav")).canonicalFilePath());
        // The donor's quiet part ends 0.1 s before its IN, which is where the tone starts.
        QCOMPARE(o["frames"].toInt(), 30400);
        QCOMPARE(o["description"].toString(), QString("2.wav · 0.000–1.900s · 1.90s continuous"));
        // Uniform noise of 40 has an RMS of 40 / sqrt(3), about 23.
        QVERIFY(std::abs(o["room_level"].toDouble() - 23.1) < 1.0);
        QVERIFY(std::abs(o["section_level"].toDouble() - 23.1) < 1.0);
        QVERIFY(o["level_note"].isNull());
        // 64 characters is the length of the digest written in hexadecimal.
        QCOMPARE(o["source_digest"].toString().size(), 64);

        const Run wrong = batch({"room-tone", folder.filePath("1.wav"), "--side", "up"});
        QCOMPARE(wrong.code, 2);
        QCOMPARE(wrong.err, QString("Choose the left or right silence region."));
        QFile::remove(folder.filePath("2.wav"));
        // A search that found nothing: status 1, as for a folder command whose recording failed.
        const Run none = batch({"room-tone", folder.filePath("1.wav"), "--side", "left"});
        // The same command can end with 1 or 2: 1 when the request was valid but nothing suitable
        // was found, 2 when the side is unknown, as above, or missing, as below.
        QCOMPARE(none.code, 1);
        QVERIFY(none.err.startsWith("No continuous quiet section of at least 1 second"));
        QCOMPARE(batch({"room-tone", folder.filePath("1.wav")}).code, 2);
    }

    // Other formats become 16-bit copies in DEST, one line each and a summary; converting
    // again keeps what is there; the copies analyse; DEST that is SOURCE is refused.
    void convert_folder() {
        QTemporaryDir folder;
        const QString src = folder.filePath("studio"), dest = folder.filePath("studio (16-bit)");
        QDir().mkpath(src + "/old takes");
        Signal speech(48000, 2, 48000 * 2);
        speech.noise(30, 1).speech(20000, 76000, 9000);
        std::vector<double> samples;
        // write_sound takes samples as fractions of full scale, so the 16-bit values are divided
        // by 32768.
        for (std::int16_t s : speech.samples)
            samples.push_back(s / 32768.0);
        write_sound(src + "/1.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 2, samples);
        write_sound(src + "/2.FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 2, samples);
        // The expected error is "Empty recording." and not one about the format, so the content
        // decides how the file is read, whatever its extension says.
        write_sound(src + "/x.mp3", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, {}); // a WAV named .mp3, empty
        write_file(src + "/notes.txt", "not audio");

        const Run r = batch({"convert", src, dest, "--jobs", "2"});
        QCOMPARE(r.code, 1); // x.mp3 is empty
        // The subfolder made above is reported as not read and does not affect the status;
        // notes.txt is not mentioned.
        QCOMPARE(r.err, QString("1 subfolder was not read."));
        QCOMPARE(r.lines.size(), 4);
        QCOMPARE(keys_in_order(r.lines[0]),
                 (QStringList{"name", "output", "from", "rate", "channels", "frames", "clipped", "status"}));
        QCOMPARE(object(r.lines[1]), (QJsonObject{{"name", "2.FLAC"},
                                                  {"output", dest + "/2.wav"},
                                                  {"from", "FLAC, 24-bit, 48,000 Hz, 2 channels"},
                                                  {"rate", 48000},
                                                  {"channels", 2},
                                                  {"frames", 96000},
                                                  {"clipped", 0},
                                                  {"status", "converted"}}));
        // The record names the copy that would have been made, but the folder listing below shows
        // that no x.wav was left for the failed recording.
        QCOMPARE(
            object(r.lines[2]),
            (QJsonObject{{"name", "x.mp3"}, {"output", dest + "/x.wav"}, {"error", "Empty recording."}}));
        QCOMPARE(
            object(r.lines[3]),
            (QJsonObject{{"converted", 2}, {"kept", 0}, {"errors", QJsonArray{"x.mp3: Empty recording."}}}));
        QCOMPARE(QDir(dest).entryList(QDir::Files | QDir::Hidden), (QStringList{"1.wav", "2.wav"}));

        // Again: nothing is written over, and that is no failure.
        QFile::remove(src + "/x.mp3");
        const Run again = batch({"convert", src, dest});
        QCOMPARE(again.code, 0);
        QCOMPARE(object(again.lines[0]),
                 (QJsonObject{{"name", "1.wav"}, {"output", dest + "/1.wav"}, {"status", "kept"}}));
        QCOMPARE(object(again.lines[2]),
                 (QJsonObject{{"converted", 0}, {"kept", 2}, {"errors", QJsonArray{}}}));

        // The copies are recordings like any other; the source holds audio of other types.
        const Run analysed = batch({"analyze", dest});
        QCOMPARE(analysed.code, 0);
        QCOMPARE(object(analysed.lines[0])["detected"].toBool(), true);
        // The source folder can be analysed but gives one failed recording, the 24-bit WAV, and a
        // notice that counts the FLAC file and the subfolder.
        const Run source = batch({"analyze", src});
        QCOMPARE(source.code, 1); // 1.wav is 24-bit
        QCOMPARE(source.err, QString("1 FLAC file and 1 subfolder were not read."));

        // The second spelling names the same folder with "/." at the end, so comparing the two
        // arguments as text would not be enough.
        for (const QStringList& args :
             {QStringList{"convert", src, src}, QStringList{"convert", src, src + "/."}}) {
            const Run same = batch(args);
            QCOMPARE(same.code, 2);
            QVERIFY(same.out.isEmpty());
            QVERIFY(same.err.startsWith("The copies cannot go into the source folder"));
        }
        for (const QStringList& args :
             {QStringList{"convert", src}, QStringList{"convert", src, dest, "--rate", "10"},
              QStringList{"convert", src, dest, "--rate"}}) {
            const Run usage = batch(args);
            QCOMPARE(usage.code, 2);
            QVERIFY(usage.out.isEmpty());
            QVERIFY2(usage.err.contains("usage: pelmora-batch convert SOURCE DEST"), qPrintable(usage.err));
        }
    }

    // A conversion killed part way leaves DEST with whole copies only, never a partial one
    // or a temporary file; converting again completes it.
    void killed_conversion_leaves_no_partial_file() {
        QTemporaryDir folder;
        const QString src = folder.filePath("src"), dest = folder.filePath("dest");
        QDir().mkpath(src);
        // Long enough that the kill most likely comes while the first copy is written.
        for (int i = 1; i <= 3; ++i)
            write_sound(src + QString("/%1.flac").arg(i), SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 2,
                        sine_frames(48000 * 30, 2, 440.0 * i, 48000, 0.4));
        QProcess p;
        p.start(QStringLiteral(PELMORA_BATCH_PATH), {"convert", src, dest, "--jobs", "1", "--progress"});
        QVERIFY(p.waitForReadyRead(30000)); // the progress line: the run has begun
        p.kill();
        p.waitForFinished(30000);
        // A killed process cannot clean up after itself, so a half-written copy must not have had
        // a name in DEST at all. Hidden and system entries are listed to catch temporary files
        // too. An empty folder passes, as the kill may come before the first copy is complete.
        for (const QString& name : QDir(dest).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            QVERIFY2(!name.startsWith('.'), qPrintable(name));
            // A 44-byte header plus 48,000 frames × 30 s × 2 channels × 2 bytes is 5,760,044
            // bytes, the size of a whole copy.
            QCOMPARE(QFileInfo(dest + "/" + name).size(), 44 + qint64(48000) * 30 * 2 * 2);
        }
        // Whole copies from the killed run are kept and the others made, and status 0 shows that
        // nothing left behind gets in the way.
        const Run rest = batch({"convert", src, dest});
        QCOMPARE(rest.code, 0);
        QCOMPARE(QDir(dest).entryList(QDir::Files | QDir::Hidden), (QStringList{"1.wav", "2.wav", "3.wav"}));
    }

    void json_text_escaping() {
        const QString line = JsonLine()
                                 .field("s", QString("a\"b\\c\nd\te\x01 ’"))
                                 .field("n", qint64(-5))
                                 .field("x", 0.1)
                                 .field("list", QStringList{"x", "y"})
                                 .null_field("z")
                                 .text();
        QCOMPARE(line,
                 QString("{\"s\":\"a\\\"b\\\\c\\nd\\te\\u0001 ’\",\"n\":-5,\"x\":0.1,\"list\":[\"x\",\"y\"],"
                         "\"z\":null}"));
        QJsonParseError error;
        QJsonDocument::fromJson(line.toUtf8(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        // A stray byte of a name that is not UTF-8 (a lone surrogate) reads as U+FFFD; a
        // character outside the basic plane stays itself.
        QCOMPARE(JsonLine::quoted(QString("2") + QChar(0xDCFF) + QString::fromUtf8("\xF0\x9F\x8E\xA4.wav")),
                 QString("\"2") + QChar::ReplacementCharacter + QString::fromUtf8("\xF0\x9F\x8E\xA4.wav\""));
    }
};

// The guiless main sets up a QCoreApplication without a window system, so these tests also run on
// a machine with no display.
QTEST_GUILESS_MAIN(TestBatch)
#include "tst_batch.moc"
