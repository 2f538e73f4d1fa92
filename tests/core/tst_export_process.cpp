/*
 * Exports synthetic recordings on real files in temporary folders and checks what comes out. The
 * first class takes one recording at a time through process(): a signal is written as a WAV,
 * analyzed, exported, then read back and compared with the source, the returned record or the
 * expected failure text. The second class gives whole job lists to run_export() and checks the
 * copies, the summary and the CSV report. The tests of the first class share one output folder
 * that has to exist before they run, so they use different file names. main() runs both classes
 * and merges their results.
 */
#include "analysis_builder.h"
#include "core/export_process.h"
#include "core/export_run.h"
#include "core/numeric.h"
#include "core/review.h"
#include "core/wav_io.h"
#include "wav_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace pelmora;
using namespace pelmora::test;

// Lets a SummaryLine travel through QTest::addColumn and QFETCH, which work with Qt's metatypes.
// The macro has to stand outside every namespace, hence the full name.
Q_DECLARE_METATYPE(pelmora::SummaryLine)

namespace {

// A file that cannot be opened reads as empty, so two missing files would compare equal: a
// comparison proves something only when one side is known to have content.
QByteArray bytes_of(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Turns a thrown Failure into its text; an empty result means that `f` finished without one.
// Exceptions of other types are not caught here.
QString failure_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const Failure& e) {
        return e.text();
    }
    return {};
}

// Partial copies have names that begin with a dot, which entryList skips unless QDir::Hidden is
// given. An empty list shows that a write, finished or failed, left nothing behind.
QStringList temporaries(const QString& folder) {
    return QDir(folder).entryList({".pelmora-*"}, QDir::Files | QDir::Hidden);
}

// A sentence of `peak` (a 500 Hz tone) over [0.5 s, 1.5 s) of a 2 s recording in room tone.
Signal recording(double peak, int rate = 16000, int channels = 1) {
    // The last argument counts frames: at 16000 Hz the take has 32000 of them, with the tone over
    // [8000, 24000). The peak picks the outcome in the tests below: 2000 is boosted, 10000 is
    // kept, 30000 is reduced, and 800 draws the notice for a quiet recording.
    Signal s(rate, channels, 2 * rate);
    s.noise(40, 3).tone(rate / 2, rate * 3 / 2, 500, peak);
    return s;
}

} // namespace

