// Copies trimmed to the sentence, at another rate or in mono: what the written file holds
// and what the record says about it.

#include "analysis_builder.h"
#include "core/audio_core.h"
#include "core/export_format.h"
#include "core/export_process.h"
#include "core/export_run.h"
#include "core/numeric.h"
#include "core/text_format.h"
#include "core/wav_io.h"
#include "wav_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cmath>

using namespace pelmora;
using namespace pelmora::test;

namespace {

QByteArray bytes_of(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// A quiet sentence (a boost) over [0.25 s, 0.75 s) of a 1 s stereo take at 44.1 kHz, its
// channels at different levels so that a mono mix is not either of them.
Signal stereo_take() {
    Signal s(44100, 2, 44100);
    s.noise(40, 3).tone(11025, 33075, 440, 2000, 0).tone(11025, 33075, 440, 1000, 1);
    return s;
}

// The analysis of a written signal with its sentence where the test says, so that no
// detection decides the boundaries.
Analysis analysis_of(const QString& name, const Signal& s, qint64 start, qint64 end) {
    const SampleBuffer b = buffer_of(s);
    return AnalysisBuilder(name)
        .format(s.rate, s.channels)
        .frames(s.frames())
        .sentence(start, end)
        .peak(peak_of(b, start, end))
        .file_peak(peak_of(b))
        .noise(40);
}

qint64 fade_frames(int rate) {
    return qint64(round_half_even(rate * CUT_FADE_SECONDS));
}

// The mean of a frame's channels, rounded as the copy rounds it.
int mean_at(const SampleBuffer& b, qint64 f) {
    int sum = 0;
    for (int c = 0; c < b.channels; ++c)
        sum += b.at(f, c);
    return int(round_half_even(double(sum) / b.channels));
}

} // namespace

class TestExportFormat : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Exports `a` of `path` with `format`, the level drawn from `seed`, into `name`.
    ExportRecord export_as(const QString& path, const Analysis& a, const ExportFormat& format,
                           const QString& name, quint64 seed = 3) {
        SeededRandom random(seed);
        QDir().mkpath(dir.filePath("output"));
        return process(path, dir.filePath("output/" + name), a, nullptr, {&random, {}, format});
    }

  private slots:
    void labels_data() {
        QTest::addColumn<bool>("trimmed");
        QTest::addColumn<int>("rate");
        QTest::addColumn<bool>("mono");
        QTest::addColumn<QString>("label");
        QTest::newRow("defaults") << false << 0 << false << "";
        QTest::newRow("all three") << true << 22050 << true << "trimmed · 22,050 Hz · mono";
        QTest::newRow("rate only") << false << 16000 << false << "16,000 Hz";
        QTest::newRow("trimmed, mono") << true << 0 << true << "trimmed · mono";
    }
    void labels() {
        QFETCH(bool, trimmed);
        QFETCH(int, rate);
        QFETCH(bool, mono);
        QFETCH(QString, label);
        QCOMPARE(export_format_label({trimmed, rate, mono}), label);
    }

