// The review state's edit and undo rules, without a window.

#include "analysis_builder.h"
#include "app/recording_session.h"

#include <QSignalSpy>
#include <QTest>

using namespace pelmora;
using pelmora::test::AnalysisBuilder;

namespace {

const QString PATH = QStringLiteral("/f/1.wav");

// One second of 1 kHz mono: quiet except a ramp that peaks at frame 600.
SampleBuffer recording() {
    SampleBuffer b{1000, 1, std::vector<std::int16_t>(1000, 10)};
    for (int i = 200; i < 800; ++i)
        b.samples[std::size_t(i)] = std::int16_t(i < 600 ? i * 10 : 100);
    return b;
}

const Analysis DETECTED =
    AnalysisBuilder("1.wav").format(1000).seconds(1.0).sentence(200, 800).peak(5990).review(
        {QStringLiteral("Sentence touches the file edge")});

// Room tone of `frames` frames filed for one side of `a`.
SilenceEdit tone(Side side, const Analysis& a, qint64 frames) {
    SampleBuffer section{1000, 1, std::vector<std::int16_t>(std::size_t(frames), 1)};
    const qint64 start = side == Side::Left ? 0 : a.end;
    const qint64 end = side == Side::Left ? a.start : 1000;
    return SilenceEdit(side, start, end, std::make_shared<const SampleBuffer>(std::move(section)),
                       QStringLiteral("d"), QStringLiteral("/f/9.wav"), 0, frames, 1000);
}

} // namespace

class TestRecordingSession : public QObject {
    Q_OBJECT

    std::unique_ptr<RecordingSession> session;
    SampleBuffer samples;

  private slots:
    void init() {
        session = std::make_unique<RecordingSession>();
        samples = recording();
        session->add_row(0, PATH, DETECTED);
    }

    void nothing_to_select() {
        // A recording never analysed, and selections outside the audio, change nothing.
        QVERIFY(!session->select("/f/2.wav", {10, 20}, samples));
        QVERIFY(!session->select(PATH, {500, 500}, samples));
        QVERIFY(!session->select(PATH, {900, 1001}, samples));
        QVERIFY(!session->select(PATH, {-1, 10}, samples));
        QVERIFY(!session->can_undo(PATH));
        QCOMPARE(session->unexported_count(), 0);
        QCOMPARE(session->known_analysis(PATH), DETECTED);
    }

