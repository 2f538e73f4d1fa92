/*
 * Pins down exact results of the numeric and text helpers that other code relies on: rounding,
 * percentiles, window, transform and number formatting. Table-driven tests compare a helper with
 * literal values, while the percentile selection and the transform are checked against a slower,
 * plainer computation done in the test itself. The tests share no state, so they can run in any
 * order or alone. Tolerances differ on purpose: some results must agree to the bit, others only
 * within a small error.
 */
#include "core/numeric.h"
#include "core/text_format.h"

#include <QtTest>

#include <algorithm>

#include <cmath>
#include <limits>

using namespace pelmora;

// Qt Test runs a slot once per row of the slot with the same name plus _data. Each QFETCH must
// repeat its column's name and exact type, or the run aborts.
class TestNumeric : public QObject {
    Q_OBJECT
  private slots:
    // A system's sentence inside one of ours ends with one full stop, never two.
    void as_clause_data() {
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("clause");
        QTest::newRow("with a full stop") << "Operation not permitted."
                                          << "Operation not permitted";
        QTest::newRow("without") << "Permission denied"
                                 << "Permission denied";
        // The stop is not the last character here, so the white space has to go before the stop
        // can be found.
        QTest::newRow("white space after") << "No space left on device. \n"
                                           << "No space left on device";
        // A single trailing dot is dropped, but not one that belongs to a run of dots.
        QTest::newRow("ellipsis kept") << "Waiting..."
                                       << "Waiting...";
        QTest::newRow("empty") << ""
                               << "";
    }
    void as_clause() {
        QFETCH(QString, sentence);
        QFETCH(QString, clause);
        // The qualification is needed: inside the class the plain name finds this slot, which
        // takes no arguments, and hides the free function.
        QCOMPARE(pelmora::as_clause(sentence), clause);
    }
    void rounding_data() {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("rounded");
        // Halves go to the even neighbour, so 220.5 goes down and 661.5 goes up; std::round would
        // give 221 for the first.
        QTest::newRow("220.5") << 220.5 << 220.0;
        QTest::newRow("661.5") << 661.5 << 662.0;
        QTest::newRow("1102.5") << 1102.5 << 1102.0;
        QTest::newRow("3307.5") << 3307.5 << 3308.0;
        QTest::newRow("-2.5") << -2.5 << -2.0;
        QTest::newRow("-3.5") << -3.5 << -4.0;
        // Just beside a half there is no tie, and the nearer integer wins whether it is odd or
        // even.
        QTest::newRow("2.4999") << 2.4999 << 2.0;
        QTest::newRow("2.5001") << 2.5001 << 3.0;
    }
    void rounding() {
        QFETCH(double, x);
        QFETCH(double, rounded);
        QCOMPARE(round_half_even(x), rounded);
    }