    // (whole | trimmed) × (rate kept | 22,050 Hz) × (channels kept | mono), each against
    // the copy the defaults write with the same level: the shape changes, the sentence's
    // level does not, and a fade appears only where the copy was cut.
    void shapes_data() {
        QTest::addColumn<bool>("trimmed");
        QTest::addColumn<int>("rate");
        QTest::addColumn<bool>("mono");
        for (bool trimmed : {false, true})
            for (int rate : {0, 22050})
                for (bool mono : {false, true})
                    QTest::addRow("%s, %s, %s", trimmed ? "trimmed" : "whole",
                                  rate ? "22050 Hz" : "same rate", mono ? "mono" : "same channels")
                        << trimmed << rate << mono;
    }
    void shapes() {
        QFETCH(bool, trimmed);
        QFETCH(int, rate);
        QFETCH(bool, mono);
        const Signal s = stereo_take();
        const QString path = write_wav(dir.filePath("take.wav"), s);
        const Analysis a = analysis_of("take.wav", s, 11025, 33075);
        const ExportRecord plain = export_as(path, a, {}, "plain.wav");
        const ExportRecord r = export_as(path, a, {trimmed, rate, mono}, "shaped.wav");
        const SampleBuffer gained = read_audio(dir.filePath("output/plain.wav"));
        const SampleBuffer w = read_audio(dir.filePath("output/shaped.wav"));
        QCOMPARE(r.target_peak, plain.target_peak);
        QCOMPARE(r.status, QString("Boosted"));

        // Length, rate and channels of the file; the record says what the file holds.
        const int out_rate = rate ? rate : 44100;
        const qint64 first = trimmed ? a.start : 0, last = trimmed ? a.end : qint64(s.frames());
        QCOMPARE(w.rate, out_rate);
        QCOMPARE(w.channels, mono ? 1 : 2);
        const qint64 expected = qint64(std::llround((last - first) * double(out_rate) / 44100));
        QVERIFY2(std::abs(w.frames() - expected) <= 1, qPrintable(QString::number(w.frames())));
        if (!trimmed && !rate && !mono) {
            // The defaults: no shape to report, the copy the default export writes.
            QVERIFY(!r.shape);
            QCOMPARE(bytes_of(dir.filePath("output/shaped.wav")), bytes_of(dir.filePath("output/plain.wav")));
            return;
        }
        QVERIFY(r.shape);
        QCOMPARE(r.shape->rate, out_rate);
        QCOMPARE(r.shape->channels, mono ? 1 : 2);
        QCOMPARE(r.shape->trimmed, trimmed);
        QCOMPARE(r.output_duration, round_decimals(double(w.frames()) / out_rate, 6));
        const qint64 in = qint64(std::llround(r.output_start_seconds * out_rate));
        const qint64 out = qint64(std::llround(r.output_end_seconds * out_rate));
        if (trimmed) {
            QCOMPARE(in, 0);
            QCOMPARE(out, w.frames());
        } else {
            QCOMPARE(in, qint64(round_half_even(a.start * double(out_rate) / 44100)));
            QCOMPARE(out, qint64(round_half_even(a.end * double(out_rate) / 44100)));
        }
        QCOMPARE(r.output_sentence_peak, peak_of(w, in, out));
        // The source timeline stays in the record.
        QCOMPARE(r.start, a.start);
        QCOMPARE(r.output_start_seconds == plain.output_start_seconds, !trimmed && !rate);

        // The level within the sentence: that of the default copy (its channels' mean in mono).
        int level = 0;
        for (qint64 f = a.start; f < a.end; ++f)
            level = std::max(level, std::abs(mono ? mean_at(gained, f) : int(gained.at(f, 0))));
        QVERIFY2(std::abs(r.output_sentence_peak - level) <= level / 100,
                 qPrintable(QString("%1 vs %2").arg(r.output_sentence_peak).arg(level)));

        const qint64 fade = fade_frames(out_rate);
        if (!rate) {
            // Same rate: every frame outside a fade is the default copy's, exactly.
            for (qint64 f = 0; f < w.frames(); ++f) {
                if (trimmed && (f < fade || f >= w.frames() - fade)) continue;
                for (int c = 0; c < w.channels; ++c)
                    QCOMPARE(int(w.at(f, c)),
                             mono ? mean_at(gained, first + f) : int(gained.at(first + f, c)));
            }
        }
        if (trimmed) {
            // Both sides are cuts: the copy starts and ends on silence and is full again
            // one fade in.
            for (int c = 0; c < w.channels; ++c) {
                QVERIFY(std::abs(w.at(0, c)) <= 1);
                QVERIFY(std::abs(w.at(w.frames() - 1, c)) <= 1);
            }
            if (!rate) {
                const qint64 f = fade / 2; // half way: the raised cosine stands at one half
                const int full = mono ? mean_at(gained, first + f) : int(gained.at(first + f, 0));
                QVERIFY(std::abs(w.at(f, 0) - full * 0.5) <= 1);
            }
        } else if (!rate) {
            QCOMPARE(w.at(0, 0), mono ? std::int16_t(mean_at(gained, 0)) : gained.at(0, 0));
        }
    }

