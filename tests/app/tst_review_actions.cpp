// Review work on its way from the session to the review store, without a window: the
// identity of a recording nobody hashed yet is worked out on a worker, and what reaches
// the store is the work as it stands when that is done.

#include "analysis_builder.h"
#include "app/recording_session.h"
#include "app/review_actions.h"
#include "app/review_jobs.h"
#include "app/review_store.h"
#include "core/audio_core.h"
#include "core/folder_listing.h"
#include "core/saved_review.h"
#include "core/silence.h"
#include "core/wav_io.h"
#include "sample_folder.h"
#include "tone_folder.h"
#include "wav_fixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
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
    // What the edit's change said the table's selection goes on with, and how often an
    // edit asked the table to keep its selection through a change.
    std::optional<RowKey> next;
    int rearranged = 0;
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
        ++rearranged;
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

// A session reviewed as the window reviews it: its jobs run on workers, room tone found
// is put in place and the work is saved, and what the edits show goes to a FakeView.
struct Desk {
    RecordingSession session;
    ReviewStore store;
    ReviewJobs jobs{session, store};
    ReviewActions actions{session, store, &jobs};
    FakeView view{session};
    // What the jobs asked to show in a box: title, text.
    QList<std::pair<QString, QString>> messages;
    QStringList job_statuses;

    Desk() {
        actions.set_view(&view);
        QObject::connect(&session, &RecordingSession::workChanged, &actions, &ReviewActions::save_work);
        QObject::connect(&jobs, &ReviewJobs::roomToneFound, &actions, &ReviewActions::room_tone_found);
        QObject::connect(&jobs, &ReviewJobs::messageRequested, &jobs,
                         [this](MessageKind, const QString& title, const QString& text, const QString&) {
                             messages.append({title, text});
                         });
        QObject::connect(&jobs, &ReviewJobs::statusChanged, &jobs,
                         [this](const QString& text) { job_statuses.append(text); });
    }
    // Waits for the running job to end, its events handed over by the channel's timer.
    void finish() { QTRY_VERIFY_WITH_TIMEOUT(!jobs.busy(), 30000); }
    void analyse(const QTemporaryDir& dir) {
        jobs.analyze(folder_paths(dir.path()));
        finish();
    }
    const Analysis& analysis(RowKey key) const { return *session.rows().at(key).analysis; }
};

// Puts 2.0 s of room tone (at 16 kHz) before IN of `path` into `session`, as chosen for
// audio with `digest`, and returns the edits.
EditsMap give_left_room_tone(RecordingSession& session, const QString& path, qint64 in,
                             const QString& digest) {
    SampleBuffer section{16000, 1, std::vector<std::int16_t>(32000, 1)};
    EditSnapshot edited = session.snapshot(path);
    edited.edits.set(Side::Left, SilenceEdit(Side::Left, 0, in, std::make_shared<const SampleBuffer>(section),
                                             digest, "/d/9.wav", 0, 32000, 16000));
    session.restore(path, edited);
    return edited.edits;
}

