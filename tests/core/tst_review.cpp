/*
 * Checks the rules that turn an Analysis into a level suggestion and a list of review sentences,
 * and what a user's confirmation removes from that list. Each test starts from the constant
 * RECORDING and overrides peak, file peak, detection or review sentences, so rows cannot affect
 * one another. Reasons exist both as enum values and as the sentences shown, and the tests go
 * between the two with text and reason_of.
 */
#include "analysis_builder.h"
#include "core/review.h"

#include <QtTest>

using namespace pelmora;
using pelmora::test::AnalysisBuilder;

namespace {

// One second at 48 kHz, the whole of it the sentence.
const AnalysisBuilder RECORDING = AnalysisBuilder("1.wav").format(48000).seconds(1.0).sentence(0, 48000);

// Spelled out here rather than taken from text(), so a change of wording in the core shows up as a
// failure.
const QString NOT_DETECTED = "No reliable sentence detected.";
const QString LOW_PEAK = "Sentence peak is below 1,000; check the recording.";
const QString CLIPPING = "Recording reaches the 16-bit limit; possible clipping.";
const QString EDGE = "Activity touches a recording edge; speech may be cut off.";

} // namespace

// Table columns and QFETCH carry their values through Qt's meta-type system, so Reason is declared
// to it.
Q_DECLARE_METATYPE(pelmora::Reason)

class TestReview : public QObject {
    Q_OBJECT
  private slots:
    // Every reason has a sentence of its own (a window finds its translation by it), and
    // confirming settles all but the level ones.
    void reason_identity_data() {
        QTest::addColumn<Reason>("reason");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("isolated sound") << Reason::IsolatedSound << true;
        QTest::newRow("negative margin") << Reason::NegativeMargin << true;
        QTest::newRow("opening sound") << Reason::OpeningSound << true;
        QTest::newRow("closing sound") << Reason::ClosingSound << true;
        QTest::newRow("little silence") << Reason::LittleSilence << true;
        QTest::newRow("edge") << Reason::EdgeActivity << true;
        QTest::newRow("short") << Reason::ShortRegion << true;
        QTest::newRow("separated") << Reason::SeparatedRegions << true;
        QTest::newRow("close levels") << Reason::CloseLevels << true;
        QTest::newRow("not detected") << Reason::NotDetected << true;
        QTest::newRow("low peak") << Reason::LowPeak << false;
        QTest::newRow("clipping") << Reason::Clipping << false;
    }
    void reason_identity() {
        QFETCH(Reason, reason);
        QFETCH(bool, cleared);
        QCOMPARE(cleared_by_confirm(reason), cleared);
        QVERIFY(text(reason).endsWith('.'));
        // The walk casts integers from 0 up to Clipping, so it covers every reason only while the
        // enum has no gaps and Clipping stays last.
        for (int other = 0; other <= int(Reason::Clipping); ++other)
            if (Reason(other) != reason) QVERIFY(text(Reason(other)) != text(reason));
    }
    // Boundaries of the level rules: eligibility, target range and status text together.
    void levels_data() {
        // Peaks from 1001 to 3999 are boosted, 4000 to 23000 left alone, and 23001 upwards
        // reduced. 1000 belongs to neither side: not low enough for the warning, not high enough
        // for a boost. Where no range is due, low and high hold 0 and are not compared.
        QTest::addColumn<int>("peak");
        QTest::addColumn<bool>("detected");
        QTest::addColumn<bool>("eligible");
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("below_floor");
        QTest::newRow("999") << 999 << true << false << 0 << 0 << "CHECK: peak below 1000" << true;
        QTest::newRow("1000") << 1000 << true << false << 0 << 0 << "Keep unchanged" << false;
        QTest::newRow("1001") << 1001 << true << true << 4500 << 6500 << "Boost to 4500–6500" << false;
        QTest::newRow("3999") << 3999 << true << true << 4500 << 6500 << "Boost to 4500–6500" << false;
        QTest::newRow("4000") << 4000 << true << false << 0 << 0 << "Keep unchanged" << false;
        QTest::newRow("23000") << 23000 << true << false << 0 << 0 << "Keep unchanged" << false;
        QTest::newRow("23001") << 23001 << true << true << 15000 << 23000 << "Reduce to 15000–23000" << false;
        // Detected, 2000 would be boosted and 30000 reduced; without a sentence neither is
        // touched.
        QTest::newRow("not detected, quiet")
            << 2000 << false << false << 0 << 0 << "CHECK: no sentence detected" << false;
        QTest::newRow("not detected, loud")
            << 30000 << false << false << 0 << 0 << "CHECK: no sentence detected" << false;
        // When both problems apply the status names the low peak, whereas the list of reasons puts
        // the missing sentence first.
        QTest::newRow("peak test before detection")
            << 500 << false << false << 0 << 0 << "CHECK: peak below 1000" << true;
    }
    void levels() {
        QFETCH(int, peak);
        QFETCH(bool, detected);
        QFETCH(bool, eligible);
        QFETCH(int, low);
        QFETCH(int, high);
        QFETCH(QString, status);
        QFETCH(bool, below_floor);
        // The file peak stays at 20000 even for a sentence peak of 30000, so the outcome can only
        // follow the sentence peak and detection.
        const Analysis a = RECORDING.peak(peak).file_peak(20000).detected(detected);
        QCOMPARE(low_peak(a), below_floor);
        QCOMPARE(volume_eligible(a), eligible);
        const auto range = target_range(a);
        // A range must exist exactly when the recording is eligible; the two functions may not
        // disagree.
        QCOMPARE(range.has_value(), eligible);
        if (range) {
            QCOMPARE(range->first, low);
            QCOMPARE(range->second, high);
        }
        QCOMPARE(action(a), status);
    }