    // A sentence that reaches the file's first frame keeps that start: no fade there, only
    // at the cut after OUT.
    void sentence_at_the_files_start_data() {
        QTest::addColumn<int>("rate");
        QTest::newRow("same rate") << 0;
        QTest::newRow("22050 Hz") << 22050;
    }
    void sentence_at_the_files_start() {
        QFETCH(int, rate);
        Signal s(44100, 1, 44100);
        s.noise(40, 5).tone(0, 22050, 440, 2000).set(0, 1234);
        const QString path = write_wav(dir.filePath("early.wav"), s);
        const Analysis a = analysis_of("early.wav", s, 0, 22050);
        export_as(path, a, {false, rate, false}, "early-whole.wav");
        const ExportRecord r = export_as(path, a, {true, rate, false}, "early-trimmed.wav");
        const SampleBuffer whole = read_audio(dir.filePath("output/early-whole.wav"));
        const SampleBuffer trimmed = read_audio(dir.filePath("output/early-trimmed.wav"));
        QVERIFY(r.shape && r.shape->trimmed);
        // The opening frames are those of the whole copy (resampled alike), not faded in.
        const qint64 fade = fade_frames(rate ? rate : 44100);
        for (qint64 f = 0; f < 2 * fade; ++f)
            QCOMPARE(trimmed.at(f, 0), whole.at(f, 0));
        if (!rate) QCOMPARE(trimmed.at(0, 0), std::int16_t(1234)); // a boost ramp starts at 1
        QVERIFY(std::abs(trimmed.at(trimmed.frames() - 1, 0)) <= 1);
    }

    // With every option at its default the copies and the report are what the export has
    // always written: the digests below are those of the export before these options.
    void defaults_write_the_same_bytes() {
        QTemporaryDir folder;
        const Signal boosted = stereo_take();
        Signal loud(16000, 1, 32000);
        loud.noise(40, 9).tone(8000, 24000, 500, 30000);
        Signal kept(22050, 1, 22050);
        kept.noise(40, 4).tone(5000, 15000, 300, 9000);
        std::vector<ExportJob> jobs;
        const auto add = [&](int key, const QString& name, const Signal& s, qint64 start, qint64 end) {
            const QString path = write_wav(folder.filePath(name), s);
            jobs.push_back({key, path, analysis_of(name, s, start, end), std::nullopt});
        };
        add(0, "1.wav", boosted, 11025, 33075);
        add(1, "2.wav", loud, 8000, 24000);
        add(2, "3.wav", kept, 5000, 15000);
        const QString output =
            prepare_output_folder(folder.path(), QFileInfo(folder.path()).canonicalFilePath());
        StopFlag stop;
        SeededRandom random(21);
        run_export(jobs, {{3, "4.wav", "Incomplete WAV data."}}, *open_output_folder(output), stop, {},
                   {&random, {}, ExportFormat{}});
        QCOMPARE(sha256(bytes_of(output + "/1.wav")),
                 QByteArray("b567892c990fccec036941cd6a940b719db73cc9476535f5d9e7bae10d74698f"));
        QCOMPARE(sha256(bytes_of(output + "/2.wav")),
                 QByteArray("3ded192a86b31c785bd9267ad3408c21b194d852b5b5a28c297a81c8a18556d1"));
        QCOMPARE(bytes_of(output + "/3.wav"), bytes_of(folder.filePath("3.wav")));
        QCOMPARE(sha256(bytes_of(output + "/pelmora-export.csv")),
                 QByteArray("ba939658294acb8084f15d5cb2357ffc1c25191fa4f54c4dec1360581e17d488"));
    }