// Sources lie at the top of `dir` and copies in the folder below it, so a copy can carry its
// source's name and still be another file. Besides process() itself, the tests cover the audio
// budget it draws on and the rounding used for the record.
class TestExportProcess : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Shared by all tests of the class: a partial copy left here by one test also makes the later
    // checks with temporaries() fail.
    QString out;

    QString source(const QString& name, const Signal& s) { return write_wav(dir.filePath(name), s); }

  private slots:
    // Qt Test calls this once, before the first test. process() does not create a missing
    // destination folder, as the last case of failed_write_keeps_the_previous_copy shows, so it
    // has to be made here.
    void initTestCase() {
        out = dir.filePath("output");
        QDir().mkpath(out);
    }

    // A quiet sentence is raised to a peak drawn from `random`, between 4500 and 6500. The gain
    // climbs from 1 at the first frame and returns to 1 at the last, so the sentence joins the
    // untouched audio around it without a step, and the source file keeps its bytes.
    void boost() {
        const QString path = source("boost.wav", recording(2000));
        const QByteArray original = bytes_of(path);
        const Analysis a = analyze(path);
        QVERIFY(volume_eligible(a));
        SeededRandom random(11);
        const ExportRecord r = process(path, QDir(out).filePath("boost.wav"), a, nullptr, {&random, {}});
        QCOMPARE(bytes_of(path), original);

        // Also guards the dereferences below: with no target the test ends here.
        QVERIFY(r.target_peak && *r.target_peak >= 4500 && *r.target_peak <= 6500);
        QCOMPARE(r.status, QString("Boosted"));
        QCOMPARE(r.output_sentence_peak, *r.target_peak);
        // With a measured peak of 2000 and a target of 5000 the gain is 2.5. The record keeps only
        // six decimals, so the sample check further down works from the full quotient again.
        QCOMPARE(r.gain, round_decimals(double(*r.target_peak) / a.peak, 6));
        const SampleBuffer in = read_audio(path), written = read_audio(QDir(out).filePath("boost.wav"));
        QCOMPARE(written.frames(), in.frames());
        QCOMPARE(peak_of(written, a.start, a.end), *r.target_peak);
        for (qint64 f = 0; f < in.frames(); ++f)
            if (f < a.start || f >= a.end) QCOMPARE(written.at(f, 0), in.at(f, 0));
        // The ramp starts at exactly 1 and the last frame ends at exactly 1.
        QCOMPARE(written.at(a.start, 0), in.at(a.start, 0));
        QCOMPARE(written.at(a.end - 1, 0), in.at(a.end - 1, 0));
        // 15 ms into the sentence the gain is full.
        const double gain = double(*r.target_peak) / a.peak;
        // 400 frames at 16000 Hz are 25 ms, well past the ramp. One step of difference is allowed
        // because std::lround takes halves away from zero, while the copy may round them
        // otherwise.
        const qint64 inside = a.start + 400;
        QVERIFY(qAbs(written.at(inside, 0) - std::lround(in.at(inside, 0) * gain)) <= 1);
    }

    // A reduction applies its gain in full from the first frame of the sentence to the last,
    // rounding halves to even, so each sample can be predicted exactly. With a gain of 0.5 a
    // sample of 5 becomes 2 (from 2.5) and one of 7 becomes 4 (from 3.5).
    void reduction_has_no_ramps() {
        const QString path = source("loud.wav", recording(30000));
        const Analysis a = analyze(path);
        SeededRandom random(5);
        const ExportRecord r = process(path, QDir(out).filePath("loud.wav"), a, nullptr, {&random, {}});
        QCOMPARE(r.status, QString("Reduced"));
        QVERIFY(*r.target_peak >= 15000 && *r.target_peak <= 23000);
        const double gain = double(*r.target_peak) / a.peak;
        const SampleBuffer in = read_audio(path), written = read_audio(QDir(out).filePath("loud.wav"));
        for (qint64 f = a.start; f < a.end; ++f)
            QCOMPARE(written.at(f, 0), std::int16_t(round_half_even(in.at(f, 0) * gain)));
        QCOMPARE(r.output_sentence_peak, *r.target_peak);
    }

    // Peak frame at the very edge of the sentence: no ramp on that side, full gain there.
    void peak_at_the_edges_data() {
        QTest::addColumn<bool>("at_start");
        QTest::newRow("first frame") << true;
        QTest::newRow("last frame") << false;
    }
    // A ramp holds the edge frame at gain 1, so a peak sitting there would never reach its target.
    // The ramp is dropped on that side only, and the test checks both edges.
    void peak_at_the_edges() {
        QFETCH(bool, at_start);
        Signal s(16000, 2, 32000);
        s.tone(8000, 24000, 500, 1500);
        // Built by hand so that the sentence's edges are exact and not detected. It promises a
        // peak of 2000 while the tone reaches only 1500; the single sample set next makes that
        // true, as process() refuses a recording whose sentence peak differs from its analysis.
        const Analysis a =
            AnalysisBuilder("edge.wav").format(16000, 2).seconds(2.0).sentence(8000, 24000).peak(2000);
        // Samples are interleaved, so frame * 2 + 1 is the right channel: index 16001 for the
        // first frame, 8000, and 47999 for the last, 23999.
        s.samples[std::size_t((at_start ? a.start : a.end - 1) * 2 + 1)] = 2000; // right channel
        const QString path = source("edge.wav", s);
        SeededRandom random(7);
        const ExportRecord r = process(path, QDir(out).filePath("edge.wav"), a, nullptr, {&random, {}});
        const SampleBuffer written = read_audio(QDir(out).filePath("edge.wav"));
        const qint64 peak_frame = at_start ? a.start : a.end - 1;
        QCOMPARE(int(written.at(peak_frame, 1)), *r.target_peak);
        // The other edge still ramps to exactly 1.
        const qint64 other = at_start ? a.end - 1 : a.start;
        QCOMPARE(written.at(other, 0), s.samples[std::size_t(other * 2)]);
    }

    void unchanged_level_is_a_byte_copy() {
        // Extra chunks around the audio survive the copy.
        const Signal s = recording(10000);
        const QByteArray data(reinterpret_cast<const char*>(s.samples.data()),
                              qsizetype(s.samples.size() * 2));
        // The LIST body has an odd length and the cue chunk follows the audio. A copy rebuilt from
        // the samples alone would lose both, so comparing whole files tells a byte copy from a
        // rewrite.
        const QByteArray file = riff(chunk("fmt ", fmt_body(1, 1, 16000, 16)) + chunk("LIST", "INFOxyz") +
                                     chunk("data", data) + chunk("cue ", QByteArray(12, '\5')));
        const QString path = write_file(dir.filePath("keep.wav"), file);
        const Analysis a = analyze(path);
        const QString dest = QDir(out).filePath("keep.wav");
        const ExportRecord r = process(path, dest, a);
        QCOMPARE(bytes_of(dest), file);
        QVERIFY(!r.target_peak);
        QCOMPARE(r.gain, 1.0);
        QCOMPARE(r.status, QString("Keep unchanged"));
        QCOMPARE(r.output_sentence_peak, a.peak);

        // The fields come in the order of the report's columns, which makes the positions part of
        // the contract: target_peak is at 14 and right_silence, at 22, is the last of 23. A target
        // that was never drawn is a monostate, distinct from a number such as 0.
        const auto fields = record_fields(r);
        QCOMPARE(fields.size(), std::size_t(23));
        QCOMPARE(QString(fields[14].name), QString("target_peak"));
        QVERIFY(std::holds_alternative<std::monostate>(fields[14].value));
        QCOMPARE(QString(fields[22].name), QString("right_silence"));
    }

    // Replacing silence changes the length, so the copy is put together anew even though the level
    // is kept. The frames before the sentence give way to 20000 donor frames, and the rest of the
    // source follows.
    void edits_rewrite_with_canonical_header() {
        const Signal s = recording(10000);
        const QString path = source("edited.wav", s);
        const Analysis a = analyze(path);
        const SampleBuffer in = read_audio(path);
        SampleBuffer section{16000, 1, std::vector<std::int16_t>(20000, 2)};
        // The edit covers source frames [0, a.start) and carries the digest of the audio it was
        // made for. The donor frames run from 100 to 20100, which matches the 20000 samples of the
        // section.
        const SilenceEdit edit(Side::Left, 0, a.start, std::make_shared<const SampleBuffer>(section),
                               audio_digest(in), "/donors/7.wav", 100, 20100, 16000);
        EditsMap edits;
        edits.set(Side::Left, edit);
        const QString dest = QDir(out).filePath("edited.wav");
        const ExportRecord r = process(path, dest, a, &edits);
        QCOMPARE(r.status, QString("Keep unchanged; silence replaced"));
        // 100 / 16000 = 0.00625 s and 20100 / 16000 = 1.25625 s, shown with three decimals; the
        // length is 20000 / 16000 = 1.25 s. Of the donor's path only the file name appears.
        QCOMPARE(r.left_silence, QString("7.wav · 0.006–1.256s · 1.25s continuous"));
        QCOMPARE(r.right_silence, QString());
        const QByteArray written = bytes_of(dest);
        // The new length is the section plus what follows a.start. With a sentence starting at
        // frame 8000 that is 20000 + 24000 = 44000 frames, or 44 + 88000 bytes in 16-bit mono.
        QCOMPARE(written.left(44), canonical_wav_header(16000, 1, 20000 + (32000 - a.start)));
        QCOMPARE(written.size(), 44 + (20000 + 32000 - a.start) * 2);
        // The sentence now begins where the section ends, 20000 / 16000 s into the copy.
        QCOMPARE(r.output_start_seconds, 1.25);
        QCOMPARE(r.output_duration, round_decimals((20000.0 + 32000 - a.start) / 16000, 6));
        QCOMPARE(r.start, a.start); // the record keeps the source timeline
    }

    // The source must not be overwritten under any of its names: its own path, a path that
    // resolves to it, or a hard link. A symbolic link is refused even when it leads to an
    // unrelated file, which has to keep its content.
    void refused_destinations() {
        const QString path = source("src.wav", recording(10000));
        const Analysis a = analyze(path);
        const QString text = "Output must be a separate copy, not the original recording.";
        const QString unrelated = write_file(dir.filePath("unrelated.bin"), "keep me");
        QVERIFY(QFile::link(unrelated, QDir(out).filePath("link.wav")));
        QCOMPARE(failure_of([&] { process(path, QDir(out).filePath("link.wav"), a); }), text);
        QCOMPARE(bytes_of(unrelated), QByteArray("keep me"));
        QCOMPARE(failure_of([&] { process(path, path, a); }), text);
        QCOMPARE(failure_of([&] { process(path, dir.filePath("./output/../src.wav"), a); }), text);
        // A hard link has a path of its own and resolves to itself, so comparing paths cannot
        // reveal it; only the identity of the file can. QFile::link makes symbolic links on this
        // platform, hence the system call.
        QVERIFY(::link(QFile::encodeName(path).constData(),
                       QFile::encodeName(QDir(out).filePath("hard.wav")).constData()) == 0);
        const QByteArray before = bytes_of(path);
        QCOMPARE(failure_of([&] { process(path, QDir(out).filePath("hard.wav"), a); }), text);
        QCOMPARE(bytes_of(path), before);
    }

    void changed_source_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("shorter") << 0;
        QTest::newRow("other peak inside the sentence") << 1;
        QTest::newRow("other channel count") << 2;
    }
    // The sentence's edges and peak come from the analysis, so a file that no longer matches it
    // would get the wrong gain in the wrong place. process() has to notice this by itself,
    // whatever changed.
    void changed_source() {
        QFETCH(int, kind);
        Signal s = recording(10000);
        const QString path = source("changing.wav", s);
        const Analysis a = analyze(path);
        // The first kind loses ten samples from the end of the file. The second keeps length and
        // format and puts 12000 inside a sentence that peaked near 10000, so only reading the
        // samples gives it away. The third has the same number of frames in two channels.
        if (kind == 0) s.samples.resize(s.samples.size() - 10);
        if (kind == 1) s.set(a.start + 10, 12000);
        if (kind == 2) s = recording(10000, 16000, 2);
        write_wav(path, s);
        QCOMPARE(failure_of([&] { process(path, QDir(out).filePath("changing.wav"), a); }),
                 QString("Recording changed since analysis; analyze again."));
    }

    // Recordings small enough to be read at once and those read in blocks, each copied
    // as it is or found changed by a sample near the end of its sentence.
    void read_at_once_or_in_blocks_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("change");
        QTest::newRow("small, copied") << 2 << false;
        QTest::newRow("small, changed at the sentence's end") << 2 << true;
        QTest::newRow("large, copied") << 40 << false;
        QTest::newRow("large, changed at the sentence's end") << 40 << true;
    }
    void read_at_once_or_in_blocks() {
        QFETCH(int, seconds);
        QFETCH(bool, change);
        const int rate = 16000;
        Signal s(rate, 1, qint64(seconds) * rate);
        // The tone runs from 0.5 s to half a second before the end: frame 24000 of 32000 for 2 s,
        // frame 632000 of 640000 for 40 s.
        s.noise(40, 3).tone(rate / 2, (seconds * 2 - 1) * rate / 2, 500, 10000);
        // The chunks around the audio make a byte copy recognisable. The same layout is used when
        // the changed signal is written, so the two files differ in one sample and nothing else.
        const auto file_of = [](const Signal& signal) {
            const QByteArray data(reinterpret_cast<const char*>(signal.samples.data()),
                                  qsizetype(signal.samples.size() * 2));
            return riff(chunk("fmt ", fmt_body(1, 1, 16000, 16)) + chunk("LIST", "INFOxyz") +
                        chunk("data", data) + chunk("cue ", QByteArray(12, '\5')));
        };
        const QString path = write_file(dir.filePath("blocks.wav"), file_of(s));
        // Guards the rows themselves: 2 s are 64,000 bytes of audio and 40 s are 1,280,000, which
        // must fall on either side of the limit. If the limit moved past one of them, both sizes
        // would take the same path unnoticed.
        QCOMPARE(QFileInfo(path).size() > WavSource::READ_AT_ONCE, seconds > 2);
        const Analysis a = analyze(path);
        // With no target range the level is kept, so the copy is expected to match the source byte
        // for byte.
        QVERIFY(!target_range(a));
        const QString dest = QDir(out).filePath("blocks.wav");
        // The rows share one destination; a copy left by the row before would break the check that
        // a refused export writes none.
        QFile::remove(dest);
        if (change) {
            // The second last frame of the sentence: the new peak turns up only when nearly all of
            // the sentence has been read, and blocks before it may already have been copied. Still
            // neither the copy nor a temporary file may remain.
            s.set(a.end - 2, 20000);
            write_file(path, file_of(s));
            QCOMPARE(failure_of([&] { process(path, dest, a); }),
                     QString("Recording changed since analysis; analyze again."));
            QVERIFY(!QFile::exists(dest));
        } else {
            const ExportRecord r = process(path, dest, a);
            QCOMPARE(bytes_of(dest), bytes_of(path));
            QCOMPARE(r.output_sentence_peak, a.peak);
            QCOMPARE(r.output_duration, round_decimals(double(seconds), 6));
        }
        QVERIFY(temporaries(out).isEmpty());
    }

    // hold() blocks until the amount fits beside what others hold, and a Hold gives its share back
    // when it is destroyed. most_held() is the highest total so far, and waiting() counts the
    // callers that are blocked.
    void budget_waits_for_room() {
        AudioBudget budget(100);
        {
            AudioBudget::Hold a = budget.hold(60);
            AudioBudget::Hold b = budget.hold(40); // fits exactly
            QCOMPARE(budget.most_held(), qint64(100));
        }
        {
            // Larger than the whole budget: taken when alone.
            AudioBudget::Hold big = budget.hold(500);
        }
        // Setting the capacity also clears the highest total, which the holds above had raised, so
        // the figure checked at the end speaks for the two threads alone.
        budget.set_capacity(100);
        QCOMPARE(budget.most_held(), qint64(0));
        // Kept in an optional so that reset() can give the share back at a chosen moment, while
        // the other thread is waiting.
        std::optional<AudioBudget::Hold> first(budget.hold(60));
        std::atomic<bool> given{false};
        std::thread second([&] {
            AudioBudget::Hold h = budget.hold(60);
            given = true;
        });
        // The second does not fit beside the first: it waits until the first goes.
        while (budget.waiting() == 0 && !given)
            std::this_thread::yield();
        // The loop ends when the second thread is waiting or has been let in; the flag tells
        // which. Watching waiting() avoids a sleep whose length would have to be guessed.
        QVERIFY(!given);
        first.reset();
        second.join();
        QVERIFY(given);
        // 60 and not 120: the second hold began only after the first was gone.
        QCOMPARE(budget.most_held(), qint64(60));
        QCOMPARE(budget.waiting(), 0);
    }

    // Only a copy whose samples are changed takes a share of the budget. An unchanged one goes
    // through without holding any, so such copies never wait for room.
    void only_changed_copies_hold_audio() {
        const QString boost = source("held.wav", recording(2000));
        const QString keep = source("free.wav", recording(10000));
        const Analysis boosted = analyze(boost), kept = analyze(keep);
        AudioBudget& budget = export_audio_budget();
        // process() draws on this shared budget, and earlier tests have used it, so the highest
        // total is cleared before measuring. The capacity of 512 MiB is far more than either
        // recording needs.
        budget.set_capacity(qint64(512) << 20);
        process(keep, QDir(out).filePath("free.wav"), kept);
        QCOMPARE(budget.most_held(), qint64(0));
        process(boost, QDir(out).filePath("held.wav"), boosted);
        // The budget counts bytes: 32000 frames of 16-bit mono are 64,000, so the audio is held
        // once.
        QCOMPARE(budget.most_held(), qint64(32000 * 2));
        // Given back: nothing is held once the copy is written.
        budget.set_capacity(qint64(512) << 20);
        QCOMPARE(budget.most_held(), qint64(0));
    }

    void failed_write_keeps_the_previous_copy() {
        const QString path = source("again.wav", recording(2000));
        const Analysis a = analyze(path);
        const QString dest = QDir(out).filePath("again.wav");
        ProcessOptions fault;
        // The hook runs inside process() just before a copy is put in place, so a throw from it
        // stands for a disk that fails at the last moment.
        fault.before_rename = [] { throw Failure("Disk went away."); };
        // The first copy, which takes its name directly: a failure leaves no file at all.
        QCOMPARE(failure_of([&] { process(path, dest, a, nullptr, fault); }), QString("Disk went away."));
        QVERIFY(!QFile::exists(dest));
        QVERIFY(temporaries(out).isEmpty());
        // A complete copy is made first, so that the next failure has something to lose: its bytes
        // must survive.
        process(path, dest, a);
        const QByteArray first = bytes_of(dest);
        QCOMPARE(failure_of([&] { process(path, dest, a, nullptr, fault); }), QString("Disk went away."));
        QCOMPARE(bytes_of(dest), first);
        QVERIFY(temporaries(out).isEmpty());
        // A destination folder that does not exist: the system's text, nothing left over.
        QVERIFY(!failure_of([&] { process(path, dir.filePath("missing/again.wav"), a); }).isEmpty());
        QVERIFY(temporaries(out).isEmpty());
    }

    void partial_write_gives_the_system_text() {
        // A file size limit stops a write midway exactly as a full disk does: the first
        // write is cut short, the next one fails with the system's reason.
        const QString path = source("large.wav", recording(2000));
        const Analysis a = analyze(path);
        const QString dest = QDir(out).filePath("large.wav");
        struct rlimit saved;
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
        struct rlimit limited = saved;
        // The copy needs more than 64,000 bytes, so the limit strikes partway through. Only the
        // soft limit is lowered; the hard one stays, which is what allows the old value to be set
        // again.
        limited.rlim_cur = 10000;
        // Exceeding the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
        // the write fail with EFBIG instead.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &limited) == 0);
        // The result is stored and compared only after limit and signal handler are restored. Both
        // apply to the whole process, and a failing check would return and leave later tests
        // unable to write larger files.
        const QString text = failure_of([&] { process(path, dest, a); });
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        QCOMPARE(text, QString::fromLocal8Bit(std::strerror(EFBIG)) + ".");
        QVERIFY(!QFile::exists(dest));
        QVERIFY(temporaries(out).isEmpty());
    }

    void source_replaced_by_a_fifo() {
        // Replaced after analysis: the export must fail, not wait for a writer forever.
        const QString path = source("fifo.wav", recording(10000));
        const Analysis a = analyze(path);
        QVERIFY(QFile::remove(path));
        // The mode lets this user open it, so the refusal comes from the kind of file and not from
        // its permissions.
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        QCOMPARE(failure_of([&] { process(path, QDir(out).filePath("fifo.wav"), a); }),
                 QString("The recording is not a regular file; it was not read."));
        QVERIFY(!QFile::exists(QDir(out).filePath("fifo.wav")));
    }

    // Halves go to the even digit, judged by the stored binary value and not by the decimal text.
    // 0.125 is exact in binary, a true half, and becomes 0.12; 2.5e-5 is a quarter of the fourth
    // decimal and becomes 0.
    void record_roundings() {
        QCOMPARE(round_decimals(0.12345, 4), 0.1235); // binary value lies above the half
        QCOMPARE(round_decimals(2.5e-5, 4), 0.0);
        QCOMPARE(round_decimals(1.0000005, 6), 1.000001);
        QCOMPARE(round_decimals(0.125, 2), 0.12);
    }
};