// The first field of every data row of an export report.
QStringList report_names(const QString& csv_path) {
    QFile file(csv_path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    lines.removeFirst(); // header
    QStringList names;
    for (const QString& line : lines) {
        QString name = line.section(',', 0, 0);
        if (name.startsWith('"')) name = name.mid(1, name.size() - 2);
        names.append(name);
    }
    return names;
}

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
    // the editor in an editor (with its place among the rows shown); nothing at either end,
    // and no wrapping round.
    void neighbour_under_the_filter_data() {
        QTest::addColumn<bool>("review"); // else every row is shown
        QTest::addColumn<bool>("main");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("to");       // -1: nowhere
        QTest::addColumn<int>("position"); // among the rows shown: the flagged 0, 1, 3, or all
        QTest::addColumn<int>("count");
        QTest::newRow("window: down skips the hidden row") << true << true << 1 << +1 << 3 << 0 << 0;
        QTest::newRow("window: up") << true << true << 1 << -1 << 0 << 0 << 0;
        QTest::newRow("window: past the last") << true << true << 3 << +1 << -1 << 0 << 0;
        QTest::newRow("editor: down") << true << false << 1 << +1 << 3 << 3 << 3;
        QTest::newRow("editor: before the first") << true << false << 0 << -1 << -1 << 0 << 0;
        QTest::newRow("editor on a hidden row: down") << true << false << 2 << +1 << 3 << 3 << 3;
        QTest::newRow("editor on a hidden row: up") << true << false << 2 << -1 << 1 << 2 << 3;
        QTest::newRow("all shown, window: down") << false << true << 0 << +1 << 1 << 0 << 0;
        QTest::newRow("all shown, window: past the last") << false << true << 3 << +1 << -1 << 0 << 0;
        QTest::newRow("all shown, window: before the first") << false << true << 0 << -1 << -1 << 0 << 0;
        QTest::newRow("all shown, editor: down") << false << false << 1 << +1 << 2 << 3 << 4;
    }
    void neighbour_under_the_filter() {
        QFETCH(bool, review);
        QFETCH(bool, main);
        QFETCH(int, from);
        QFETCH(int, direction);
        QFETCH(int, to);
        QFETCH(int, position);
        QFETCH(int, count);
        RecordingSession rows;
        ReviewStore none;
        ReviewActions edits(rows, none);
        FakeView view(rows);
        view.review = review;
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
            QCOMPARE(view.moves[0].from, QStringLiteral("/f/%1.wav").arg(from));
            QCOMPARE(int(view.moves[0].position), position);
            QCOMPARE(int(view.moves[0].count), count);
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
        // Resetting room tone that can no longer be shown without it: said in the status
        // line, and the edits stay.
        EditSnapshot edited = rows.snapshot(gone);
        edited.edits.set(Side::Right, tone);
        rows.restore(gone, edited);
        edits.reset_room_tone(gone);
        QCOMPARE(view.statuses,
                 QStringList{"Cannot open the recording; check that it exists and is readable."});
        QCOMPARE(rows.state(gone).edits, edited.edits);
        QVERIFY(!rows.can_undo(gone));
    }

    // A drag over room-tone edits, in the frames of the edited timeline the panel shows,
    // lands on the recording as read and drops the edits; undo brings them back.
    void drag_over_room_tone_and_undo() {
        QTemporaryDir folder;
        const QString take = QFileInfo(make_folder(folder, 1)[0]).canonicalFilePath();
        Desk desk;
        desk.analyse(folder);
        const Analysis a = desk.analysis(0); // IN 0.4 s = 6,400 frames at 16 kHz
        const SampleBuffer source = read_audio(take);
        // A 2.0 s section before IN replacing 0.4 s of audio, as the panel shows it.
        const EditsMap edits = give_left_room_tone(desk.session, take, a.start, audio_digest(source));
        SampleBuffer shown{16000, 1, std::vector<std::int16_t>(32000, 1)};
        shown.samples.insert(shown.samples.end(), source.samples.begin() + a.start, source.samples.end());
        const auto samples = std::make_shared<const SampleBuffer>(std::move(shown));

        desk.actions.select(take, 32000, 40000, samples);
        QCOMPARE((*desk.session.state(take).selection), (std::pair<qint64, qint64>{6400, 14400}));
        QVERIFY(desk.session.state(take).edits.empty());
        QVERIFY(!desk.view.statuses.isEmpty());
        QVERIFY2(desk.view.statuses.last().endsWith(" · Silence reset because boundaries changed."),
                 qPrintable(desk.view.statuses.last()));
        QCOMPARE(desk.analysis(0).note, QString("Manually selected sentence."));

        desk.actions.undo(take);
        QCOMPARE(desk.session.state(take).edits, edits);
        QVERIFY(!desk.session.state(take).selection);
        QCOMPARE(desk.analysis(0), a);
        QCOMPARE(desk.view.statuses.last(), QString("1.wav · last edit undone. Saved for export."));
    }

    // Under "Needs review" a confirmation and its undo land on the recording asked for, the
    // review goes on with the row still flagged, and the export writes every recording
    // under its own name.
    void confirm_under_review_then_undo_and_export() {
        QTemporaryDir folder;
        const QStringList files = write_flagged_folder(folder.path());
        Desk desk;
        desk.analyse(folder);
        QVERIFY(desk.session.rows().at(1).flags.needs_review);
        QVERIFY(desk.session.rows().at(4).flags.needs_review);
        desk.view.selected = 4;

        desk.actions.confirm(files[4]);
        QVERIFY(!desk.view.statuses.isEmpty());
        QVERIFY(desk.view.statuses.last().startsWith("5.wav · sentence boundaries confirmed."));
        QVERIFY(desk.session.state(files[4]).confirmed);
        QVERIFY(!desk.session.state(files[1]).confirmed);
        QVERIFY(desk.session.can_undo(files[4]));
        QVERIFY(!desk.session.can_undo(files[1]));
        // The confirmed row leaves the filter; the table goes on with the one still flagged.
        QVERIFY(!desk.session.rows().at(4).flags.needs_review);
        QCOMPARE(desk.view.next, std::optional<RowKey>(1));

        desk.actions.undo(files[4]);
        QCOMPARE(desk.view.statuses.last(), QString("5.wav · last edit undone. Saved for export."));
        QCOMPARE(desk.analysis(1).name, QString("2.wav"));
        QCOMPARE(desk.analysis(4).name, QString("5.wav"));
        QVERIFY(!desk.session.state(files[4]).confirmed);

        desk.jobs.export_copies(folder.path());
        desk.finish();
        int exported = 0;
        for (const auto& [key, row] : desk.session.rows()) {
            QVERIFY(row.exported);
            ++exported;
            QCOMPARE(row.exported->name, QFileInfo(files[int(key)]).fileName());
        }
        QCOMPARE(exported, 6);
        const QStringList names = report_names(folder.filePath("output/pelmora-export.csv"));
        QCOMPARE(names, (QStringList{"1.wav", "2.wav", "3.wav", "4.wav", "5.wav", "6.wav"}));
        for (const QString& f : files)
            QVERIFY(QFile::exists(folder.filePath("output/" + QFileInfo(f).fileName())));
    }

    // A selection inside the room tone only: its peak falls below 1,000, so the row is no
    // longer eligible and leaves the "Volume eligible" filter. The edit names no row for the
    // table to go on with: the table falls back on the first row shown.
    void edit_that_makes_a_row_ineligible() {
        QTemporaryDir folder;
        QStringList files;
        for (int i = 1; i <= 3; ++i) {
            Signal s(16000, 1, 24000);
            s.noise(30, unsigned(i)).tone(6400, 17600, 1000, 2000); // boost candidates
            files.append(
                QFileInfo(write_wav(folder.filePath(QString("%1.wav").arg(i)), s)).canonicalFilePath());
        }
        Desk desk;
        desk.analyse(folder);
        for (int key = 0; key < 3; ++key)
            QVERIFY(desk.session.rows().at(key).flags.eligible);
        desk.view.review = false;
        desk.view.selected = 1;

        const auto samples = std::make_shared<const SampleBuffer>(read_audio(files[1]));
        desk.actions.select(files[1], 100, 4000, samples);
        QVERIFY(!desk.session.rows().at(1).flags.eligible);
        QVERIFY(desk.session.rows().at(0).flags.eligible);
        QCOMPARE(desk.view.rearranged, 1);
        QVERIFY(!desk.view.next);
        QVERIFY(!desk.view.statuses.isEmpty());
        QVERIFY2(desk.view.statuses.last().startsWith("2.wav · selection saved for the next export"),
                 qPrintable(desk.view.statuses.last()));
    }

    // Room tone from the folder: the section found is put in place and said; asking again
    // finds nothing different; undo and reset; a search stopped by "Cancel batch" changes
    // nothing.
    void room_tone_search_outcomes() {
        QTemporaryDir folder;
        // The donor's room is 12 dB quieter than the take's, and the only one there is.
        Signal target(16000, 1, 48000);
        target.noise(160, 9).tone(16000, 32000, 1000, 8000);
        const QString take = QFileInfo(write_wav(folder.filePath("1.wav"), target)).canonicalFilePath();
        Signal donor(16000, 1, 51200);
        donor.noise(40, 10).tone(32000, 48000, 1000, 8000);
        write_wav(folder.filePath("2.wav"), donor);
        Desk desk;
        desk.analyse(folder);

        desk.actions.find_room_tone(take, Side::Right);
        QVERIFY(desk.jobs.busy());
        desk.finish();
        QVERIFY(desk.session.state(take).edits.find(Side::Right));
        // The donor's quiet part ends 0.1 s before its IN, where the tone starts.
        QVERIFY(!desk.view.statuses.isEmpty());
        const QString said = desk.view.statuses.last();
        QVERIFY2(said.startsWith("1.wav · After OUT: 2.wav · 0.000–1.900s · 1.90s continuous. New length "),
                 qPrintable(said));
        QVERIFY2(said.endsWith("s. Saved for export. Room tone 12 dB quieter than this recording's own."),
                 qPrintable(said));

        // Asking again: the only other section is the same one, so nothing changes.
        desk.actions.find_room_tone(take, Side::Right);
        desk.finish();
        QVERIFY(!desk.messages.isEmpty());
        QCOMPARE(desk.messages.last().first, QString("Silence not replaced"));
        QVERIFY(desk.messages.last().second.startsWith("No different continuous quiet section"));

        desk.actions.undo(take);
        QVERIFY(desk.session.state(take).edits.empty());
        desk.actions.reset_room_tone(take); // nothing to reset: status, no undo entry
        QCOMPARE(desk.view.statuses.last(),
                 QString("1.wav · original audio restored on both sides. Sentence selection kept."));
        QVERIFY(desk.session.state(take).undo.empty());

        // A result that arrives after "Cancel batch" is dropped.
        desk.jobs.pause();
        desk.actions.find_room_tone(take, Side::Right);
        desk.jobs.stop();
        // The search may report progress before it sees the flag: poll until it has ended.
        QTRY_VERIFY_WITH_TIMEOUT((desk.jobs.poll(), !desk.jobs.busy()), 10000);
        QVERIFY(desk.session.state(take).edits.empty());
        QVERIFY(!desk.job_statuses.isEmpty());
        QVERIFY2(desk.job_statuses.last() ==
                         QString("Silence replacement cancelled. No changes were made.") ||
                     desk.job_statuses.last() == QString("Silence replacement cancelled."),
                 qPrintable(desk.job_statuses.last()));
        QVERIFY(!desk.jobs.busy());
    }

    // The work kept in the folder's review by an earlier run comes back with the next run:
    // a selection that fits the recording, confirmed as it was; one longer than the
    // recording is ignored.
    void manual_selection_survives_reanalysis() {
        QTemporaryDir folder;
        const QStringList files = make_folder(folder, 2);
        const QString first = QFileInfo(files[0]).canonicalFilePath();
        const QString second = QFileInfo(files[1]).canonicalFilePath();
        Desk desk;
        desk.analyse(folder);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        desk.store.record(first,
                          saved_work(audio_digest(read_audio(first)), Selection{1000, 5000}, true, {}, now));
        // Longer than the recording: ignored.
        desk.store.record(
            second, saved_work(audio_digest(read_audio(second)), Selection{1000, 50000}, false, {}, now));
        desk.analyse(folder);

        const Analysis& a = desk.analysis(0);
        QCOMPARE(a.start, qint64(1000));
        QCOMPARE(a.end, qint64(5000));
        // Restored confirmed: the note a confirmation of this sitting has.
        QCOMPARE(a.note, QString("Selection confirmed by user."));
        QVERIFY(a.detected);
        QVERIFY(a.review.isEmpty());
        QCOMPARE(*desk.session.state(first).analysis, a);
        const Analysis& b = desk.analysis(1);
        QVERIFY(b.note != QString("Manually selected sentence."));
        QCOMPARE(b.start_seconds(), 0.4);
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