    // The rate change itself, against sox's own very-high-quality rate on the same gained
    // samples: the copies differ by the dither alone.
    void resampled_like_sox() {
        const QString sox = QStandardPaths::findExecutable("sox");
        if (sox.isEmpty()) QFAIL("sox is needed for this test: bash scripts/setup.sh --tests installs it.");
        // A loud sentence, reduced: the signal stands far above the dither.
        Signal s(44100, 2, 44100);
        s.noise(40, 6).tone(4410, 39690, 440, 30000, 0).tone(4410, 39690, 1250, 28000, 1);
        const QString path = write_wav(dir.filePath("loud.wav"), s);
        const Analysis a = analysis_of("loud.wav", s, 4410, 39690);
        export_as(path, a, {}, "loud-gained.wav");
        const ExportRecord r = export_as(path, a, {false, 22050, false}, "loud-22050.wav");
        QCOMPARE(r.status, QString("Reduced"));
        QCOMPARE(r.lowered_db, 0.0);

        QProcess run;
        run.start(sox, {dir.filePath("output/loud-gained.wav"), "-t", "f32", dir.filePath("loud-sox.f32"),
                        "rate", "-v", "22050"});
        QVERIFY(run.waitForFinished(60000));
        QCOMPARE(run.exitCode(), 0);
        const QByteArray raw = bytes_of(dir.filePath("loud-sox.f32"));
        const SampleBuffer w = read_audio(dir.filePath("output/loud-22050.wav"));
        const qint64 values = raw.size() / 4;
        QVERIFY2(std::abs(values - qint64(w.samples.size())) <= 2 * 2, qPrintable(QString::number(values)));

        double signal = 0, error = 0, worst = 0;
        const qint64 n = std::min<qint64>(values, qint64(w.samples.size()));
        for (qint64 i = 0; i < n; ++i) {
            const double want = double(qFromLittleEndian<float>(raw.constData() + 4 * i)) * 32768.0;
            const double d = double(w.samples[std::size_t(i)]) - want;
            signal += want * want;
            error += d * d;
            worst = std::max(worst, std::abs(d));
        }
        const double error_rms = std::sqrt(error / double(n));
        const double snr = 10 * std::log10(signal / error);
        const QByteArray figures =
            QString("error rms %1 LSB, worst %2 LSB, SNR %3 dB").arg(error_rms).arg(worst).arg(snr).toUtf8();
        // TPDF dither of ±1 LSB and the rounding after it add 0.5 LSB RMS, at most 1.5 LSB.
        QVERIFY2(error_rms < 0.6, figures.constData());
        QVERIFY2(worst < 2.0, figures.constData());
        QVERIFY2(snr > 85.0, figures.constData());
        qInfo("%s", figures.constData());
    }