// The export run over a folder: what is written, noticed and reported.
class TestExportRun : public QObject {
    Q_OBJECT
  private slots:
    // One run meets a boost, a kept level with an edit, a quiet recording, one changed since its
    // analysis and a reduction, besides a row that could not be read at all. A failure must not
    // stop the recordings after it, and no source may change.
    void folder_with_every_outcome() {
        QTemporaryDir dir;
        const QString boost = write_wav(dir.filePath("1.wav"), recording(2000));
        const QString keep = write_wav(dir.filePath("2.wav"), recording(10000));
        const QString quiet = write_wav(dir.filePath("3, \"quoted\".wav"), recording(800));
        const QString changed = write_wav(dir.filePath("4.wav"), recording(10000));
        const QString loud = write_wav(dir.filePath("5.wav"), recording(30000));
        std::map<QString, QByteArray> before;
        for (const QString& p : QDir(dir.path()).entryList(QDir::Files))
            before[p] = bytes_of(dir.filePath(p));

        // Keys follow the rows: 0 is the unreadable row given separately, 1 to 5 are the jobs. The
        // callbacks report by key, and the CSV is ordered by it.
        std::vector<ExportJob> jobs;
        int key = 1;
        for (const QString& p : {boost, keep, quiet, changed, loud})
            jobs.push_back({key++, p, analyze(p), std::nullopt});
        // The kept recording carries a room-tone edit after its sentence.
        const Analysis& kept = jobs[1].analysis;
        // One second of donor audio, 16000 frames, replaces what follows the sentence up to the
        // last frame, 32000. The digest is that of the kept recording, not of the donor.
        SampleBuffer section{16000, 1, std::vector<std::int16_t>(16000, 1)};
        EditsMap edits;
        edits.set(Side::Right,
                  SilenceEdit(Side::Right, kept.end, 32000, std::make_shared<const SampleBuffer>(section),
                              audio_digest(read_audio(keep)), boost, 0, 16000, 16000));
        jobs[1].edits = edits;
        write_wav(changed, recording(12000)); // changed after analysis
        // The test itself has just rewritten this file, so its snapshot has to follow or the final
        // comparison would blame the export.
        before["4.wav"] = bytes_of(changed);
        const std::vector<UnreadableRow> unreadable{{0, "0.wav", "Incomplete WAV data."}};

        // Trailing spaces in the folder's path are tolerated. The second argument is the canonical
        // path of the analyzed folder, which the first one has to resolve to.
        const QString output =
            prepare_output_folder(dir.path() + "  ", QFileInfo(dir.path()).canonicalFilePath());
        StopFlag stop;
        std::vector<int> processed, failed;
        SeededRandom random(2);
        // Each job ends in one of the two callbacks: `processed` with the record of a written
        // copy, or `failed` with the reason. The unreadable row reaches neither, though it appears
        // in the errors and in the report.
        const ExportSummary s = run_export(jobs, unreadable, *open_output_folder(output), stop,
                                           {[&](int k, const ExportRecord&) { processed.push_back(k); },
                                            [&](int k, const QString&) { failed.push_back(k); }},
                                           {&random, {}});
        QCOMPARE(s.exported, 4);
        QCOMPARE(processed, (std::vector<int>{1, 2, 3, 5}));
        QCOMPARE(failed, std::vector<int>{4});
        QVERIFY(!s.stopped);
        const QString q = "3, \"quoted\".wav";
        // This sentence names its recording itself, so it gets no name in front as the errors do.
        // The `true` in the matching SummaryLine below marks that.
        QCOMPARE(s.notices, (QStringList{"That recording \"" + q +
                                         "\" doesn’t reach 1000 sample volume, please check."}));
        QCOMPARE(s.errors, (QStringList{"0.wav: Incomplete WAV data.",
                                        "4.wav: Recording changed since analysis; analyze again."}));
        // The same lines in their parts, for a window to say in its language.
        QCOMPARE(s.notice_lines,
                 (std::vector<SummaryLine>{
                     {q, "That recording \"%1\" doesn’t reach 1000 sample volume, please check.", true}}));
        QCOMPARE(s.error_lines,
                 (std::vector<SummaryLine>{{"0.wav", "Incomplete WAV data."},
                                           {"4.wav", "Recording changed since analysis; analyze again."}}));
        for (const auto& [name, bytes] : before)
            QCOMPARE(bytes_of(dir.filePath(name)), bytes);
        QVERIFY(QFile::exists(QDir(output).filePath(q)));

        // The report: a header and one row per recording, in row order, quoting intact.
        QFile report(QDir(output).filePath("pelmora-export.csv"));
        QVERIFY(report.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(report.readAll()).split("\r\n", Qt::SkipEmptyParts);
        // A header, the unreadable row and five jobs. The report ends with a line break, and
        // SkipEmptyParts drops the empty piece after it.
        QCOMPARE(lines.size(), 7);
        QVERIFY(lines[0].startsWith(
            "name,duration,rate,channels,start,end,peak,file_peak,noise_rms,note,detected,"
            "review,start_seconds,end_seconds,target_peak,gain,output_sentence_peak,"));
        QVERIFY(lines[0].endsWith(",status,left_silence,right_silence,messages"));
        // There are 24 columns: the 23 fields of a record and the messages. After the name come 22
        // empty fields, one comma each, then the comma before the messages.
        QCOMPARE(lines[1], QString("0.wav" + QString(",").repeated(22) + ",0.wav: Incomplete WAV data."));
        QVERIFY(lines[2].startsWith("1.wav,2,16000,1,"));
        QVERIFY(lines[2].contains(",Boosted,"));
        // The name holds a comma and quotes, so the field is quoted and each inner quote doubled.
        QVERIFY(lines[4].startsWith("\"3, \"\"quoted\"\".wav\","));
        QVERIFY(lines[5].startsWith("4.wav,,"));
        QVERIFY(lines[5].endsWith(",4.wav: Recording changed since analysis; analyze again."));
        QVERIFY(lines[6].contains(",Reduced,"));
        // The two commas before the label enclose the empty left_silence. The donor frames 0 to
        // 16000 at 16000 Hz give 0.000 to 1.000 s.
        QVERIFY(
            lines[3].contains(",Keep unchanged; silence replaced,,1.wav · 0.000–1.000s · 1.00s continuous,"));
        QVERIFY(temporaries(output).isEmpty());
    }

    // A summary line puts its parts together in one pass: a name or value holding a
    // placeholder of its own stays as it is, and a translation may order them otherwise.
    void summary_line_text_data() {
        QTest::addColumn<SummaryLine>("line");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("filled");
        // The name contains %2, which is also a placeholder of the sentence. Replacing one after
        // the other in the joined text would turn a%2.wav into a1.50.wav; the expected English
        // keeps the name whole.
        const SummaryLine lowered{"a%2.wav", "at %1 Hz it was lowered by %2 dB.", false, {"44,100", "1.50"}};
        QTest::newRow("name and sentence") << SummaryLine{"1.wav", "Empty recording."} << "Leere Aufnahme."
                                           << "1.wav: Empty recording."
                                           << "Leere Aufnahme.";
        // An empty name marks a message about the run as a whole, so no name or colon is put in
        // front.
        QTest::newRow("the run's own") << SummaryLine{"", "Stopped by user."} << "Stopped by user."
                                       << "Stopped by user."
                                       << "Stopped by user.";
        // With the flag set, %1 stands for the name and not for the first value. The name holds a
        // %1 of its own, which must not be filled again.
        QTest::newRow("names itself")
            << SummaryLine{"%1 x.wav", "That \"%1\" is quiet.", true} << "„%1“ ist leise."
            << "That \"%1 x.wav\" is quiet."
            << "„%1 x.wav“ ist leise.";
        QTest::newRow("values") << lowered << "um %2 dB bei %1 Hz gesenkt."
                                << "a%2.wav: at 44,100 Hz it was lowered by 1.50 dB."
                                << "um 1.50 dB bei 44,100 Hz gesenkt.";
    }
    void summary_line_text() {
        QFETCH(SummaryLine, line);
        QFETCH(QString, said);
        QFETCH(QString, english);
        QFETCH(QString, filled);
        QCOMPARE(line.text(), english);
        // filled() puts the parts into the sentence it is given and returns that alone; the name
        // in front is added by text().
        QCOMPARE(line.filled(said), filled);
    }

    void huge_runs_keep_the_first_lines() {
        // More recordings than the summary keeps lines for, each with a notice and a
        // failure (the file is gone), unreadable rows among them.
        QTemporaryDir dir;
        // Five more than the limit, so that the totals and the number of kept lines must differ.
        // The two unreadable rows add to the errors only, which gives count + 2.
        const int count = SUMMARY_LINES + 5;
        std::vector<ExportJob> jobs;
        // One key lies before the first job and one after the last. In the report they take those
        // places, whereas in the summary both come first.
        std::vector<UnreadableRow> unreadable{{0, "0.wav", "Incomplete WAV data."},
                                              {count + 1, "last.wav", "Empty recording."}};
        for (int key = 1; key <= count; ++key) {
            const QString name = QString::number(key) + ".wav";
            // No file is written for these jobs. The built analysis has a peak of 500, below the
            // 1000 that the notice asks for, and opening the missing file gives the failure.
            jobs.push_back({key, dir.filePath(name), AnalysisBuilder(name).format(16000).seconds(1).peak(500),
                            std::nullopt});
        }
        const QString output = prepare_output_folder(dir.path(), QFileInfo(dir.path()).canonicalFilePath());
        StopFlag stop;
        const ExportSummary s = run_export(jobs, unreadable, *open_output_folder(output), stop);
        QCOMPARE(s.exported, 0);
        // Counting goes on after the lists are full, so a summary can still tell how many lines
        // were left out.
        QCOMPARE(s.notice_count, qint64(count));
        QCOMPARE(s.error_count, qint64(count + 2));
        QCOMPARE(s.notices.size(), SUMMARY_LINES);
        QCOMPARE(s.errors.size(), SUMMARY_LINES);
        // The unreadable rows lead the errors; the first recordings' failures follow.
        QCOMPARE(s.errors.mid(0, 2),
                 (QStringList{"0.wav: Incomplete WAV data.", "last.wav: Empty recording."}));
        QVERIFY(s.errors[2].startsWith("1.wav: "));
        // Each job gives one notice, in job order, so the last one kept belongs to the job whose
        // number equals the limit.
        QVERIFY(s.notices.last().contains(QString("\"%1.wav\"").arg(SUMMARY_LINES)));
        // The lines in their parts are the same kept lines, for the window to say them.
        QCOMPARE(qsizetype(s.notice_lines.size()), s.notices.size());
        QCOMPARE(qsizetype(s.error_lines.size()), s.errors.size());
        for (std::size_t i = 0; i < s.error_lines.size(); ++i)
            QCOMPARE(s.error_lines[i].text(), s.errors[qsizetype(i)]);
        QCOMPARE(s.notice_lines.back().text(), s.notices.last());

        // The report still has every row, in key order.
        QFile report(QDir(output).filePath("pelmora-export.csv"));
        QVERIFY(report.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(report.readAll()).split("\r\n", Qt::SkipEmptyParts);
        // The limit applies to the summary alone: the header, `count` jobs and two unreadable rows
        // are all here.
        QCOMPARE(lines.size(), 1 + count + 2);
        QVERIFY(lines[1].startsWith("0.wav,"));
        QVERIFY(lines[2].startsWith("1.wav,"));
        QVERIFY(lines[2].contains("doesn’t reach 1000 sample volume"));
        QVERIFY(lines[1 + count].startsWith(QString("%1.wav,").arg(count)));
        QVERIFY(lines.last().startsWith("last.wav,"));
        QVERIFY(lines.last().endsWith(",last.wav: Empty recording."));
    }

    // A flag set in advance ends the run before any copy is made. Stopping is not thrown as a
    // failure: the summary comes back with `stopped` set and an error line that names no
    // recording.
    void stop_before_the_first_recording() {
        QTemporaryDir dir;
        const QString p = write_wav(dir.filePath("1.wav"), recording(2000));
        const QString output = prepare_output_folder(dir.path(), QFileInfo(dir.path()).canonicalFilePath());
        StopFlag stop;
        stop.set();
        const ExportSummary s =
            run_export({{0, p, analyze(p), std::nullopt}}, {}, *open_output_folder(output), stop);
        QCOMPARE(s.exported, 0);
        QVERIFY(s.stopped);
        QCOMPARE(s.errors, QStringList{"Stopped by user. Only completed recordings were exported."});
        QVERIFY(!QFile::exists(QDir(output).filePath("1.wav")));
    }

    void output_swapped_during_the_run_data() {
        QTest::addColumn<bool>("by_link");
        QTest::newRow("a link to another folder") << true;
        QTest::newRow("another folder") << false;
    }
    // The output path was checked before the run, but it can lead elsewhere by the time a later
    // copy is written. The opened folder has to notice that the path no longer leads to it, and
    // nothing may be written through the new one.
    void output_swapped_during_the_run() {
        QFETCH(bool, by_link);
        QTemporaryDir dir, elsewhere;
        std::vector<ExportJob> jobs;
        for (int k = 0; k < 3; ++k) {
            const QString p = write_wav(dir.filePath(QString("%1.wav").arg(k + 1)), recording(2000));
            jobs.push_back({k, p, analyze(p), std::nullopt});
        }
        const QString output = prepare_output_folder(dir.path(), QFileInfo(dir.path()).canonicalFilePath());
        const QString checked = dir.filePath("checked");
        // Opened before the swap and kept for the whole run: this handle, not the path, stands for
        // the folder that was checked.
        const auto folder = open_output_folder(output);
        StopFlag stop;
        ExportObserver observer;
        QStringList failures;
        // Between the first and the second recording the path is made to lead elsewhere.
        observer.processed = [&](int key, const ExportRecord&) {
            // Keys start at 0 here, so the swap happens once, right after the first copy. A
            // QVERIFY that fails in this callback leaves only the callback; the test is marked as
            // failed and goes on.
            if (key != 0) return;
            QVERIFY(QFile::rename(output, checked));
            if (by_link)
                QVERIFY(QFile::link(elsewhere.path(), output));
            else
                QVERIFY(QDir().mkdir(output));
        };
        observer.failed = [&](int, const QString& text) { failures.append(text); };
        const ExportSummary s = run_export(jobs, {}, *folder, stop, observer);
        QCOMPARE(s.exported, 1);
        const QString text = "The output folder was moved or replaced during the export; export again.";
        // The run does not end at the first refusal: both remaining recordings are tried and fail
        // with the same text.
        QCOMPARE(failures, (QStringList{text, text}));
        QCOMPARE(s.errors, (QStringList{"2.wav: " + text, "3.wav: " + text}));
        // Nothing reached the new target; the copy and the report are in the checked folder.
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
        QCOMPARE(QDir(output).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
        QCOMPARE(QDir(checked).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"1.wav", "pelmora-export.csv"}));
    }

    // Opening the folder claims it for as long as the returned handle lives. A second attempt
    // fails at once and does not wait, and the claim ends with the handle, whether or not a run
    // used it.
    void one_export_per_output_folder() {
        QTemporaryDir dir;
        const QString p = write_wav(dir.filePath("1.wav"), recording(2000));
        const QString output = prepare_output_folder(dir.path(), QFileInfo(dir.path()).canonicalFilePath());
        const QString busy = "Another export is writing to this output folder. Wait for it to finish.";
        // Stays empty if the second opening succeeds or the callback never runs; either way the
        // comparison with `busy` fails.
        QString second;
        ExportObserver observer;
        // A second export starting while the first one writes fails at once.
        observer.processed = [&](int, const ExportRecord&) {
            second = failure_of([&] { open_output_folder(output); });
        };
        StopFlag stop;
        {
            const auto first = open_output_folder(output);
            QCOMPARE(run_export({{0, p, analyze(p), std::nullopt}}, {}, *first, stop, observer).exported, 1);
            QCOMPARE(second, busy);
        }
        // Released with the first run's handle.
        QVERIFY(open_output_folder(output) != nullptr);
    }

    // The old report is gone before a new copy is put in place. Otherwise a run that broke off
    // midway would leave a report about earlier copies beside the new ones.
    void previous_report_goes_before_the_first_copy() {
        QTemporaryDir dir;
        const QString p = write_wav(dir.filePath("1.wav"), recording(2000));
        const QString output = prepare_output_folder(dir.path(), QFileInfo(dir.path()).canonicalFilePath());
        const QString report = QDir(output).filePath("pelmora-export.csv");
        write_file(report, "name,messages\r\nold.wav,\r\n");
        // Starts as true, so the check also fails if the hook is never called.
        bool report_beside_first_copy = true;
        ProcessOptions options;
        options.before_rename = [&] { report_beside_first_copy = QFile::exists(report); };
        StopFlag stop;
        run_export({{0, p, analyze(p), std::nullopt}}, {}, *open_output_folder(output), stop, {}, options);
        QVERIFY(!report_beside_first_copy);
        QVERIFY(!bytes_of(report).contains("old.wav")); // the new run's report
    }

    // Spreadsheets may take a cell that starts with =, +, -, @, a tab or a carriage return for a
    // formula. Such text gets an apostrophe in front and is quoted; only the first character
    // counts, so a=b.wav stays as it is.
    void csv_text_cells_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cell");
        QTest::newRow("plain") << "1.wav"
                               << "1.wav";
        QTest::newRow("comma") << "a,b.wav"
                               << "\"a,b.wav\"";
        QTest::newRow("equals") << "=1+1.wav"
                                << "\"'=1+1.wav\"";
        QTest::newRow("plus") << "+cmd.wav"
                              << "\"'+cmd.wav\"";
        QTest::newRow("minus") << "-2.wav"
                               << "\"'-2.wav\"";
        // The two rules combine: the apostrophe goes inside the outer quotes, and the quotes of
        // the name are still doubled.
        QTest::newRow("at, with quotes") << "@SUM(\"1\").wav"
                                         << "\"'@SUM(\"\"1\"\").wav\"";
        QTest::newRow("tab") << "\tx.wav"
                             << "\"'\tx.wav\"";
        QTest::newRow("carriage return") << "\rx.wav"
                                         << "\"'\rx.wav\"";
        // Text that already starts with an apostrophe gets another. Without it, this name and
        // =x.wav would give the same cell, '=x.wav, and could not be told apart.
        QTest::newRow("apostrophe, kept apart from an added one") << "'=x.wav"
                                                                  << "\"''=x.wav\"";
        QTest::newRow("equals later on") << "a=b.wav"
                                         << "a=b.wav";
        QTest::newRow("empty") << ""
                               << "";
    }
    void csv_text_cells() {
        QFETCH(QString, text);
        QFETCH(QString, cell);
        QCOMPARE(csv_text_field(text), cell);
    }

