// The main window's table of recordings on its own: where the selection goes when a change
// moves rows in or out of the filter, and that the row to show is not announced while the
// change is under way.

#include "analysis_builder.h"
#include "app/recording_table_view.h"

#include <QSignalSpy>
#include <QTest>

#include <optional>

using namespace pelmora;
using pelmora::test::AnalysisBuilder;

namespace {

const AnalysisBuilder TAKE = AnalysisBuilder().format(16000).seconds(1.5).sentence(6400, 17600);
using Mode = RecordingFilter::Mode;

} // namespace

Q_DECLARE_METATYPE(pelmora::RecordingFilter::Mode)

class TestRecordingTableView : public QObject {
    Q_OBJECT

  private slots:
    void selection_through_a_change_data() {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<int>("selected");
        // What the change does: confirms 2.wav (row 1), or makes 2.wav and 4.wav loud
        // enough to be left as they are.
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<int>("next");     // -1: the change names none
        QTest::addColumn<int>("expected"); // -1: nothing selected
        QTest::newRow("another row leaves: the selection stays") << Mode::Review << 3 << true << -1 << 3;
        QTest::newRow("the row leaves: on to the row named") << Mode::Review << 1 << true << 3 << 3;
        QTest::newRow("the row named is hidden: the first shown") << Mode::Review << 1 << true << 0 << 2;
        QTest::newRow("none named: the first shown") << Mode::Review << 1 << true << -1 << 2;
        QTest::newRow("every row leaves: nothing selected") << Mode::Eligible << 1 << false << -1 << -1;
        QTest::newRow("every row shown: it stays") << Mode::All << 1 << true << 3 << 1;
    }
    void selection_through_a_change() {
        QFETCH(Mode, mode);
        QFETCH(int, selected);
        QFETCH(bool, confirm);
        QFETCH(int, next);
        QFETCH(int, expected);

        // 1.wav clean; 2.wav and 4.wav quiet and flagged; 3.wav unreadable.
        RecordingSession session;
        session.add_row(0, "/f/1.wav", TAKE.named("1.wav").peak(12345));
        session.add_row(1, "/f/2.wav",
                        TAKE.named("2.wav").peak(2500).review({"Sentence touches the file edge"}));
        session.add_failed_row(2, "/f/3.wav", QStringLiteral("Incomplete WAV data."));
        session.add_row(3, "/f/4.wav",
                        TAKE.named("4.wav").peak(2500).review({"Sentence touches the file edge"}));
        RecordingTableModel model(session);
        RecordingFilter filter(session);
        filter.setSourceModel(&model);
        filter.set_mode(mode);
        RecordingTableView view(session, model, filter);
        view.select_key(selected);
        QCOMPARE(view.current_row(), std::optional<RowKey>(selected));

        QSignalSpy chosen(&view, &RecordingTableView::chosen);
        int chosen_meanwhile = -1;
        bool nested = true;
        const bool settled = view.rearrange([&]() -> std::optional<RowKey> {
            if (confirm)
                session.confirm("/f/2.wav");
            else
                for (const char* path : {"/f/2.wav", "/f/4.wav"})
                    session.restore(path,
                                    EditSnapshot{TAKE.named("x.wav").peak(12345), {}, std::nullopt, false});
            // A change inside the change leaves the selection to the outer one.
            nested = view.rearrange({});
            chosen_meanwhile = chosen.count();
            return next < 0 ? std::nullopt : std::optional<RowKey>(next);
        });
        QVERIFY(settled);
        QVERIFY(!nested);
        QCOMPARE(chosen_meanwhile, 0);
        QCOMPARE(view.current_row(), expected < 0 ? std::nullopt : std::optional<RowKey>(expected));
        // The note in the table's place shows only when the filter hides every row.
        auto* note = view.findChild<QWidget*>(QStringLiteral("emptyNote"));
        QVERIFY(note);
        QCOMPARE(note->isVisibleTo(&view), expected < 0);
    }
};

QTEST_MAIN(TestRecordingTableView)
#include "tst_recording_table_view.moc"
