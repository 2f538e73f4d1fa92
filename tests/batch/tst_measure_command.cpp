/*
 * Runs the batch measure command on a small folder of WAV files and checks its exit code, its
 * error text and the JSON object on each output line. Qt Test calls initTestCase first, and the
 * recordings it writes into one temporary folder are shared by the tests that follow. The order of
 * the fields is read from the raw text of a line, their values from the parsed object. The
 * expected noise figures come from calling measure_recording directly with matching settings, so
 * command and library have to agree.
 */
#include "batch_run.h"
#include "core/volume_scan.h"
#include "wav_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace pelmora;
using namespace pelmora::test;

namespace {

QJsonObject object(const QString& line) {
    return QJsonDocument::fromJson(line.toUtf8()).object();
}

// Top-level keys as written (QJsonObject sorts them).
QStringList keys_in_order(const QString& line) {
    // Only separators at depth 1 start a key, which leaves out the fields of nested objects:
    // {"a":1,"b":{"c":2}} gives a and b, because the brace before "c" has already raised the depth
    // to 2. Strings are not parsed, so braces inside a value count towards the depth as well.
    QStringList keys;
    static const QRegularExpression key(R"re([{,]"([a-z_]+)":)re");
    int depth = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == '{') ++depth;
        if (line[i] == '}') --depth;
        if (depth == 1 && (line[i] == '{' || line[i] == ',')) {
            // The match is anchored at i, so a comma that is not directly followed by a quoted key
            // and a colon yields nothing, instead of finding a key further along the line.
            const auto m = key.match(line, i, QRegularExpression::NormalMatch,
                                     QRegularExpression::AnchorAtOffsetMatchOption);
            if (m.hasMatch()) keys.append(m.captured(1));
        }
    }
    return keys;
}

} // namespace