    void report_neutralises_formula_names() {
        QTemporaryDir dir;
        const QString p = write_wav(dir.filePath("=1+1.wav"), recording(2000));
        const QString output = prepare_output_folder(dir.path(), QFileInfo(dir.path()).canonicalFilePath());
        StopFlag stop;
        const std::vector<UnreadableRow> unreadable{{0, "@SUM(1+1).wav", "Incomplete WAV data."}};
        run_export({{1, p, analyze(p), std::nullopt}}, unreadable, *open_output_folder(output), stop);
        const QStringList lines = QString::fromUtf8(bytes_of(QDir(output).filePath("pelmora-export.csv")))
                                      .split("\r\n", Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        // The message begins with the name, so it would start a formula as well and is guarded in
        // the same way. Key 0 puts this row ahead of the job's.
        QCOMPARE(lines[1], "\"'@SUM(1+1).wav\"" + QString(",").repeated(22) +
                               ",\"'@SUM(1+1).wav: Incomplete WAV data.\"");
        // Text cells neutralised; the numbers after the name are written as they are.
        QVERIFY(lines[2].startsWith("\"'=1+1.wav\",2,16000,1,"));
    }

    // The name `output` stands in turn for a link, a plain file, nothing and an existing folder;
    // each obstacle is removed before the next case. The two last calls show that preparing can be
    // repeated.
    void output_folder_checks() {
        QTemporaryDir dir, elsewhere;
        const QString source = QFileInfo(dir.path()).canonicalFilePath();
        // The folder given has to be the one that was analyzed; any other is refused before
        // anything is created in it.
        QCOMPARE(failure_of([&] { prepare_output_folder(elsewhere.path(), source); }),
                 QString("The source folder changed. Analyze it before exporting."));
        // The link has the expected path but leads to another folder, so the place has to be
        // judged by where it resolves to.
        QVERIFY(QFile::link(elsewhere.path(), dir.filePath("output")));
        QCOMPARE(failure_of([&] { prepare_output_folder(dir.path(), source); }),
                 QString("The output folder must be directly inside the source folder."));
        // Removes the link itself; the folder it leads to stays.
        QFile::remove(dir.filePath("output"));
        write_file(dir.filePath("output"), "a file");
        // The system's words, and which path they are about.
        QCOMPARE(failure_of([&] { prepare_output_folder(dir.path(), source); }),
                 "Cannot create the output folder \"" + source + "/output\": File exists.");
        QFile::remove(dir.filePath("output"));
        QCOMPARE(prepare_output_folder(dir.path(), source), source + "/output");
        QVERIFY(QFileInfo(source + "/output").isDir());
        QCOMPARE(prepare_output_folder(dir.path(), source), source + "/output"); // existing is fine
    }
};

// The QTEST macros start a single test class, and there are two here. qExec returns 0 when all
// tests pass, and combining with |= keeps a failure of the first class from being hidden by a
// success of the second.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int status = 0;
    TestExportProcess process_tests;
    status |= QTest::qExec(&process_tests, argc, argv);
    TestExportRun run_tests;
    status |= QTest::qExec(&run_tests, argc, argv);
    return status;
}

#include "tst_export_process.moc"
