// The recording table's models over a session, and the walk between recordings that
// the editor windows make, without a view.

#include "analysis_builder.h"
#include "app/editor_windows.h"
#include "app/recording_table.h"

#include <QBrush>
#include <QSignalSpy>
#include <QTest>

using namespace pelmora;
using pelmora::test::AnalysisBuilder;

namespace {

// At 16000 frames a second, 6400 to 17600 reads 0.400s to 1.100s in the table and 1.5 seconds is
// 24000 frames. CLEAN and FLAGGED are derived from this constant, so it has to be defined before
// them.
const AnalysisBuilder TAKE = AnalysisBuilder().format(16000).seconds(1.5).sentence(6400, 17600);
// Clean and loud enough to stay as it is.
const Analysis CLEAN = TAKE.named("1.wav").peak(12345);
// Quiet enough to be boosted, and two reasons to look at it.
const Analysis FLAGGED = TAKE.named("2.wav").peak(2500).review({"Sentence touches the file edge", "Second"});
// Shown two ways for an unreadable row: behind a prefix in the review cell and bare in the
// tooltip.
const QString READ_FAILURE = QStringLiteral("Incomplete WAV data.");

// Keys 0–2: clean, flagged, unreadable.
void fill(RecordingSession& session) {
    // Keys equal row positions here. shown() and cells() rely on that when they compare a source
    // row number with a key, so a new row needs the next key in order.
    session.add_row(0, "/f/1.wav", CLEAN);
    session.add_row(1, "/f/2.wav", FLAGGED);
    session.add_failed_row(2, "/f/3.wav", READ_FAILURE);
}

using Mode = RecordingFilter::Mode;

} // namespace

// Lets Mode serve as a data column in captions_data(). The macro belongs at global scope, hence
// the fully qualified name after the namespace has closed.
Q_DECLARE_METATYPE(pelmora::RecordingFilter::Mode)

class TestRecordingTable : public QObject {
    Q_OBJECT

    std::unique_ptr<RecordingSession> session;
    // Built on *session, so it must not outlive the session; cleanup() sees to the order.
    std::unique_ptr<RecordingTableModel> model;
    std::unique_ptr<RecordingFilter> filter;

    // Keys the filter shows in `mode`, by shows() and by its own rows alike.
    QList<int> shown(Mode mode) {
        // The mode stays set after the call, so a test that goes on to watch one mode sets it
        // again itself.
        filter->set_mode(mode);
        QList<int> keys;
        for (int r = 0; r < filter->rowCount(); ++r)
            keys.append(filter->mapToSource(filter->index(r, 0)).row());
        QList<int> asked;
        for (int k = 0; k < model->rowCount(); ++k)
            if (filter->shows(k)) asked.append(k);
        // The two answers come by separate paths and must agree. On a mismatch the caller gets
        // {-1}, which no expected list contains, so its QCOMPARE fails there; QCOMPARE itself
        // cannot be used in a function that returns a value.
        if (asked != keys) qWarning() << "shows() says" << asked << "rows say" << keys;
        return asked == keys ? keys : QList<int>{-1};
    }

  private slots:
    // Runs before each test function and each data row. The session is filled before the model
    // exists, so the model has to pick up rows that are already there; rows_arrive_in_batches()
    // covers rows added later.
    void init() {
        session = std::make_unique<RecordingSession>();
        fill(*session);
        model = std::make_unique<RecordingTableModel>(*session);
        filter = std::make_unique<RecordingFilter>(*session);
        filter->setSourceModel(model.get());
    }
    // Takes things down in the reverse order of init(). Without it, the next init() would replace
    // the session first, while the old model and filter were still built on it.
    void cleanup() {
        filter.reset();
        model.reset();
        session.reset();
    }