    // Resampling a sentence that fills the scale finds peaks between the old samples: the
    // copy is lowered to fit, the notice says by how much, and nothing is clipped.
    void passing_full_scale_is_lowered_and_noticed() {
        QTemporaryDir folder;
        // Level kept (peak 20,000), with a square burst at full scale after the sentence.
        Signal s(48000, 1, 48000);
        s.noise(40, 2).tone(4800, 24000, 440, 20000);
        for (qint64 f = 30000; f < 36000; ++f)
            s.samples[std::size_t(f)] = (f / 40) % 2 ? 32767 : -32767;
        const QString path = write_wav(folder.filePath("knock.wav"), s);
        const Analysis a = analysis_of("knock.wav", s, 4800, 24000);
        const QString output =
            prepare_output_folder(folder.path(), QFileInfo(folder.path()).canonicalFilePath());
        StopFlag stop;
        std::optional<ExportRecord> record;
        ExportObserver observer;
        observer.processed = [&](int, const ExportRecord& r) { record = r; };
        const ExportSummary summary =
            run_export({{0, path, a, std::nullopt}}, {}, *open_output_folder(output), stop, observer,
                       {nullptr, {}, {false, 44100, false}});
        QVERIFY(record);
        QVERIFY2(record->lowered_db > 0.1 && record->lowered_db < 3,
                 qPrintable(QString::number(record->lowered_db)));
        // After the recording's review notices.
        QVERIFY(!summary.notices.isEmpty());
        QCOMPARE(summary.notices.back(), lowered_notice("knock.wav", *record));
        QVERIFY(summary.notices.back().startsWith("knock.wav: at 44,100 Hz the copy would pass full scale"));
        // In its parts too, so that the closing box of a window says it in its language.
        QCOMPARE(summary.notice_lines.size(), std::size_t(summary.notices.size()));
        QCOMPARE(summary.notice_lines.back(), lowered_line("knock.wav", *record));
        QCOMPARE(summary.notice_lines.back().values.front(), QString("44,100"));
        const SampleBuffer w = read_audio(output + "/knock.wav");
        // Lowered just enough: the loudest sample sits at full scale, within the dither,
        // and no run of samples is pinned there as a clipped copy would be.
        const int loudest = peak_of(w);
        QVERIFY2(loudest >= 32765, qPrintable(QString::number(loudest)));
        int pinned = 0;
        for (std::int16_t v : w.samples)
            pinned += std::abs(int(v)) >= 32767;
        QVERIFY2(pinned <= 3, qPrintable(QString::number(pinned)));
        // The sentence went down with the rest.
        const double expected = 20000 * std::pow(10.0, -record->lowered_db / 20);
        QVERIFY(std::abs(record->output_sentence_peak - expected) < 200);
        // The report carries the notice and, at its end, the copy's shape.
        const QStringList lines =
            QString::fromUtf8(bytes_of(output + "/pelmora-export.csv")).split("\r\n", Qt::SkipEmptyParts);
        QVERIFY(lines[0].endsWith(",messages,output_rate,output_channels,trimmed"));
        QVERIFY(lines[1].endsWith(
            "knock.wav: at 44,100 Hz the copy would pass full scale between its samples; it "
            "was lowered by " +
            fixed(record->lowered_db, 2) + " dB to fit.\",44100,1,false"));
    }

    // The same review exported twice gives the same bytes, dither included.
    void repeatable_copies() {
        Signal s(48000, 2, 48000);
        s.noise(40, 8).tone(9600, 38400, 300, 9000);
        const QString path = write_wav(dir.filePath("again.wav"), s);
        const Analysis a = analysis_of("again.wav", s, 9600, 38400);
        const ExportFormat format{true, 16000, true};
        export_as(path, a, format, "again-1.wav");
        export_as(path, a, format, "again-2.wav");
        QCOMPARE(bytes_of(dir.filePath("output/again-1.wav")), bytes_of(dir.filePath("output/again-2.wav")));
        // Another recording gets other noise.
        QVERIFY(dither_seed(buffer_of(s)) != dither_seed(buffer_of(stereo_take())));
    }

    // A shape that changes nothing for a recording keeps its byte copy; the record still
    // says what was asked.
    void a_shape_that_changes_nothing_copies_bytes() {
        Signal s(22050, 1, 22050);
        s.noise(40, 4).tone(0, 22050, 300, 9000);
        const QString path = write_wav(dir.filePath("same.wav"), s);
        const Analysis a = analysis_of("same.wav", s, 0, 22050);
        const ExportRecord r = export_as(path, a, {true, 22050, true}, "same.wav");
        QCOMPARE(bytes_of(dir.filePath("output/same.wav")), bytes_of(path));
        QVERIFY(r.shape);
        QCOMPARE(r.shape->rate, 22050);
        QCOMPARE(r.shape->channels, 1);
        QVERIFY(r.shape->trimmed);
    }
};

QTEST_GUILESS_MAIN(TestExportFormat)
#include "tst_export_format.moc"
