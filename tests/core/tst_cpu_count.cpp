/*
 * Checks how a CPU limit becomes a whole number of CPUs. Table rows feed the text of a cpu.max
 * file, or a quota and a period, to the conversion functions; both return an empty optional when
 * there is no usable limit, which value_or turns into 0 for the comparison. On Linux the last test
 * narrows the process's own affinity mask, reads the counts and puts the mask back.
 */
#include "core/cpu_count.h"

#include <QtTest>

#ifdef __linux__
#include <sched.h>
#endif

using namespace pelmora;

class TestCpuCount : public QObject {
    Q_OBJECT

  private slots:
    void cpu_max_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("cpus"); // 0: no limit
        QTest::newRow("no limit") << QByteArray("max 100000\n") << 0;
        QTest::newRow("two CPUs") << QByteArray("200000 100000\n") << 2;
        QTest::newRow("one and a half round up") << QByteArray("150000 100000") << 2;
        // 1000 / 100000 is a hundredth of a CPU; rounding up gives 1, which stays distinct from 0,
        // no limit.
        QTest::newRow("a sliver is one") << QByteArray("1000 100000") << 1;
        // A missing period counts as 100000: 400000 / 100000 = 4.
        QTest::newRow("period left out") << QByteArray("400000") << 4;
        QTest::newRow("other period") << QByteArray("50000 25000") << 2;
        QTest::newRow("empty") << QByteArray("") << 0;
        QTest::newRow("garbage") << QByteArray("lots 100000") << 0;
        QTest::newRow("zero period") << QByteArray("100000 0") << 0;
    }
    void cpu_max() {
        QFETCH(QByteArray, text);
        QFETCH(int, cpus);
        QCOMPARE(cpus_of_cpu_max(text).value_or(0), cpus);
    }

    void cfs_quota_data() {
        QTest::addColumn<qint64>("quota");
        QTest::addColumn<qint64>("period");
        QTest::addColumn<int>("cpus");
        QTest::newRow("unlimited") << qint64(-1) << qint64(100000) << 0;
        QTest::newRow("three") << qint64(300000) << qint64(100000) << 3;
        QTest::newRow("just over two") << qint64(200001) << qint64(100000) << 3;
    }
    void cfs_quota() {
        QFETCH(qint64, quota);
        QFETCH(qint64, period);
        QFETCH(int, cpus);
        QCOMPARE(cpus_of_cfs_quota(quota, period).value_or(0), cpus);
    }

#ifdef __linux__
    // The affinity mask narrows the count (taskset, a scheduler's slot): pinned to one CPU
    // the process has one worker, whatever the machine has.
    void affinity_narrows_the_count() {
        cpu_set_t all;
        CPU_ZERO(&all);
        QCOMPARE(sched_getaffinity(0, sizeof all, &all), 0);
        QVERIFY(usable_cpus() <= CPU_COUNT(&all));
        QVERIFY(default_workers() <= std::min(CPU_COUNT(&all), DEFAULT_WORKERS_LIMIT));
        // CPU 0 may lie outside the mask, so the first allowed one is looked up.
        int first = 0;
        while (!CPU_ISSET(first, &all))
            ++first;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        QCOMPARE(sched_setaffinity(0, sizeof one, &one), 0);
        // Both counts are taken first and compared after the mask is restored: a failing QCOMPARE
        // returns at once and would leave the process pinned.
        const int pinned = usable_cpus();
        const int workers = default_workers();
        QCOMPARE(sched_setaffinity(0, sizeof all, &all), 0);
        QCOMPARE(pinned, 1);
        QCOMPARE(workers, 1);
    }
#endif
};

QTEST_GUILESS_MAIN(TestCpuCount)
#include "tst_cpu_count.moc"