    void percentiles_data() {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<double>("p");
        QTest::addColumn<double>("expected");
        QTest::newRow("single value") << QList<double>{7} << 95.0 << 7.0;
        // The position is p / 100 * (n - 1) in sorted order: 0.2 * 4 = 0.8, so the result lies 0.8
        // of the way from 1 to 2. The input is deliberately unsorted.
        QTest::newRow("P20 of 1..5") << QList<double>{5, 1, 4, 2, 3} << 20.0 << 1.8;
        QTest::newRow("P95 of 1..5") << QList<double>{1, 2, 3, 4, 5} << 95.0 << 4.8;
        QTest::newRow("P50 of two") << QList<double>{0, 10} << 50.0 << 5.0;
        QTest::newRow("P100") << QList<double>{3, 1, 2} << 100.0 << 3.0;
        QTest::newRow("P0") << QList<double>{3, 1, 2} << 0.0 << 1.0;
        QTest::newRow("P90 of 0..10") << QList<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10} << 90.0 << 9.0;
    }
    void percentiles() {
        QFETCH(QList<double>, values);
        QFETCH(double, p);
        QFETCH(double, expected);
        const double got = percentile(std::vector<double>(values.begin(), values.end()), p);
        QVERIFY2(std::fabs(got - expected) < 1e-12, qPrintable(QString::number(got, 'g', 17)));
    }

    // Selection gives the sorted percentile to the bit, for percentiles taken one after
    // another from one vector in any order, with ties, and of every size up to a few.
    void selection_equals_sort_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("distinct"); // values drawn from this many
        QTest::addColumn<QList<double>>("ps");
        // The second list jumps back below percentiles already taken and includes both ends, 0 and
        // 100.
        const QList<double> rising{20, 90, 95}, falling{95, 20, 90, 0, 100, 50};
        // With 1,001 values P20 falls on a whole rank, 0.2 * 1000 = 200; with 250 it falls between
        // two, 0.2 * 249 = 49.8, and needs a blend.
        for (int size : {1, 2, 3, 7, 250, 1001})
            for (int distinct : {3, 1000000}) {
                QTest::addRow("%d values of %d, rising", size, distinct) << size << distinct << rising;
                QTest::addRow("%d values of %d, mixed", size, distinct) << size << distinct << falling;
            }
    }
    void selection_equals_sort() {
        QFETCH(int, size);
        QFETCH(int, distinct);
        QFETCH(QList<double>, ps);
        std::vector<double> values(static_cast<std::size_t>(size));
        unsigned x = 12345u + unsigned(size);
        for (double& v : values) {
            // Unsigned arithmetic wraps by definition, so the same size gives the same values on
            // each run. The low bits of such a generator repeat quickly, hence the shift below.
            // With 3 distinct values only 0, 0.37 and 0.74 occur, which forces ties.
            x = x * 1103515245u + 12345u;
            v = double((x >> 8) % unsigned(distinct)) * 0.37;
        }
        std::vector<double> sorted(values);
        std::sort(sorted.begin(), sorted.end());
        std::vector<double> work(values);
        // One selector serves the whole list, so each call starts from the order the earlier calls
        // left in work.
        PercentileSelector select(work);
        for (double p : ps) {
            const double expected = percentile_sorted(sorted, p);
            const double got = select(p);
            // Compared with == because QCOMPARE on doubles allows a small relative difference.
            QVERIFY2(got == expected,
                     qPrintable(QString("P%1: %2 against %3").arg(p).arg(got).arg(expected)));
        }
        std::sort(work.begin(), work.end());
        QCOMPARE(work, sorted); // reordered, never changed
    }

    // The blend takes the upper value's side from t = 0.5 on, which is exact when the
    // neighbours are far apart in magnitude.
    void percentile_blend_side() {
        // With two values the position is p / 100, so P50 sits exactly on the switch at t = 0.5
        // and P25 stays on the lower value's side.
        const std::vector<double> v{1e-17, 1.0};
        QCOMPARE(percentile_sorted(v, 50), 1.0 - (1.0 - 1e-17) * 0.5);
        QCOMPARE(percentile_sorted(v, 25), 1e-17 + (1.0 - 1e-17) * 0.25);
    }

    void hann() {
        const auto w = hann_window(5);
        const double expected[5] = {0.0, 0.5, 1.0, 0.5, 0.0};
        for (int i = 0; i < 5; ++i)
            QVERIFY(std::fabs(w[std::size_t(i)] - expected[i]) < 1e-15);
        // The formula would give 0, 1, 0 for three points; a window this short is expected to be
        // flat instead.
        QCOMPARE(hann_window(3), (std::vector<double>{1.0, 1.0, 1.0}));
        const auto w960 = hann_window(960);
        // The window is symmetric, with both end points included, so its last value mirrors the
        // first. Zero matches only zero in this relative comparison, which leaves the ends no
        // slack.
        for (int i = 0; i < 960; ++i)
            QCOMPARE(w960[std::size_t(i)], w960[std::size_t(959 - i)]);
    }

    void fft_matches_direct_sum() {
        RealFft fft(12);
        for (int n = 0; n < 12; ++n)
            fft.input()[n] = std::sin(0.3 * n) + 0.25 * n;
        // Copied before execute(), so the direct sum does not depend on what the transform leaves
        // in its input.
        std::vector<double> x(fft.input(), fft.input() + 12);
        fft.execute();
        for (int k = 0; k < fft.bins(); ++k) {
            double re = 0, im = 0;
            for (int n = 0; n < 12; ++n) {
                re += x[std::size_t(n)] * std::cos(2 * M_PI * k * n / 12);
                // The minus sign fixes the forward convention, exp(-2 pi i k n / 12), without
                // scaling. Output holds the real and imaginary parts of bin k side by side, at 2k
                // and 2k + 1.
                im -= x[std::size_t(n)] * std::sin(2 * M_PI * k * n / 12);
            }
            QVERIFY(std::fabs(fft.output()[2 * k] - re) < 1e-9);
            QVERIFY(std::fabs(fft.output()[2 * k + 1] - im) < 1e-9);
        }
    }

    void grouping_data() {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0";
        QTest::newRow("999") << qint64(999) << "999";
        QTest::newRow("1000") << qint64(1000) << "1,000";
        QTest::newRow("12345") << qint64(12345) << "12,345";
        QTest::newRow("1234567") << qint64(1234567) << "1,234,567";
        QTest::newRow("-32768") << qint64(-32768) << "-32,768";
        // The magnitude of this value does not fit in qint64, so negating it before grouping would
        // overflow.
        QTest::newRow("min") << std::numeric_limits<qint64>::min() << "-9,223,372,036,854,775,808";
    }
    void grouping() {
        QFETCH(qint64, n);
        QFETCH(QString, text);
        QCOMPARE(grouped(n), text);
    }

    void fixed_decimals() {
        QCOMPARE(fixed(2.5, 2), QString("2.50"));
        QCOMPARE(fixed(0.0005, 3), QString("0.001")); // binary value lies above the half
        QCOMPARE(fixed(1.0 / 3.0, 3), QString("0.333"));
        QCOMPARE(fixed(0.125, 2), QString("0.12")); // exact half rounds to even
        // No thousands separators here, unlike grouped().
        QCOMPARE(fixed(12345.678, 2), QString("12345.68"));
    }

    void shortest_reals() {
        QCOMPARE(shortest_real(0.1), QString("0.1"));
        QCOMPARE(shortest_real(2.5), QString("2.5"));
        // Checked by reading the text back, since what matters is that the digits recover the
        // number, not how many there are.
        QCOMPARE(shortest_real(1.0 / 3.0).toDouble(), 1.0 / 3.0);
        QCOMPARE(shortest_real(std::nan("")), QString("null"));
    }
};

// Supplies main() without needing a display. The moc include after it is required because a class
// with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(TestNumeric)
#include "tst_numeric.moc"
