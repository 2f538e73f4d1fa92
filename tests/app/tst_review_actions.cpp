// Review work on its way from the session to the review store, without a window: the
// identity of a recording nobody hashed yet is worked out on a worker, and what reaches
// the store is the work as it stands when that is done.

#include "analysis_builder.h"
#include "app/recording_session.h"
#include "app/review_actions.h"
#include "app/review_jobs.h"
#include "app/review_store.h"
#include "core/audio_core.h"
#include "core/silence.h"
#include "core/wav_io.h"
#include "wav_fixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

using namespace pelmora;
using namespace pelmora::test;

namespace {

const AnalysisBuilder TAKE = AnalysisBuilder().format(16000).seconds(1.5).sentence(6400, 17600);
const QString EDGE = QStringLiteral("Activity touches a recording edge; speech may be cut off.");

// The window as the edits see it: a table whose filter shows every analysed row, or
// under "Needs review" only the flagged ones, and editors that follow when asked.
class FakeView : public ReviewView {
  public:
    explicit FakeView(const RecordingSession& session) : session_(session) {}
    bool review = true;
    bool editor_open = true;
    bool main_active = false;
    std::vector<RowKey> rows_selected;
    std::optional<RowKey> selected;
    // What the edit's change said the table's selection goes on with.
    std::optional<RowKey> next;
    QStringList statuses;
    QStringList warnings;
    struct Move {
        QString from;
        RowKey key;
        QString path;
        qsizetype position;
        qsizetype count;
    };
    std::vector<Move> moves;

    void rearrange(const std::function<std::optional<RowKey>()>& change) override {
        if (change) next = change();
    }
    void show_status(const QString& text) override { statuses << text; }
    void show_status_when_shown(const QString&, const QString& text) override { statuses << text; }
    void warn(const QString& title, const QString&) override { warnings << title; }
    void undo_changed() override {}
    std::optional<RowKey> selected_row() const override { return selected; }
    std::vector<std::pair<RowKey, QString>> shown_rows() const override {
        std::vector<std::pair<RowKey, QString>> out;
        for (const auto& [key, row] : session_.rows())
            if (row.analysis && (!review || row.flags.needs_review)) out.emplace_back(key, row.path);
        return out;
    }
    bool reviewing() const override { return review; }
    bool move_editor_on(const QString& from, RowKey key, const QString& path, qsizetype position,
                        qsizetype count) override {
        if (!editor_open) return false;
        moves.push_back({from, key, path, position, count});
        return true;
    }

    bool window_active() const override { return main_active; }
    void select_row(RowKey key) override { rows_selected.push_back(key); }

  private:
    const RecordingSession& session_;
};

} // namespace

class TestReviewActions : public QObject {
    Q_OBJECT

    QTemporaryDir data_home;
    // A folder of its own for every case, so that no case finds the work of another.
    std::unique_ptr<QTemporaryDir> dir;
    QString path;
    std::unique_ptr<RecordingSession> session;
    std::unique_ptr<ReviewStore> store;
    std::unique_ptr<ReviewActions> actions;

    const SavedRecording* saved() const {
        const auto& recordings = store->review().recordings;
        const auto it = recordings.constFind(QStringLiteral("1.wav"));
        return it == recordings.cend() ? nullptr : &it.value();
    }

