/*
 * Checks how a WAV recording becomes a measurement record, and how measurement jobs travel through
 * the library's queues. The measuring tests build a synthetic signal, write it to the temporary
 * directory, run measure_recording on it with some mix of cached analysis, selection and edits,
 * then compare the peaks and the text of the note. The note matters because it states the sentence
 * bounds that were really used, or why noise could not be measured. The queue tests first drive
 * the two queues alone, then run run_library_worker on its own thread over a shared channel, where
 * jobs go in, events come out, and two flags stop the scan or end the worker.
 */
#include "core/volume_scan.h"
#include "wav_fixture.h"

#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <stdexcept>
#include <thread>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// Prefix shared by the notes that give a reason for missing noise figures; the rows and tests
// below append the reason to it.
const QString UNAVAILABLE = "Noise measurement unavailable: ";
// Stands alone, without the prefix above: finding no sentence is reported differently from failing
// to measure around one.
const QString NO_SENTENCE =
    "No reliable sentence detected. Open the waveform and select the sentence to measure outside it.";

// 5 s at 44,100 Hz: room tone with a clear 3 s sentence from 1.0 s to 4.0 s.
Signal clear_sentence() {
    // 220500 frames / 44100 Hz = 5 s; the speech spans frames 44100 to 176400, which leaves one
    // second of room tone on either side to measure.
    Signal s(44100, 1, 220500);
    s.noise(20, 4).speech(44100, 176400, 9000);
    return s;
}

// A left-side edit that replaces [0, start) by `frames` frames of quiet.
SilenceEdit left_edit(const SampleBuffer& target, qint64 start, qint64 frames, int rate,
                      QString digest = {}) {
    // Holds frames × channels samples, each with the constant value 5, so the replacement is
    // quieter than any room tone or spike the tests put in the target.
    SampleBuffer section{rate, target.channels,
                         std::vector<std::int16_t>(std::size_t(frames * target.channels), 5)};
    // An edit is tied to its audio by digest. Left empty, the digest is computed from the target
    // and the edit fits it; a caller that passes its own can make an edit for other audio.
    if (digest.isEmpty()) digest = audio_digest(target);
    return SilenceEdit(Side::Left, 0, start, std::make_shared<const SampleBuffer>(std::move(section)), digest,
                       "/donors/3.wav", 0, frames, rate);
}

// The index also forms the path, so a job can be traced from its queue entry to its event; the
// revision is the same for every job.
MeasurementJob job(int priority, qint64 sequence, int index) {
    MeasurementJob j;
    j.priority = priority;
    j.sequence = sequence;
    j.index = index;
    j.revision = 1;
    j.path = QString("/r/%1.wav").arg(index);
    return j;
}

