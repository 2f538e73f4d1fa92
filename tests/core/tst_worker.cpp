#include "core/worker.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

using namespace pelmora;

class TestWorker : public QObject {
    Q_OBJECT
  private slots:
    // Results come in order whatever the workers' pace, and workers never run more than a
    // bounded window ahead of the result handed on next: a run over a million files keeps
    // a bounded number of finished results. The first item is slow, so that without the
    // bound the other workers would finish every later item before it.
    void ordered_run_stays_in_order_and_bounded_data() {
        QTest::addColumn<int>("workers");
        QTest::newRow("one") << 1;
        QTest::newRow("four") << 4;
        QTest::newRow("sixteen") << 16;
    }
    void ordered_run_stays_in_order_and_bounded() {
        QFETCH(int, workers);
        const qsizetype n = 3 * pelmora::ordered_window(workers);
        const qsizetype window = pelmora::ordered_window(workers);
        std::atomic<qsizetype> handed{0};
        std::atomic<qsizetype> furthest_ahead{0};
        std::vector<qsizetype> order;
        pelmora::run_ordered<qsizetype>(
            n,
            [&](qsizetype i) {
                if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(30));
                const qsizetype ahead = i - handed.load();
                qsizetype seen = furthest_ahead.load();
                while (ahead > seen && !furthest_ahead.compare_exchange_weak(seen, ahead)) {
                }
                return i * 3;
            },
            [&](qsizetype i, qsizetype&& r) {
                QCOMPARE(r, i * 3);
                order.push_back(i);
                ++handed;
            },
            workers);
        QCOMPARE(qsizetype(order.size()), n);
        for (qsizetype i = 0; i < n; ++i)
            QCOMPARE(order[std::size_t(i)], i);
        QVERIFY2(furthest_ahead.load() <= window, qPrintable(QString::number(furthest_ahead.load())));
    }

    void drain_takes_at_most_max_in_order() {
        EventQueue<int> q;
        for (int i = 0; i < 300; ++i)
            q.post(i);
        std::vector<int> out;
        QCOMPARE(q.drain(out, 120), std::size_t(120));
        QCOMPARE(out.front(), 0);
        QCOMPARE(out.back(), 119);
        QCOMPARE(q.drain(out, 120), std::size_t(120));
        QCOMPARE(q.drain(out, 120), std::size_t(60));
        QCOMPARE(q.drain(out, 120), std::size_t(0));
        for (int i = 0; i < 300; ++i)
            QCOMPARE(out[std::size_t(i)], i);
    }

    void concurrent_posts_arrive_whole() {
        auto q = std::make_shared<EventQueue<int>>();
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([q, t] {
                for (int i = 0; i < 1000; ++i)
                    q->post(t * 1000 + i);
            });
        for (auto& t : threads)
            t.join();
        std::vector<int> out;
        q->drain(out, 10000);
        QCOMPARE(out.size(), std::size_t(4000));
        std::sort(out.begin(), out.end());
        for (int i = 0; i < 4000; ++i)
            QCOMPARE(out[std::size_t(i)], i);
    }

    // A worker that waits on its flag ends once every flag is raised, and the count
    // of live workers tells when.
    void stop_all_reaches_running_workers() {
        auto stop = std::make_shared<StopFlag>();
        auto seen = std::make_shared<std::atomic<bool>>(false);
        start_worker(stop, [stop, seen] {
            while (!stop->is_set())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            seen->store(true);
        });
        QVERIFY(live_workers() >= 1);
        QVERIFY(!wait_for_workers(20));
        stop_all_workers();
        QVERIFY(wait_for_workers(5000));
        QVERIFY(seen->load());
        QCOMPARE(live_workers(), 0);
    }

    // The owner gets at most its batch size per tick, oldest first, from the timer or
    // from a poll by hand; a paused channel waits for a poll.
    void channel_hands_bounded_batches() {
        QObject owner;
        std::vector<std::vector<int>> batches;
        JobChannel<int> channel(&owner, std::chrono::milliseconds(5), 3,
                                [&](std::vector<int>& batch) { batches.push_back(batch); });
        channel.pause();
        for (int i = 0; i < 7; ++i)
            channel.queue()->post(i);
        QCOMPARE(channel.poll(), std::size_t(3));
        QCOMPARE(batches.back(), (std::vector<int>{0, 1, 2}));
        channel.resume();
        QTRY_COMPARE(channel.queue()->size(), std::size_t(0));
        QCOMPARE(batches[1], (std::vector<int>{3, 4, 5}));
        QCOMPARE(batches[2], (std::vector<int>{6}));
        channel.pause();
        const std::size_t handed = batches.size();
        channel.queue()->post(7);
        QTest::qWait(30);
        QCOMPARE(batches.size(), handed);
    }

    // Every job gets its own flag: stopping one never reaches the next, and a worker
    // of an earlier job still sees its own flag raised.
    void channel_stop_belongs_to_one_job() {
        QObject owner;
        JobChannel<int, BoundedQueue<int>> channel(
            &owner, std::chrono::milliseconds(50), 10, [](std::vector<int>&) {},
            std::make_shared<BoundedQueue<int>>(4));
        const auto first = channel.next_job();
        channel.stop();
        QVERIFY(first->is_set());
        QVERIFY(channel.stopping());
        const auto second = channel.next_job();
        QVERIFY(!second->is_set());
        QVERIFY(!channel.stopping());
        QVERIFY(first->is_set());
        QCOMPARE(channel.queue()->capacity(), std::size_t(4));
    }

    // A channel may go before its owner: the owner's timer goes with the channel.
    void channel_dies_before_its_owner() {
        QObject owner;
        {
            JobChannel<int> channel(&owner, std::chrono::milliseconds(1), 1, [](std::vector<int>&) {});
            QCOMPARE(owner.findChildren<QTimer*>().size(), qsizetype(1));
        }
        QVERIFY(owner.findChildren<QTimer*>().isEmpty());
    }

    void throwing_body_still_ends() {
        auto stop = std::make_shared<StopFlag>();
        start_worker(stop, [] { throw std::runtime_error("boom"); });
        QVERIFY(wait_for_workers(5000));
    }
};

QTEST_GUILESS_MAIN(TestWorker)
#include "tst_worker.moc"