    void selection_is_one_undo_step() {
        QSignalSpy changed(session.get(), &RecordingSession::recordingChanged);
        bool dropped = true;
        const auto updated = session->select(PATH, {100, 700}, samples, &dropped);
        QVERIFY(updated);
        QVERIFY(!dropped);
        QCOMPARE(updated->start, qint64(100));
        QCOMPARE(updated->end, qint64(700));
        QCOMPARE(updated->peak, 5990);
        QCOMPARE(updated->note, QString("Manually selected sentence."));
        // Row, latest analysis and selection agree.
        QCOMPARE(*session->rows().at(0).analysis, *updated);
        QCOMPARE(*session->state(PATH).analysis, *updated);
        QCOMPARE(*session->state(PATH).selection, (Selection{100, 700}));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].toString(), PATH);
        QCOMPARE(session->unexported_count(), 1);

        QVERIFY(session->undo(PATH));
        QCOMPARE(*session->rows().at(0).analysis, DETECTED);
        QVERIFY(!session->state(PATH).selection);
        QVERIFY(!session->can_undo(PATH));
        QVERIFY(!session->undo(PATH));
    }

    void every_edit_is_a_named_step() {
        // The history unmakes the newest edit first, whichever kind it is.
        session->sources()->keep(PATH, std::make_shared<const SampleBuffer>(samples));
        QCOMPARE(session->undo_name(PATH), QString());
        QVERIFY(session->select(PATH, {100, 700}, samples));
        QVERIFY(session->confirm(PATH));
        session->set_room_tone(PATH, Side::Right, tone(Side::Right, DETECTED, 150));
        session->reset_room_tone(PATH);
        const QStringList expected{"Reset room tone", "Room tone", "Confirmation", "Selection"};
        for (const QString& name : expected) {
            QCOMPARE(session->undo_name(PATH), name);
            QVERIFY(session->undo(PATH));
        }
        QCOMPARE(session->undo_name(PATH), QString());
        QCOMPARE(session->known_analysis(PATH), DETECTED);
        QVERIFY(!session->state(PATH).selection);
        QVERIFY(!session->state(PATH).confirmed);
    }

    void selection_on_the_edited_timeline() {
        // 300 frames of room tone before IN replace 200: the panel's frames are 100 later.
        session->restore(PATH, EditSnapshot{DETECTED,
                                            [] {
                                                EditsMap e;
                                                e.set(Side::Left, tone(Side::Left, DETECTED, 300));
                                                return e;
                                            }(),
                                            std::nullopt, false});
        SampleBuffer shown = samples;
        shown.samples.insert(shown.samples.begin(), 100, 1);

        // When the recording cannot be read again (nothing kept, no such file), nothing
        // changes.
        QVERIFY_THROWS_EXCEPTION(Failure, session->select(PATH, {400, 800}, shown));
        QCOMPARE(session->state(PATH).edits.size(), std::size_t(1));
        QVERIFY(!session->can_undo(PATH));

        bool dropped = false;
        session->sources()->keep(PATH, std::make_shared<const SampleBuffer>(samples));
        const auto updated = session->select(PATH, {400, 1100}, shown, &dropped);
        QVERIFY(dropped);
        QCOMPARE(updated->start, qint64(300));
        QCOMPARE(updated->end, qint64(1000)); // clipped to the recording as read
        QVERIFY(session->state(PATH).edits.empty());
        QVERIFY(session->undo(PATH));
        QCOMPARE(session->state(PATH).edits.size(), std::size_t(1));
        QVERIFY(!session->state(PATH).selection);
    }

    // An editor on this recording and the compact panel on another: the buffer the editor's
    // worker kept must still be there when the other panel's worker keeps its own, or the
    // drag over the edits would read the file (here: no such file) on the GUI thread.
    void drag_over_edits_after_another_panel_read() {
        EditsMap edits;
        edits.set(Side::Left, tone(Side::Left, DETECTED, 300));
        session->restore(PATH, EditSnapshot{DETECTED, edits, std::nullopt, false});
        SampleBuffer shown = samples;
        shown.samples.insert(shown.samples.begin(), 100, 1);

        session->sources()->keep(PATH, std::make_shared<const SampleBuffer>(samples));
        session->sources()->keep(QStringLiteral("/f/2.wav"), std::make_shared<const SampleBuffer>(samples));
        QVERIFY(session->sources()->kept(QStringLiteral("/f/2.wav")));
        bool dropped = false;
        const auto updated = session->select(PATH, {400, 1100}, shown, &dropped);
        QVERIFY(updated);
        QVERIFY(dropped);
        QCOMPARE(updated->start, qint64(300));
        QCOMPARE(updated->end, qint64(1000));

        // Only the latest two are kept: a third recording read drops the oldest.
        session->sources()->keep(QStringLiteral("/f/3.wav"), std::make_shared<const SampleBuffer>(samples));
        QVERIFY(!session->sources()->kept(PATH));
        QVERIFY(session->sources()->kept(QStringLiteral("/f/2.wav")));
        // Keeping a path again makes it the latest, without a second entry.
        session->sources()->keep(QStringLiteral("/f/2.wav"), std::make_shared<const SampleBuffer>(samples));
        session->sources()->keep(PATH, std::make_shared<const SampleBuffer>(samples));
        QVERIFY(session->sources()->kept(QStringLiteral("/f/2.wav")));
        QVERIFY(session->sources()->kept(PATH));
        QVERIFY(!session->sources()->kept(QStringLiteral("/f/3.wav")));
    }

    // A recording a panel shows stays kept however many others are read after it (three
    // panels on three edited recordings: the compact one and two editors), and goes once
    // no panel shows it; a new run's keeper holds nothing but hears what is shown.
    void shown_recordings_stay_kept() {
        const QString second = QStringLiteral("/f/2.wav"), third = QStringLiteral("/f/3.wav");
        const auto buffer = std::make_shared<const SampleBuffer>(samples);
        SourceKeeper& keeper = *session->sources();
        keeper.set_shown({PATH, second, third});
        for (const QString& p : {PATH, second, third, QStringLiteral("/f/4.wav"), QStringLiteral("/f/5.wav")})
            keeper.keep(p, buffer);
        for (const QString& p : {PATH, second, third, QStringLiteral("/f/4.wav"), QStringLiteral("/f/5.wav")})
            QVERIFY2(keeper.kept(p), qPrintable(p));
        keeper.keep(QStringLiteral("/f/6.wav"), buffer);
        QVERIFY(!keeper.kept(QStringLiteral("/f/4.wav")));
        QVERIFY(keeper.kept(PATH));

        // The oldest shown one, with edits, takes a drag without its file (none exists).
        EditsMap edits;
        edits.set(Side::Left, tone(Side::Left, DETECTED, 300));
        session->restore(PATH, EditSnapshot{DETECTED, edits, std::nullopt, false});
        SampleBuffer shown = samples;
        shown.samples.insert(shown.samples.begin(), 100, 1);
        QVERIFY(session->select(PATH, {400, 1100}, shown));

        // The first panel moves on: its recording goes, beyond the two read last.
        keeper.set_shown({second, third});
        QVERIFY(!keeper.kept(PATH));
        QVERIFY(keeper.kept(second));
        QVERIFY(keeper.kept(QStringLiteral("/f/6.wav")));

        QSignalSpy renewed(session.get(), &RecordingSession::sourcesRenewed);
        session->renew_sources();
        QCOMPARE(renewed.count(), 1);
        QVERIFY(!session->sources()->kept(second));
    }

    void confirm_and_undo() {
        const auto confirmed = session->confirm(PATH);
        QVERIFY(confirmed);
        QVERIFY(confirmed->review.isEmpty());
        QVERIFY(confirmed->detected);
        QCOMPARE(confirmed->note, QString("Selection confirmed by user."));
        QVERIFY(session->state(PATH).confirmed);
        QCOMPARE(*session->state(PATH).selection, (Selection{200, 800}));
        QVERIFY(session->confirmed_paths().contains(PATH));
        QVERIFY(!session->confirm("/f/2.wav"));

        QVERIFY(session->undo(PATH));
        QVERIFY(!session->state(PATH).confirmed);
        QCOMPARE(session->known_analysis(PATH), DETECTED);
    }

    void undo_keeps_fifty_steps() {
        for (int i = 0; i < 51; ++i)
            QVERIFY(session->select(PATH, {100 + i, 700}, samples));
        QCOMPARE(session->state(PATH).undo.size(), RecordingSession::UNDO_LIMIT);
        for (std::size_t i = 0; i < RecordingSession::UNDO_LIMIT; ++i)
            QVERIFY(session->undo(PATH));
        // The oldest step fell off: the first selection stays.
        QCOMPARE(session->state(PATH).selection->first, qint64(100));
        QVERIFY(!session->undo(PATH));
    }

    void room_tone_rules() {
        const SilenceEdit right = tone(Side::Right, DETECTED, 150);
        QSignalSpy changed(session.get(), &RecordingSession::recordingChanged);
        QSignalSpy row(session.get(), &RecordingSession::rowChanged);
        // A change that cannot be shown (nothing kept, no such file) is refused before it
        // is made: nothing changes and nobody hears of it.
        QVERIFY_THROWS_EXCEPTION(Failure, session->set_room_tone(PATH, Side::Right, right));
        QVERIFY(session->state(PATH).edits.empty());
        QVERIFY(!session->can_undo(PATH));
        QCOMPARE(session->unexported_count(), 0);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(row.count(), 0);

        session->sources()->keep(PATH, std::make_shared<const SampleBuffer>(samples));
        // Listeners hear of the change once it is in place.
        connect(
            session.get(), &RecordingSession::recordingChanged, this,
            [&] { QVERIFY(session->state(PATH).edits.find(Side::Right)); }, Qt::SingleShotConnection);
        session->set_room_tone(PATH, Side::Right, right);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(row.count(), 1);
        QCOMPARE(row[0][0].value<RowKey>(), RowKey(0));
        QVERIFY(session->can_undo(PATH));
        QCOMPARE(session->unexported_count(), 1);

        // Resetting what is there is a step; resetting nothing is none, but still heard.
        session->reset_room_tone(PATH);
        QVERIFY(session->state(PATH).edits.empty());
        QCOMPARE(session->state(PATH).undo.size(), std::size_t(2));
        session->reset_room_tone(PATH);
        QCOMPARE(session->state(PATH).undo.size(), std::size_t(2));
        QCOMPARE(changed.count(), 3);

        QVERIFY(session->undo(PATH));
        QVERIFY(session->state(PATH).edits.find(Side::Right));
        // A reset that cannot be shown keeps the edits.
        session->renew_sources();
        QVERIFY_THROWS_EXCEPTION(Failure, session->reset_room_tone(PATH));
        QVERIFY(session->state(PATH).edits.find(Side::Right));
    }

    void undo_that_cannot_be_shown() {
        session->sources()->keep(PATH, std::make_shared<const SampleBuffer>(samples));
        session->set_room_tone(PATH, Side::Right, tone(Side::Right, DETECTED, 150));
        const RecordingState before = session->state(PATH);
        // The file is gone and nothing is kept: the undo would need the audio again.
        session->renew_sources();
        QSignalSpy changed(session.get(), &RecordingSession::recordingChanged);
        QVERIFY_THROWS_EXCEPTION(Failure, session->undo(PATH));
        QCOMPARE(session->state(PATH).edits, before.edits);
        QCOMPARE(session->state(PATH).analysis, before.analysis);
        QCOMPARE(changed.count(), 0);
        QVERIFY(session->can_undo(PATH)); // the step is still there to try again

        // An undo that needs no new audio (a confirmation) goes ahead without it.
        QVERIFY(session->confirm(PATH));
        QVERIFY(session->undo(PATH));
        QVERIFY(!session->state(PATH).confirmed);
    }

    void new_run_keeps_selections_only() {
        QVERIFY(session->confirm(PATH));
        session->sources()->keep(PATH, std::make_shared<const SampleBuffer>(samples));
        session->set_room_tone(PATH, Side::Right, tone(Side::Right, DETECTED, 150));
        session->add_failed_row(1, "/f/2.wav", "Incomplete WAV data.");
        QCOMPARE(session->analysed_count(), 1);
        QCOMPARE(session->failed_count(), 1);
        QCOMPARE(session->edited_paths(), std::vector<QString>{PATH});

        session->begin_run();
        QVERIFY(session->rows().empty());
        QVERIFY(session->edited_paths().empty());
        QVERIFY(!session->can_undo(PATH));
        QCOMPARE(session->unexported_count(), 0);
        QCOMPARE(session->selections(), (std::map<QString, Selection>{{PATH, {200, 800}}}));
        QVERIFY(session->confirmed_paths().contains(PATH));
        // Without a row the latest analysis is still known.
        QVERIFY(!session->row_of(PATH));
        QVERIFY(session->known_analysis(PATH));
    }

    void export_clears_unexported() {
        QVERIFY(session->confirm(PATH));
        session->add_row(1, "/f/2.wav", DETECTED);
        QVERIFY(session->confirm("/f/2.wav"));
        QCOMPARE(session->unexported_count(), 2);
        session->mark_exported(PATH);
        session->mark_exported("/f/unknown.wav");
        QCOMPARE(session->unexported_count(), 1);
    }

    void detection_travels_as_one_value() {
        QCOMPARE(session->detection(), DetectionSettings{});
        session->set_detection({5.25, -50});
        QCOMPARE(session->detection().sensitivity, 5.25);
        QCOMPARE(session->detection().margin_ms, -50);
    }
};

QTEST_GUILESS_MAIN(TestRecordingSession)
#include "tst_recording_session.moc"