    void reasons_data() {
        QTest::addColumn<int>("peak");
        QTest::addColumn<bool>("detected");
        QTest::addColumn<int>("file_peak");
        QTest::addColumn<QStringList>("review");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("clean") << 5000 << true << 20000 << QStringList{} << QStringList{};
        // A sentence with no Reason behind it, such as "Other.", is passed through in its place,
        // and the level reasons are appended.
        QTest::newRow("detection reasons first, in order")
            << 5000 << true << 32767 << QStringList{EDGE, "Other."} << QStringList{EDGE, "Other.", CLIPPING};
        QTest::newRow("not detected comes first")
            << 900 << false << 900 << QStringList{} << QStringList{NOT_DETECTED, LOW_PEAK};
        QTest::newRow("peak exactly 1000 is not low")
            << 1000 << true << 1000 << QStringList{} << QStringList{};
        QTest::newRow("32766 is not clipping") << 5000 << true << 32766 << QStringList{} << QStringList{};
        // The file peak is a magnitude, so the most negative 16-bit sample appears as 32768, which
        // no qint16 could hold.
        QTest::newRow("-32768 is clipping")
            << 5000 << true << 32768 << QStringList{} << QStringList{CLIPPING};
        // The low peak is found twice, in the list and from the peak of 800. The first occurrence
        // keeps its place, so it stays ahead of the edge sentence.
        QTest::newRow("duplicates listed once")
            << 800 << true << 20000 << QStringList{LOW_PEAK, EDGE, EDGE} << QStringList{LOW_PEAK, EDGE};
        QTest::newRow("confirmed but quiet")
            << 800 << true << 20000 << QStringList{} << QStringList{LOW_PEAK};
    }
    void reasons() {
        QFETCH(int, peak);
        QFETCH(bool, detected);
        QFETCH(int, file_peak);
        QFETCH(QStringList, review);
        QFETCH(QStringList, expected);
        QCOMPARE(review_reasons(RECORDING.peak(peak).file_peak(file_peak).detected(detected).review(review)),
                 expected);
    }

    // What a confirmation leaves: the level reasons, however the reasons were come by,
    // and nothing of detection's doubts (which the panel's refusal and the session's
    // confirm both take from here).
    void after_confirm_data() {
        QTest::addColumn<int>("peak");
        QTest::addColumn<bool>("detected");
        QTest::addColumn<int>("file_peak");
        QTest::addColumn<QStringList>("review");
        QTest::addColumn<QList<Reason>>("kept");
        // "Other." maps to no Reason, and it does not survive a confirmation either.
        QTest::newRow("doubts only") << 5000 << true << 20000 << QStringList{EDGE, "Other."}
                                     << QList<Reason>{};
        QTest::newRow("not detected is settled")
            << 5000 << false << 20000 << QStringList{} << QList<Reason>{};
        QTest::newRow("quiet") << 900 << true << 900 << QStringList{EDGE} << QList<Reason>{Reason::LowPeak};
        // Peak 900 and file peak 32767 each give a level reason; the missing sentence is settled
        // by the confirmation.
        QTest::newRow("quiet and clipped, in shown order")
            << 900 << false << 32767 << QStringList{} << QList<Reason>{Reason::LowPeak, Reason::Clipping};
        QTest::newRow("a level reason in the analysis's own list counts once")
            << 5000 << true << 32767 << QStringList{CLIPPING} << QList<Reason>{Reason::Clipping};
    }
    void after_confirm() {
        QFETCH(int, peak);
        QFETCH(bool, detected);
        QFETCH(int, file_peak);
        QFETCH(QStringList, review);
        QFETCH(QList<Reason>, kept);
        const Analysis a = RECORDING.peak(peak).file_peak(file_peak).detected(detected).review(review);
        QCOMPARE(reasons_after_confirm(a), kept);
        // The dereference requires that each sentence kept is one reason_of recognises.
        for (const QString& sentence : kept_by_confirm(review))
            QVERIFY(!cleared_by_confirm(*reason_of(sentence)));
        QCOMPARE(reason_of(EDGE), std::optional<Reason>(Reason::EdgeActivity));
        QCOMPARE(reason_of("Other."), std::nullopt);
    }

    void eligible_and_flagged_at_once() {
        // The sentence peak decides the boost and the file peak the warning. A clipped sound
        // elsewhere in the file therefore raises the warning without blocking the boost.
        const Analysis a = RECORDING.peak(2000).file_peak(32767);
        QVERIFY(volume_eligible(a));
        QCOMPARE(review_reasons(a), QStringList{CLIPPING});
    }
};

QTEST_GUILESS_MAIN(TestReview)
#include "tst_review.moc"