  private slots:
    void initTestCase() {
        QCoreApplication::setApplicationName("Pelmora");
        qputenv("XDG_DATA_HOME", data_home.path().toLocal8Bit());
    }
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        Signal s(16000, 1, 32000);
        s.noise(20).speech(8000, 24000, 9000);
        path = write_wav(dir->filePath("1.wav"), s);
        session = std::make_unique<RecordingSession>();
        store = std::make_unique<ReviewStore>();
        store->open_and_read(resolved(dir->path()));
        actions = std::make_unique<ReviewActions>(*session, *store);
        connect(session.get(), &RecordingSession::workChanged, actions.get(), &ReviewActions::save_work);
        // The run streamed the recording: no identity, nothing kept.
        session->add_row(0, path, analyze(path));
    }
    void cleanup() {
        actions.reset();
        store.reset();
        session.reset();
        dir.reset();
    }

    // Confirming under "Needs review" goes on with the next flagged row after the confirmed
    // one, from the top after the last; the table follows only when its selection was on
    // the confirmed row, the editor of the confirmed recording always.
    void confirm_goes_on_with_the_next_flagged_row_data() {
        QTest::addColumn<bool>("review");
        QTest::addColumn<QList<int>>("flagged");
        QTest::addColumn<int>("confirmed");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<int>("next");     // -1: none
        QTest::addColumn<int>("position"); // of the next among the rows shown after
        QTest::addColumn<int>("count");
        QTest::newRow("the next below") << true << QList<int>{0, 1, 3} << 1 << true << 3 << 2 << 2;
        QTest::newRow("from the top after the last")
            << true << QList<int>{0, 1, 3} << 3 << true << 0 << 1 << 2;
        QTest::newRow("table elsewhere: the editor only")
            << true << QList<int>{0, 1, 3} << 1 << false << 3 << 2 << 2;
        QTest::newRow("the last flagged row") << true << QList<int>{2} << 2 << true << -1 << 0 << 0;
        QTest::newRow("every row shown: nothing follows")
            << false << QList<int>{0, 1, 3} << 1 << true << -1 << 0 << 0;
    }
    void confirm_goes_on_with_the_next_flagged_row() {
        QFETCH(bool, review);
        QFETCH(QList<int>, flagged);
        QFETCH(int, confirmed);
        QFETCH(bool, selected);
        QFETCH(int, next);
        QFETCH(int, position);
        QFETCH(int, count);
        RecordingSession rows;
        ReviewStore none;
        ReviewActions edits(rows, none);
        FakeView view(rows);
        view.review = review;
        edits.set_view(&view);
        for (int key = 0; key < 4; ++key) {
            const QString name = QStringLiteral("%1.wav").arg(key);
            Analysis a = TAKE.named(name).peak(12345);
            if (flagged.contains(key)) a = TAKE.named(name).peak(12345).review({EDGE});
            rows.add_row(key, "/f/" + name, a);
        }
        if (selected) view.selected = confirmed;
        const QString path = QStringLiteral("/f/%1.wav").arg(confirmed);

        edits.confirm(path);
        QVERIFY(rows.state(path).confirmed);
        QVERIFY(!rows.row(confirmed)->flags.needs_review);
        const QString done =
            QStringLiteral("%1.wav · sentence boundaries confirmed. Low-volume/clipping warnings, "
                           "if any, remain.")
                .arg(confirmed);
        QVERIFY(!view.statuses.isEmpty());
        QCOMPARE(view.statuses.last(), done);
        if (next < 0) {
            QVERIFY(!view.next);
            QVERIFY(view.moves.empty());
            return;
        }
        QCOMPARE(view.next, selected ? std::optional<RowKey>(next) : std::nullopt);
        QCOMPARE(int(view.moves.size()), 1);
        QCOMPARE(view.moves[0].from, path);
        QCOMPARE(view.moves[0].key, RowKey(next));
        QCOMPARE(view.moves[0].path, QStringLiteral("/f/%1.wav").arg(next));
        QCOMPARE(int(view.moves[0].position), position);
        QCOMPARE(int(view.moves[0].count), count);
    }

    // Up and Down walk the rows the filter shows: the table's selection in the main window,
    // the editor in an editor (with its place among the rows shown); nothing at either end.
    void neighbour_under_the_filter_data() {
        QTest::addColumn<bool>("main");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("to");       // -1: nowhere
        QTest::addColumn<int>("position"); // among the flagged rows 0, 1, 3
        QTest::newRow("window: down skips the hidden row") << true << 1 << +1 << 3 << 0;
        QTest::newRow("window: up") << true << 1 << -1 << 0 << 0;
        QTest::newRow("window: past the last") << true << 3 << +1 << -1 << 0;
        QTest::newRow("editor: down") << false << 1 << +1 << 3 << 3;
        QTest::newRow("editor: before the first") << false << 0 << -1 << -1 << 0;
        QTest::newRow("editor on a hidden row: down") << false << 2 << +1 << 3 << 3;
        QTest::newRow("editor on a hidden row: up") << false << 2 << -1 << 1 << 2;
    }
    void neighbour_under_the_filter() {
        QFETCH(bool, main);
        QFETCH(int, from);
        QFETCH(int, direction);
        QFETCH(int, to);
        QFETCH(int, position);
        RecordingSession rows;
        ReviewStore none;
        ReviewActions edits(rows, none);
        FakeView view(rows);
        view.main_active = main;
        edits.set_view(&view);
        for (int key = 0; key < 4; ++key) {
            const QString name = QStringLiteral("%1.wav").arg(key);
            rows.add_row(key, "/f/" + name,
                         key == 2 ? TAKE.named(name).peak(12345)
                                  : TAKE.named(name).peak(12345).review({EDGE}));
        }
        edits.neighbour(QStringLiteral("/f/%1.wav").arg(from), direction);
        if (to < 0) {
            QVERIFY(view.rows_selected.empty());
            QVERIFY(view.moves.empty());
        } else if (main) {
            QCOMPARE(view.rows_selected, std::vector<RowKey>{RowKey(to)});
            QVERIFY(view.moves.empty());
        } else {
            QVERIFY(view.rows_selected.empty());
            QCOMPARE(int(view.moves.size()), 1);
            QCOMPARE(view.moves[0].key, RowKey(to));
            QCOMPARE(view.moves[0].path, QStringLiteral("/f/%1.wav").arg(to));
            QCOMPARE(int(view.moves[0].position), position);
            QCOMPARE(int(view.moves[0].count), 3);
        }
    }

    // Undo keeps the last fifty steps of a recording; while a job runs, no edit is made.
    void undo_keeps_fifty_steps_and_busy_ignores_edits() {
        const auto samples = std::make_shared<const SampleBuffer>(read_audio(path));
        for (int i = 0; i < 51; ++i)
            actions->select(path, 1000 + i, 9000, samples);
        QCOMPARE(session->state(path).undo.size(), std::size_t(50));
        for (int i = 0; i < 50; ++i)
            actions->undo(path);
        QCOMPARE((*session->state(path).selection).first, qint64(1000)); // the first drag stays
        actions->undo(path);                                             // nothing left
        QCOMPARE((*session->state(path).selection).first, qint64(1000));

        ReviewJobs jobs(*session, *store);
        ReviewActions guarded(*session, *store, &jobs);
        jobs.set_busy(true);
        guarded.select(path, 2000, 9000, samples);
        guarded.confirm(path);
        QCOMPARE((*session->state(path).selection).first, qint64(1000));
        QVERIFY(!session->state(path).confirmed);
        jobs.set_busy(false);
        guarded.confirm(path);
        QVERIFY(session->state(path).confirmed);
        QCOMPARE((*session->rows().at(0).analysis).note, QString("Selection confirmed by user."));
    }

    // An edit that cannot be made or unmade says so under its own title and changes nothing.
    void refusals_are_shown() {
        RecordingSession rows;
        ReviewStore none;
        ReviewActions edits(rows, none);
        FakeView view(rows);
        edits.set_view(&view);
        const QString gone = QStringLiteral("/nowhere/1.wav");
        rows.add_row(0, gone, TAKE.named("1.wav").peak(12345));
        SampleBuffer section{16000, 1, std::vector<std::int16_t>(800, 1)};
        const SilenceEdit tone(Side::Right, 17600, 24000,
                               std::make_shared<const SampleBuffer>(std::move(section)), QStringLiteral("d"),
                               QStringLiteral("/f/9.wav"), 0, 800, 16000);
        // Room tone on a recording that can no longer be read (nothing kept, no file).
        edits.room_tone_found(gone, Side::Right, tone);
        QCOMPARE(view.warnings, QStringList{"Silence not applied"});
        QVERIFY(rows.state(gone).edits.empty());
        QVERIFY(!rows.can_undo(gone));
        // Nothing to undo: nothing happens and nothing is said.
        edits.undo(gone);
        QCOMPARE(view.warnings.size(), 1);
        QVERIFY(view.statuses.isEmpty());
    }

    // A selection on a recording whose identity nobody worked out: the entry waits for the
    // worker, then carries the identity of the audio as read and the selection made since.
    void identity_comes_from_a_worker() {
        const SampleBuffer audio = read_audio(path);
        QVERIFY(session->select(path, {4000, 20000}, audio));
        QVERIFY(actions->identifying());
        QVERIFY(!saved());
        QVERIFY(session->select(path, {5000, 21000}, audio)); // while the worker reads
        QTRY_VERIFY_WITH_TIMEOUT(!actions->identifying(), 10000);
        QVERIFY(saved());
        QCOMPARE(saved()->identity, audio_digest(audio));
        QCOMPARE(saved()->selection, std::optional<Selection>(Selection{5000, 21000}));
        QCOMPARE(session->state(path).identity, audio_digest(audio));
        // Known now: the next change is kept at once.
        QVERIFY(session->confirm(path));
        QVERIFY(!actions->identifying());
        QVERIFY(saved()->confirmed);
    }

    // The buffer a panel's worker kept is hashed, not the file read again: a file changed
    // since the panel read it does not lend the work its identity.
    void kept_audio_is_what_is_hashed() {
        const SampleBuffer audio = read_audio(path);
        session->sources()->keep(path, std::make_shared<const SampleBuffer>(audio));
        Signal other(16000, 1, 32000);
        other.noise(30, 5);
        write_wav(path, other);
        QVERIFY(session->select(path, {4000, 20000}, audio));
        QTRY_VERIFY_WITH_TIMEOUT(!actions->identifying(), 10000);
        QCOMPARE(saved()->identity, audio_digest(audio));
    }

    // A new run began while the worker read: its answer is for the audio of the run before,
    // so the identity is worked out again.
    void a_late_answer_of_an_earlier_run_is_asked_again() {
        QVERIFY(session->confirm(path));
        QVERIFY(actions->identifying());
        session->renew_sources();
        QTRY_VERIFY_WITH_TIMEOUT((actions->poll(), !actions->identifying()), 10000);
        QVERIFY(saved());
        QCOMPARE(saved()->identity, audio_digest(read_audio(path)));
    }

    // A recording that can no longer be read: nothing is kept, and the failure is said.
    void unreadable_recording() {
        QSignalSpy failed(actions.get(), &ReviewActions::saveFailed);
        QVERIFY(QFile::remove(path));
        QVERIFY(session->confirm(path));
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
        QCOMPARE(failed[0][0].toString(), path);
        QVERIFY(!failed[0][1].toString().isEmpty());
        QVERIFY(!saved());
        QVERIFY(!actions->identifying());
    }

    // The window closes while a worker reads: the work is saved before the store goes.
    void finish_saves_what_waits() {
        QVERIFY(session->confirm(path));
        QVERIFY(actions->identifying());
        actions->finish();
        QVERIFY(!actions->identifying());
        QVERIFY(saved());
        QVERIFY(saved()->confirmed);
        QCOMPARE(saved()->identity, audio_digest(read_audio(path)));
    }
};

QTEST_GUILESS_MAIN(TestReviewActions)
#include "tst_review_actions.moc"