    void cells_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("texts");
        // One tooltip per row: cells() expects the same text on all of its columns.
        QTest::addColumn<QString>("tip");
        QTest::addColumn<bool>("tinted");
        QTest::addColumn<bool>("analysed");
        QTest::newRow("analysed") << 0 << QStringList{"1.wav", "1.50s", "0.400s", "1.100s", "12,345", "—"}
                                  << "Drag the waveform handles to adjust this sentence." << false << true;
        // The review cell carries just the first reason, while the tooltip lists both, one to a
        // line.
        QTest::newRow("flagged") << 1 << QStringList{"2.wav",  "1.50s", "0.400s",
                                                     "1.100s", "2,500", "⚑ Sentence touches the file edge"}
                                 << "Sentence touches the file edge\nSecond" << true << true;
        // A flag in the review cell does not imply a tint: a row without an analysis is neither
        // tinted nor centred, and offers no key.
        QTest::newRow("unreadable") << 2 << QStringList{"3.wav", "—", "—",
                                                        "—",     "—", "⚑ Unreadable: " + READ_FAILURE}
                                    << READ_FAILURE << false << false;
    }
    void cells() {
        QFETCH(int, row);
        QFETCH(QStringList, texts);
        QFETCH(QString, tip);
        QFETCH(bool, tinted);
        QFETCH(bool, analysed);
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(model->columnCount(), RecordingTableModel::COLUMNS);
        for (int column = 0; column < RecordingTableModel::COLUMNS; ++column) {
            const QModelIndex i = model->index(row, column);
            QCOMPARE(model->text(row, column), texts[column]);
            QCOMPARE(i.data(Qt::ToolTipRole).toString(), tip);
            // Only the name and the review cells of a flagged row are tinted.
            const bool tint = tinted && (column == 0 || column == 5);
            QCOMPARE(i.data(Qt::BackgroundRole).isValid(), tint);
            QCOMPARE(i.data(Qt::ForegroundRole).isValid(), tint);
            // A valid QVariant could still hold a default brush, which would paint nothing, so the
            // brush itself is checked too.
            if (tint) QVERIFY(i.data(Qt::BackgroundRole).value<QBrush>() != QBrush());
            const QVariant key = i.data(RecordingTableModel::KeyRole);
            QCOMPARE(key.isValid(), analysed);
            if (analysed) QCOMPARE(key.toString(), QString::number(row));
            // Columns 1 to 4 hold the figures. The dashes of an unreadable row have no alignment
            // set.
            const bool centred = analysed && column >= 1 && column <= 4;
            QCOMPARE(i.data(Qt::TextAlignmentRole).isValid(), centred);
            if (centred) QCOMPARE(i.data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
        }
    }

    void rows_arrive_in_batches() {
        // Drops the rows from init(), so that the batch below starts at row 0. The spies come
        // afterwards and do not count this change.
        session->begin_run();
        QCOMPARE(model->rowCount(), 0);
        QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
        QSignalSpy counts(session.get(), &RecordingSession::countsChanged);
        {
            // The scope matters: the insert and the new counts are announced when the batch is
            // destroyed at the closing brace, not while it is filled.
            const RecordingSession::Batch batch(*session);
            fill(*session);
            QCOMPARE(inserted.count(), 0);
            QCOMPARE(counts.count(), 0);
        }
        QCOMPARE(inserted.count(), 1);
        // rowsInserted carries parent, first and last, so arguments 1 and 2 are the range: rows 0
        // to 2 in one insert.
        QCOMPARE(inserted[0][1].toInt(), 0);
        QCOMPARE(inserted[0][2].toInt(), 2);
        QCOMPARE(counts.count(), 1);
        QCOMPARE(model->text(1, 0), QString("2.wav"));

        // Outside a batch every row is its own insert.
        session->add_row(3, "/f/4.wav", CLEAN);
        session->add_failed_row(4, "/f/5.wav", READ_FAILURE);
        QCOMPARE(inserted.count(), 3);
        // Entry 0 is the batch. Entries 1 and 2 are the single inserts, at rows 3 and 4, where
        // first equals last.
        for (int i = 1; i < 3; ++i) {
            QCOMPARE(inserted[i][1].toInt(), i + 2);
            QCOMPARE(inserted[i][2].toInt(), i + 2);
        }
        QCOMPARE(model->rowCount(), 5);
    }

    void new_run_empties_the_table() {
        // The rows go in one model reset, and the filter on top empties with it.
        QSignalSpy reset(model.get(), &QAbstractItemModel::modelReset);
        session->begin_run();
        QCOMPARE(reset.count(), 1);
        QCOMPARE(model->rowCount(), 0);
        QCOMPARE(filter->rowCount(), 0);
        QCOMPARE(session->counts(), RowCounts{});
    }

    void filter_follows_the_rows() {
        QCOMPARE(shown(Mode::All), (QList<int>{0, 1, 2}));
        QCOMPARE(shown(Mode::Review), (QList<int>{1, 2}));
        QCOMPARE(shown(Mode::Eligible), (QList<int>{1}));
        // The counts are all, eligible and review, matching the sizes of the three lists above.
        QCOMPARE(session->counts(), (RowCounts{3, 1, 2}));

        // Confirming clears the review: the row leaves the review filter, stays eligible.
        QSignalSpy counts(session.get(), &RecordingSession::countsChanged);
        // shown() left the filter on Eligible. Review is set before confirming, so the row has to
        // leave through the session's change and not through a change of mode.
        filter->set_mode(Mode::Review);
        QCOMPARE(model->text(1, 5), QString("⚑ Sentence touches the file edge"));
        QVERIFY(session->confirm("/f/2.wav"));
        QCOMPARE(filter->rowCount(), 1);
        QVERIFY(!filter->shows(1));
        QCOMPARE(model->text(1, 5), QString("—"));
        QVERIFY(!model->index(1, 0).data(Qt::BackgroundRole).isValid());
        QCOMPARE(session->counts(), (RowCounts{3, 1, 1}));
        QCOMPARE(counts.count(), 1);
        QCOMPARE(shown(Mode::Eligible), (QList<int>{1}));

        // A quiet analysis put on the clean row flags it; too quiet to be boosted.
        filter->set_mode(Mode::Review);
        // This analysis lists no review reasons, yet the row becomes flagged: the peak of 600 is
        // enough. Recording 2 is still confirmed at this point, so Review then shows 0 and 2.
        session->restore("/f/1.wav", EditSnapshot{TAKE.named("1.wav").peak(600), {}, std::nullopt, false});
        QVERIFY(filter->shows(0));
        QCOMPARE(filter->rowCount(), 2);
        QCOMPARE(session->counts(), (RowCounts{3, 1, 2}));
        QCOMPARE(shown(Mode::Eligible), (QList<int>{1}));
        QCOMPARE(shown(Mode::Review), (QList<int>{0, 2}));

        // Undoing the confirmation brings the row back.
        QVERIFY(session->undo("/f/2.wav"));
        QCOMPARE(shown(Mode::Review), (QList<int>{0, 1, 2}));
        QCOMPARE(session->counts(), (RowCounts{3, 1, 3}));
    }

    void captions_data() {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("caption");
        QTest::newRow("all") << Mode::All << "All recordings";
        QTest::newRow("review") << Mode::Review << "Needs review — flagged filenames and reasons";
        QTest::newRow("eligible") << Mode::Eligible << "Volume eligible (may include review flags)";
    }
    void captions() {
        QFETCH(Mode, mode);
        QFETCH(QString, caption);
        QCOMPARE(RecordingFilter::caption(mode), caption);
    }

    void neighbour_data() {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("here");
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("own_row");  // -1: none
        // A position in the list, not a key: "down" from c expects 2, which is where key 5 stands.
        QTest::addColumn<int>("expected"); // -1: nothing
        // Rows shown as keys 0, 2 and 5, named a, c and f.
        const QList<int> shown{0, 2, 5};
        QTest::newRow("down") << shown << "c" << 1 << 2 << 2;
        QTest::newRow("up") << shown << "c" << -1 << 2 << 0;
        QTest::newRow("top end") << shown << "a" << -1 << 0 << -1;
        QTest::newRow("bottom end") << shown << "f" << 1 << 5 << -1;
        // Key 3 is filtered out and falls between keys 2 and 5. Down goes to the first larger key,
        // at position 2; up goes to the last smaller one, at position 1.
        QTest::newRow("hidden down") << shown << "d" << 1 << 3 << 2;
        QTest::newRow("hidden up") << shown << "d" << -1 << 3 << 1;
        QTest::newRow("hidden before all, up") << QList<int>{2, 5} << "a" << -1 << 0 << -1;
        QTest::newRow("hidden before all, down") << QList<int>{2, 5} << "a" << 1 << 0 << 0;
        QTest::newRow("hidden after all, down") << shown << "g" << 1 << 6 << -1;
        QTest::newRow("hidden after all, up") << shown << "g" << -1 << 6 << 2;
        // With neither a place in the list nor a key to compare, there is no starting point, so
        // the answer is nothing.
        QTest::newRow("not shown, no row") << shown << "d" << 1 << -1 << -1;
        QTest::newRow("empty list") << QList<int>{} << "d" << 1 << 3 << -1;
        // The recordings of a folder with no run: no keys.
        const QList<int> files{-1, -1, -1};
        // Without keys the walk goes by the place of the name in the list.
        QTest::newRow("files down") << files << "a" << 1 << -1 << 1;
        QTest::newRow("files up") << files << "c" << -1 << -1 << 1;
        QTest::newRow("files end") << files << "c" << 1 << -1 << -1;
        QTest::newRow("files, stranger") << files << "x" << 1 << 1 << -1;
    }
    void neighbour() {
        QFETCH(QList<int>, keys);
        QFETCH(QString, here);
        QFETCH(int, direction);
        QFETCH(int, own_row);
        QFETCH(int, expected);
        std::vector<std::pair<RowKey, QString>> list;
        for (int i = 0; i < keys.size(); ++i) {
            // Named by key (a for 0, c for 2, …), or by position for keyless files.
            const int letter = keys[i] < 0 ? i : keys[i];
            list.emplace_back(keys[i], QString(QChar('a' + letter)));
        }
        // The int column cannot hold an empty optional, so -1 is turned into nullopt here.
        const auto found = EditorWindows::neighbour(
            list, here, direction, own_row < 0 ? std::nullopt : std::optional<RowKey>(own_row));
        QCOMPARE(found.has_value(), expected >= 0);
        if (found) QCOMPARE(int(*found), expected);
    }
};

// Runs on a QCoreApplication, so no display is needed; the models and their brushes work without
// one.
QTEST_GUILESS_MAIN(TestRecordingTable)
#include "tst_recording_table.moc"