class TestMeasureCommand : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Holds no frames until initTestCase assigns the real recording.
    Signal clicky{44100, 1, 0};

  private slots:
    void initTestCase() {
        // 1.wav: a clear sentence from 1 s to 3 s of 4 s, with one 1 ms click before it.
        clicky = Signal(44100, 1, 176400);
        clicky.noise(20, 1).speech(44100, 132300, 9000);
        // 44 frames at 44100 Hz last just under 1 ms, and frame 20000 lies about 0.45 s in, well
        // ahead of the sentence that starts at frame 44100.
        for (qint64 f = 20000; f < 20044; ++f)
            clicky.set(f, 3000);
        write_wav(dir.filePath("1.wav"), clicky);
        // 2.wav: room tone only, no sentence.
        Signal tone(16000, 2, 32000);
        tone.noise(200, 2);
        write_wav(dir.filePath("2.wav"), tone);
        // 3.wav: 24-bit, unreadable.
        write_file(dir.filePath("3.wav"),
                   riff(chunk("fmt ", fmt_body(1, 1, 16000, 24)) + chunk("data", "abcdef")));
    }

    void measure_folder() {
        const Run r = batch({"measure", dir.path()});
        // One unreadable recording turns the exit code to 1, yet each of the three files still
        // gets its line.
        QCOMPARE(r.code, 1); // 3.wav could not be measured
        QCOMPARE(r.lines.size(), 3);
        const QStringList fields{"name", "path",       "peak",      "source_peak", "edited",     "error",
                                 "band", "noise_peak", "noise_avg", "noise_note",  "noise_band", "outside"};
        QCOMPARE(keys_in_order(r.lines[0]), fields);
        QCOMPARE(keys_in_order(r.lines[1]), fields);

        // The same numbers as the library's own measurement.
        const QString path = dir.filePath("1.wav");
        std::optional<OutsideMetrics> outside;
        // The command above ran without options, so the settings given here have to equal its
        // defaults for the figures to agree. The call also fills outside, which is dereferenced
        // below.
        const MeasurementRecord m =
            measure_recording(path, std::nullopt, std::nullopt, {}, {3.0, DEFAULT_MARGIN_MS}, &outside);
        const QJsonObject clear = object(r.lines[0]);
        QCOMPARE(clear["name"].toString(), QString("1.wav"));
        QCOMPARE(clear["path"].toString(), path);
        QCOMPARE(clear["peak"].toInt(), m.peak);
        // Nothing has edited this recording, so both peaks must be the same number.
        QCOMPARE(clear["source_peak"].toInt(), m.peak);
        QCOMPARE(clear["edited"].toBool(), false);
        QCOMPARE(clear["error"].toString(), QString());
        QCOMPARE(clear["band"].toString(), QString("green"));
        QCOMPARE(clear["noise_peak"].toInt(), *m.noise_peak);
        QCOMPARE(clear["noise_avg"].toDouble(), *m.noise_avg);
        QCOMPARE(clear["noise_note"].toString(), m.noise_note);
        QCOMPARE(clear["noise_band"].toString(), noise_band(m.noise_peak));
        const QJsonObject o = clear["outside"].toObject();
        // Pins the number of fields: a sixth one fails here until the checks below cover it.
        QCOMPARE(o.keys().size(), 5);
        // The click written at 3000 still sets raw_peak and is counted once as ignored, while peak
        // has to equal the noise_peak of the record.
        QCOMPARE(o["raw_peak"].toInt(), 3000);
        QCOMPARE(o["ignored_clicks"].toInt(), 1);
        QCOMPARE(o["peak"].toInt(), *m.noise_peak);
        QCOMPARE(o["average"].toDouble(), *m.noise_avg);
        QCOMPARE(o["mean_absolute"].toDouble(), *outside->mean_absolute);

        // No sentence: the noise fields are null and the metering did not run.
        const QJsonObject none = object(r.lines[1]);
        // isNull() is false for a key that is absent, so these checks also prove that the fields
        // are written, with null as their value.
        QVERIFY(none["noise_peak"].isNull());
        QVERIFY(none["noise_avg"].isNull());
        QVERIFY(none["outside"].isNull());
        QCOMPARE(none["noise_band"].toString(), QString("pending"));
        QCOMPARE(none["noise_note"].toString(),
                 QString("No reliable sentence detected. Open the waveform and select "
                         "the sentence to measure outside it."));

        // Unreadable: the library's error record, with name and path.
        QCOMPARE(keys_in_order(r.lines[2]), (QStringList{"name", "path", "peak", "error", "band",
                                                         "noise_peak", "noise_avg", "noise_note"}));
        const QJsonObject broken = object(r.lines[2]);
        QVERIFY(broken["peak"].isNull());
        QVERIFY(!broken["error"].toString().isEmpty());
        QCOMPARE(broken["band"].toString(), QString("error"));
        QCOMPARE(broken["noise_note"].toString(), QString("Unreadable recording."));
    }

    // The detection settings reach the fresh analysis: a margin moves IN and OUT.
    void settings_reach_detection() {
        const Run plain = batch({"measure", dir.path()});
        // Sensitivity 3 is the value measure_folder already uses, which leaves the margin as the
        // real difference between the two runs.
        const Run wide = batch({"measure", dir.path(), "--margin", "100", "--sensitivity", "3"});
        QCOMPARE(wide.code, 1);
        // Keeps the part of the note before the first ". ", so a difference in later sentences
        // cannot make the test pass.
        const QString before = object(plain.lines[0])["noise_note"].toString().section(". ", 0, 0);
        const QString after = object(wide.lines[0])["noise_note"].toString().section(". ", 0, 0);
        QVERIFY2(before != after, qPrintable(after));
    }

    void refusals_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("margin") << QStringList{"measure", dir.path(), "--margin", "400"}
                                << "Sentence margin must be between -300 and +300 ms.";
        QTest::newRow("missing folder")
            << QStringList{"measure", "/no/such/folder"}
            << "No such folder: /no/such/folder; pass the folder that holds the WAV files.";
        QTest::newRow("no folder") << QStringList{"measure"}
                                   << "usage: pelmora-batch measure FOLDER [--sensitivity X] [--margin MS] "
                                      "[--no-refine] [--jobs N] [--progress]";
    }
    void refusals() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const Run r = batch(args);
        // Code 2 means that the command refused to start, with no record written; code 1 is for a
        // run that finished with an unmeasurable recording.
        QCOMPARE(r.code, 2);
        QVERIFY(r.lines.isEmpty());
        QCOMPARE(r.err, message);
    }
};

QTEST_GUILESS_MAIN(TestMeasureCommand)
#include "tst_measure_command.moc"