// Opens no file: the peak is simply the length of the path, 8 for "/r/0.wav", so the queue tests
// can use paths that do not exist.
MeasurementRecord fake_measure(const QString& path, const MeasurementSnapshot&) {
    MeasurementRecord r;
    r.peak = path.size();
    r.band = peak_band(r.peak);
    return r;
}

} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first to fill its rows. The temporary directory is shared by all tests, so each uses its own
// file name; a test with several rows overwrites its file on each one.
class TestVolumeScan : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

  private slots:
    void peak_bands_data() {
        QTest::addColumn<int>("peak");
        QTest::addColumn<QString>("band");
        // The rows sit on both sides of each limit: 23000 is still green and 23001 blue, 1000 is
        // still red and 999 purple. 32768 is included because it is the magnitude of the lowest
        // 16-bit sample, -32768.
        const std::pair<int, const char*> rows[] = {
            {23001, "blue"}, {23000, "green"}, {5000, "green"}, {4999, "yellow"}, {4000, "yellow"},
            {3999, "red"},   {1000, "red"},    {999, "purple"}, {0, "purple"},    {32768, "blue"}};
        for (const auto& [peak, band] : rows)
            QTest::newRow(QByteArray::number(peak)) << peak << QString(band);
    }
    void peak_bands() {
        QFETCH(int, peak);
        QFETCH(QString, band);
        QCOMPARE(peak_band(peak), band);
    }

    void noise_bands_data() {
        QTest::addColumn<int>("peak"); // -1: absent
        QTest::addColumn<QString>("band");
        // Again both sides of each limit: 301 is red, 240 to 300 yellow, 10 to 239 green, and
        // below 10 purple.
        const std::pair<int, const char*> rows[] = {{-1, "pending"}, {301, "red"},   {300, "yellow"},
                                                    {240, "yellow"}, {239, "green"}, {10, "green"},
                                                    {9, "purple"},   {0, "purple"}};
        for (const auto& [peak, band] : rows)
            QTest::newRow(QByteArray::number(peak)) << peak << QString(band);
    }
    void noise_bands() {
        QFETCH(int, peak);
        QFETCH(QString, band);
        // The int column cannot hold an absent value, so -1 is turned into an empty optional here.
        QCOMPARE(noise_band(peak < 0 ? std::nullopt : std::optional<int>(peak)), band);
    }

    void colours_of_unknown_band_are_pending() {
        // "error" is the band that error_record assigns, so this is the background of an
        // unreadable recording.
        QCOMPARE(QString(band_colors("error").background), QString("#e8eaf0"));
        QCOMPARE(QString(band_colors("nonsense").foreground), QString("#8a94a9"));
    }

    // A cached analysis is used only while rate, channels, duration and file peak all
    // still match the file; otherwise the sentence is detected afresh.
    void stale_analysis_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("cached_used");
        QTest::newRow("matching") << "" << true;
        QTest::newRow("file peak") << "file_peak" << false;
        QTest::newRow("rate") << "rate" << false;
        QTest::newRow("channels") << "channels" << false;
        QTest::newRow("duration") << "duration" << false;
        QTest::newRow("absent") << "absent" << false;
    }
    void stale_analysis() {
        QFETCH(QString, change);
        QFETCH(bool, cached_used);
        const QString path = write_wav(dir.filePath("stale.wav"), clear_sentence());
        // The same settings go to measure_recording below; with others, a fresh detection there
        // could find different bounds and the expected note would not match.
        const Analysis fresh = analyze(path, {2.5, 40});
        QVERIFY(fresh.detected);

        // Same file facts, but a deliberately different sentence.
        std::optional<Analysis> cached = fresh;
        // Moves the bounds to 22050 and 198450, which is 0.500 s and 4.500 s at 44100 Hz. The note
        // prints its bounds, so it reveals whether the cached or the fresh sentence was used.
        cached->start = 22050;
        cached->end = 198450;
        // Each row alters at most one fact, so a failure points to the comparison that was missed.
        // One unit of peak or a millisecond of duration is already a mismatch.
        if (change == "file_peak") cached->file_peak += 1;
        if (change == "rate") cached->rate = 48000;
        if (change == "channels") cached->channels = 2;
        if (change == "duration") cached->duration += 0.001;
        if (change == "absent") cached.reset();

        const MeasurementRecord r = measure_recording(path, cached, std::nullopt, {}, {2.5, 40});
        // The cached value is read only in the matching row, so the row that resets the optional
        // never dereferences it.
        const Analysis& used = cached_used ? *cached : fresh;
        const QString expected = QString("Outside IN %1s / OUT %2s. ")
                                     .arg(used.start_seconds(), 0, 'f', 3)
                                     .arg(used.end_seconds(), 0, 'f', 3);
        QVERIFY2(r.noise_note.startsWith(expected), qPrintable(r.noise_note));
        QVERIFY(r.noise_peak.has_value());
    }

    void measurement_outcomes_data() {
        QTest::addColumn<bool>("detectable");
        QTest::addColumn<qint64>("sel_start"); // -1: no selection
        QTest::addColumn<qint64>("sel_end");
        QTest::addColumn<QString>("note"); // a prefix of the note
        QTest::addColumn<bool>("noise");

        QTest::newRow("no sentence, no selection")
            << false << qint64(-1) << qint64(-1) << NO_SENTENCE << false;
        // A selection makes up for the missing detection: frames 44100 and 88200 appear as 1.000 s
        // and 2.000 s.
        QTest::newRow("no sentence, selection")
            << false << qint64(44100) << qint64(88200) << "Outside IN 1.000s / OUT 2.000s. AVG is" << true;
        // The end is exclusive, so 220500 would still fit the 220500 frames; 220501 is the first
        // value that does not.
        QTest::newRow("selection past the end")
            << true << qint64(44100) << qint64(220501)
            << UNAVAILABLE + "Sentence selection is outside this recording; analyze again." << false;
        QTest::newRow("empty selection")
            << true << qint64(500) << qint64(500)
            << UNAVAILABLE + "Sentence selection is outside this recording; analyze again." << false;
        // A valid selection, unlike the two above, but it leaves nothing to measure, hence a plain
        // note without the prefix.
        QTest::newRow("selection covers everything")
            << true << qint64(0) << qint64(220500) << "No samples outside the selected sentence." << false;
    }
    void measurement_outcomes() {
        QFETCH(bool, detectable);
        QFETCH(qint64, sel_start);
        QFETCH(qint64, sel_end);
        QFETCH(QString, note);
        QFETCH(bool, noise);

        Signal s(44100, 1, 220500);
        // Steady noise at 300 with no speech gives the detector no sentence to find; the
        // detectable rows use quiet noise at 20 with clear speech over it.
        s.noise(detectable ? 20 : 300, 6);
        if (detectable) s.speech(44100, 176400, 9000);
        const QString path = write_wav(dir.filePath("outcome.wav"), s);
        std::optional<Selection> selection;
        if (sel_start >= 0) selection = Selection{sel_start, sel_end};

        std::optional<OutsideMetrics> outside;
        const MeasurementRecord r = measure_recording(path, std::nullopt, selection, {}, {3.0, 0}, &outside);
        QVERIFY2(r.noise_note.startsWith(note), qPrintable(r.noise_note));
        QCOMPARE(r.noise_peak.has_value(), noise);
        QCOMPARE(r.noise_avg.has_value(), noise);
        // The file peak and its band must be right in every row, even where the noise could not be
        // measured.
        QCOMPARE(r.peak, peak_of(buffer_of(s)));
        QCOMPARE(r.source_peak, r.peak);
        QCOMPARE(r.band, peak_band(r.peak));
        QVERIFY(!r.edited);
        QVERIFY(r.error.isEmpty());
        // The metering ran exactly when it could say something or found nothing outside.
        QCOMPARE(outside.has_value(), noise || note.startsWith("No samples"));
    }

    // An unedited recording is measured part by part from the file; its metrics must be
    // those of the whole recording in memory, clicks and both outside parts included.
    void streamed_metrics_equal_whole_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("margin");
        QTest::newRow("44.1k mono") << 44100 << 1 << 0;
        QTest::newRow("48k stereo, margin") << 48000 << 2 << 75;
        QTest::newRow("22.05k three channels, trimmed") << 22050 << 3 << -40;
    }
    void streamed_metrics_equal_whole() {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, margin);
        // The three extra frames give a length that is not a whole number of seconds, for example
        // 240003 frames at 48 kHz.
        Signal s(rate, channels, qint64(rate) * 5 + 3);
        s.noise(25, 9).speech(s.at(1.2), s.at(3.9), 9000, 4);
        for (double at : {0.4, 4.5}) // a 1 ms click in each outside part
            for (qint64 f = s.at(at); f < s.at(at) + rate / 1000; ++f)
                s.set(f, -3000);
        // A negative full-scale sample has magnitude 32768, one more than the largest positive
        // 16-bit value, so the peak must be held in a wider type.
        s.set(s.frames() - 1, -32768); // the last frame, in the last part
        const DetectionSettings settings{3.0, margin};
        // Detection runs on the in-memory buffer with the settings later given to
        // measure_recording, so both sides measure around the same sentence.
        const Analysis a = detect(buffer_of(s), "m.wav", settings);
        QVERIFY(a.detected);
        const OutsideMetrics whole = outside_metrics(buffer_of(s), a.start, a.end, rate);
        // Makes sure the signal really contains what the comparison is meant to cover. The loud
        // last frame sets the raw peak but does not add to the count of two clicks.
        QCOMPARE(whole.ignored_clicks, 2);
        QCOMPARE(*whole.raw_peak, 32768);

        const QString path = write_wav(dir.filePath("m.wav"), s);
        std::optional<OutsideMetrics> outside;
        const MeasurementRecord r =
            measure_recording(path, std::nullopt, std::nullopt, {}, settings, &outside);
        QVERIFY(outside.has_value());
        QCOMPARE(outside->peak, whole.peak);
        QCOMPARE(outside->average, whole.average);
        QCOMPARE(outside->mean_absolute, whole.mean_absolute);
        QCOMPARE(outside->raw_peak, whole.raw_peak);
        QCOMPARE(outside->ignored_clicks, whole.ignored_clicks);
        QCOMPARE(r.peak, 32768);
        QCOMPARE(r.noise_peak, whole.peak);

        // A held analysis with bounds the file cannot have explains itself.
        Analysis broken = a;
        // Only the end changes, to one past the last frame. Rate, channels, duration and file peak
        // still match, so the analysis is accepted as current and it is the bounds that fail.
        broken.end = s.frames() + 1;
        const MeasurementRecord b = measure_recording(path, broken, std::nullopt, {}, settings);
        QCOMPARE(b.noise_note, UNAVAILABLE + "Invalid sentence boundaries.");
        QCOMPARE(b.peak, 32768);
    }

    // The note's last line: the raw peak grouped, the click count plain.
    void note_counts_clicks() {
        Signal s = clear_sentence();
        // 4410 frames are 100 ms at 44100 Hz, longer than the 80 ms click limit, and they lie
        // after OUT at frame 176400, so they count as noise.
        for (qint64 f = 200000; f < 200000 + 4410; ++f)
            s.set(f, f % 2 ? 1000 : -1000); // 100 ms: retained
        s.set(202000, 1234);                // ... and the loudest
        for (qint64 at : {10000, 30000})    // two 1 ms clicks before IN
            for (qint64 f = at; f < at + 44; ++f)
                s.set(f, 900);
        const QString path = write_wav(dir.filePath("clicks.wav"), s);
        const MeasurementRecord r = measure_recording(path, std::nullopt, Selection{44100, 176400}, {});
        // Everything after the first line break, compared whole; the first line is checked
        // separately below.
        QCOMPARE(
            r.noise_note.section('\n', 1),
            QString(
                "Raw silence peak: 1,234. Ignored isolated clicks shorter than 80 ms: 2. Noise peak and AVG "
                "exclude these clicks; audio is unchanged."));
        QCOMPARE(
            r.noise_note.section('\n', 0, 0),
            QString("Outside IN 1.000s / OUT 4.000s. AVG is the duration-weighted mean of absolute peak "
                    "excursions in 10 ms slices, using the loudest channel. It describes typical waveform "
                    "height, not the mean of every sample."));
        // The clicks at 900 are quieter than the retained stretch, so the noise peak equals the
        // raw peak of 1,234 in the note.
        QCOMPARE(*r.noise_peak, 1234);
    }

    // Room-tone edits: the peak and the noise are those of the edited audio, measured
    // on the edited timeline.
    void edits_measured_on_edited_audio() {
        Signal s = clear_sentence();
        s.set(1000, 20000); // a loud spike before IN that the edit replaces
        const QString path = write_wav(dir.filePath("edited.wav"), s);
        const SampleBuffer target = buffer_of(s);
        EditsMap edits;
        // Replacing 44100 frames by 66150 makes the recording 22050 frames longer, so everything
        // after the edit moves 0.5 s later.
        edits.set(Side::Left, left_edit(target, 44100, 66150, 44100));

        const MeasurementRecord r = measure_recording(path, std::nullopt, Selection{44100, 176400}, edits);
        QVERIFY(r.edited);
        QCOMPARE(r.source_peak, 20000);
        // The expected peak comes from the untouched frames 44100 to 220500 only; the replacement
        // at level 5 cannot exceed it, while source_peak still reports the spike.
        QCOMPARE(r.peak, peak_of(target, 44100, 220500));
        QCOMPARE(r.band, peak_band(r.peak));
        // The selection was given on the original timeline as 1 s to 4 s; the note shows it
        // shifted to 1.500 s and 4.500 s.
        QVERIFY2(r.noise_note.startsWith(
                     "Outside IN 1.500s / OUT 4.500s. Includes your silence replacements. AVG"),
                 qPrintable(r.noise_note));
        // What remains outside is the replacement at 5 and the room tone after OUT, so a higher
        // value would mean the spike was still being measured.
        QVERIFY(*r.noise_peak <= 20);
    }

    // Edits made for other audio keep the file's own peak and explain why.
    void stale_edits_keep_file_peak() {
        Signal s = clear_sentence();
        s.set(1000, 20000);
        const QString path = write_wav(dir.filePath("stale_edit.wav"), s);
        EditsMap edits;
        // Passing a digest keeps left_edit from computing the matching one; in all else this is
        // the edit of the previous test.
        edits.set(Side::Left, left_edit(buffer_of(s), 44100, 66150, 44100, QString(64, '0')));
        const MeasurementRecord r = measure_recording(path, std::nullopt, Selection{44100, 176400}, edits);
        // The record still counts as edited although the edit could not be applied, and both peaks
        // are those of the file.
        QVERIFY(r.edited);
        QCOMPARE(r.peak, 20000);
        QCOMPARE(r.source_peak, 20000);
        QCOMPARE(r.band, QString("green"));
        QCOMPARE(r.noise_note,
                 UNAVAILABLE +
                     "Recording or sentence boundaries changed. Reset silence and choose it again.");
        QVERIFY(!r.noise_peak && !r.noise_avg);
    }

    void unreadable_file_raises() {
        const QString path = write_file(dir.filePath("broken.wav"), "not a wav file");
        // A file that cannot be read throws instead of returning a record with a note; the worker
        // is what turns such an exception into an error record.
        QVERIFY_THROWS_EXCEPTION(Failure, measure_recording(path, std::nullopt, std::nullopt, {}));
    }

    void error_messages_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("failure") << 0 << "Cannot read this file.";
        QTest::newRow("silent failure") << 1 << "Failure";
        QTest::newRow("standard exception") << 2 << "boom";
        QTest::newRow("silent standard exception") << 3 << "runtime_error";
        QTest::newRow("anything else") << 4 << "Unknown error";
    }
    void error_messages() {
        QFETCH(int, kind);
        QFETCH(QString, message);
        // An exception_ptr can carry any thrown type, even the int below, which no handler for
        // std::exception would catch.
        std::exception_ptr e;
        try {
            switch (kind) {
            case 0:
                throw Failure("Cannot read this file.");
            case 1:
                throw Failure(QString());
            case 2:
                throw std::runtime_error("boom");
            case 3:
                throw std::runtime_error("");
            default:
                throw 42;
            }
        } catch (...) {
            // Keeps the exception alive after the handler ends, so its message can be read
            // outside.
            e = std::current_exception();
        }
        QCOMPARE(error_message(e), message);
        const ErrorRecord r = error_record(message);
        QCOMPARE(r.band, QString("error"));
        QCOMPARE(r.noise_note, QString("Unreadable recording."));
        QVERIFY(!r.peak && !r.noise_peak && !r.noise_avg);
    }

    // The lower priority number leaves first, and equal priorities leave in sequence order: 12 and
    // 14 have priority 0, then 10, 11 and 13 follow.
    void jobs_leave_by_priority_then_sequence() {
        JobQueue q;
        q.push(job(1, 1, 10));
        q.push(job(1, 2, 11));
        q.push(job(0, 4, 12));
        q.push(job(1, 3, 13));
        q.push(job(0, 5, 14));
        QList<int> order;
        // With no waiting time, an empty queue gives an empty optional at once, which ends the
        // loop.
        while (auto j = q.take(std::chrono::milliseconds(0)))
            order.append(j->index);
        QCOMPARE(order, (QList<int>{12, 14, 10, 11, 13}));
        QVERIFY(!q.take(std::chrono::milliseconds(1)));
    }

    void bounded_queue_refuses_when_full() {
        BoundedQueue<int> q(2);
        int a = 1, b = 2, c = 3;
        QVERIFY(q.offer(a, std::chrono::milliseconds(0)));
        QVERIFY(q.offer(b, std::chrono::milliseconds(0)));
        QVERIFY(!q.offer(c, std::chrono::milliseconds(1)));
        QCOMPARE(c, 3); // left with the caller
        std::vector<int> out;
        // The limit of one leaves the second item queued and frees exactly one place, so the item
        // refused above is now accepted.
        QCOMPARE(q.drain(out, 1), std::size_t(1));
        QVERIFY(q.offer(c, std::chrono::milliseconds(0)));
        q.drain(out, 10);
        // drain appends to the vector instead of replacing its contents, so both calls together
        // show the order of arrival.
        QCOMPARE(out, (std::vector<int>{1, 2, 3}));
    }

    // After "Stop scan" waiting initial-scan jobs are answered as skipped without
    // reading anything; re-measurements still run; a failing read is an error record.
    void worker_answers_every_job() {
        auto channel = std::make_shared<LibraryChannel>();
        // Set before the worker starts, so the waiting scan job is certain to be seen as stopped.
        channel->stop_event.set();
        channel->jobs.push(job(SCAN_PRIORITY, 1, 0));
        channel->jobs.push(job(REMEASURE_PRIORITY, 2, 1));
        MeasurementJob broken = job(REMEASURE_PRIORITY, 3, 2);
        broken.path = "throw";
        channel->jobs.push(broken);

        std::atomic<int> measured{0};
        // The channel is captured by value, so the thread shares its ownership; the counter is
        // captured by reference, so the thread must be joined before this function returns.
        std::thread worker([channel, &measured] {
            run_library_worker(channel, [&measured](const QString& path, const MeasurementSnapshot& s) {
                ++measured;
                if (path == "throw") throw Failure("Cannot open this recording.");
                return fake_measure(path, s);
            });
        });
        std::vector<MeasurementEvent> events;
        // Each poll drains whatever has arrived, then checks the total. The extra parentheses keep
        // the macro from reading the comma operator as a separator between its arguments.
        QTRY_VERIFY_WITH_TIMEOUT((channel->events.drain(events, 10), events.size() == 3), 10000);
        channel->closed_event.set();
        worker.join();

        // The counter rises before the throw, so it includes the failing job; the skipped one
        // never reached the measuring function.
        QCOMPARE(measured.load(), 2);
        // Both re-measurements come before the scan job although that one has the lowest sequence
        // number: priority decides first.
        QCOMPARE(events[0].index, 1);
        QVERIFY(std::holds_alternative<MeasurementRecord>(events[0].result));
        QCOMPARE(events[1].index, 2);
        QCOMPARE(std::get<ErrorRecord>(events[1].result).error, QString("Cannot open this recording."));
        QCOMPARE(events[2].index, 0);
        QVERIFY(std::holds_alternative<std::monostate>(events[2].result));
    }

    // A worker blocked on a full result queue gives up once the window is closed.
    void worker_ends_when_closed_while_full() {
        auto channel = std::make_shared<LibraryChannel>();
        // Five jobs more than the result queue can hold; nothing drains it, so the worker must end
        // up waiting to deliver.
        for (int i = 0; i < int(EVENT_CAPACITY) + 5; ++i)
            channel->jobs.push(job(SCAN_PRIORITY, i, i));
        std::thread worker([channel] { run_library_worker(channel, fake_measure); });
        QTRY_COMPARE_WITH_TIMEOUT(channel->events.size(), EVENT_CAPACITY, 10000);
        channel->closed_event.set();
        worker.join(); // returns: the offer loop looks at the closed flag
        // The result the worker was holding is dropped, not forced into the full queue.
        QCOMPARE(channel->events.size(), EVENT_CAPACITY);
        // Of the five surplus jobs, the worker can have taken at most one before it blocked, so at
        // least four are still waiting.
        QVERIFY(channel->jobs.size() >= 4);
    }
};

// Provides a main with a QCoreApplication and no GUI. The .moc include after it is needed because
// the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestVolumeScan)
#include "tst_volume_scan.moc"
