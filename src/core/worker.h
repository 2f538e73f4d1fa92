#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace pelmora {

// Asks one background job to stop. A new job gets a fresh flag rather than a cleared
// one, so a late worker of an earlier job can never be revived by mistake.
class StopFlag {
  public:
    void set() { flag_.store(true, std::memory_order_relaxed); }
    bool is_set() const { return flag_.load(std::memory_order_relaxed); }

  private:
    std::atomic<bool> flag_{false};
};

// Unbounded first-in first-out queue between workers and the GUI thread.
// drain() never waits, so the GUI timer can take a bounded batch per tick.
template <typename T> class EventQueue {
  public:
    void post(T item) {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.push_back(std::move(item));
    }
    // Moves at most `max` items into `out`, oldest first; returns how many.
    std::size_t drain(std::vector<T>& out, std::size_t max) {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::size_t n = std::min(max, items_.size());
        for (std::size_t i = 0; i < n; ++i) {
            out.push_back(std::move(items_.front()));
            items_.pop_front();
        }
        return n;
    }
    std::size_t size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_.size();
    }

  private:
    mutable std::mutex mutex_;
    std::deque<T> items_;
};

// First-in first-out and thread-safe, holding at most `capacity` items, so that a
// producer that outpaces its consumer waits instead of piling up results.
template <typename T> class BoundedQueue {
  public:
    explicit BoundedQueue(std::size_t capacity) : capacity_(capacity) {}

    // Appends `item` unless the queue stays full for `timeout`; on false the item is
    // left with the caller.
    bool offer(T& item, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!not_full_.wait_for(lock, timeout, [&] { return items_.size() < capacity_; })) return false;
        items_.push_back(std::move(item));
        return true;
    }
    // Moves at most `max` items into `out` without waiting; returns how many.
    std::size_t drain(std::vector<T>& out, std::size_t max) {
        std::size_t n;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            n = std::min(max, items_.size());
            for (std::size_t i = 0; i < n; ++i) {
                out.push_back(std::move(items_.front()));
                items_.pop_front();
            }
        }
        if (n > 0) not_full_.notify_all();
        return n;
    }
    std::size_t size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_.size();
    }
    std::size_t capacity() const { return capacity_; }

  private:
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable not_full_;
    std::deque<T> items_;
};

// The GUI thread's end of an owner's background work: the queue its workers post to,
// the stop flag of the job running now, and a timer that hands the owner at most
// `per_tick` events per tick, so a flood of results never freezes the window. The
// queue and the flag are shared with the workers and may outlive the owner; the timer
// is the owner's child and stops with it. `Queue` is any queue with
// drain(std::vector<Event>&, std::size_t).
template <typename Event, typename Queue = EventQueue<Event>> class JobChannel {
  public:
    using Handler = std::function<void(std::vector<Event>& batch)>;

    JobChannel(QObject* owner, std::chrono::milliseconds interval, std::size_t per_tick, Handler handler,
               std::shared_ptr<Queue> queue = std::make_shared<Queue>())
        : queue_(std::move(queue)), per_tick_(per_tick), interval_(interval), handler_(std::move(handler)),
          timer_(new QTimer(owner)) {
        timer_->setInterval(int(interval.count()));
        QObject::connect(timer_, &QTimer::timeout, timer_, [this] { poll(); });
        timer_->start();
    }
    ~JobChannel() { delete timer_.data(); }
    JobChannel(const JobChannel&) = delete;
    JobChannel& operator=(const JobChannel&) = delete;

    // A fresh flag for the job about to start; a late worker of an earlier job keeps
    // its own, already raised or not, and can never stop this one.
    const std::shared_ptr<StopFlag>& next_job() {
        stop_ = std::make_shared<StopFlag>();
        return stop_;
    }
    // Asks the job running now to stop.
    void stop() { stop_->set(); }
    bool stopping() const { return stop_->is_set(); }
    const std::shared_ptr<StopFlag>& stop_flag() const { return stop_; }
    const std::shared_ptr<Queue>& queue() const { return queue_; }

    // Hands the owner at most `per_tick` waiting events now, oldest first; the timer
    // calls this on every tick. Returns how many were handed.
    std::size_t poll() {
        std::vector<Event> batch;
        queue_->drain(batch, per_tick_);
        const std::size_t n = batch.size();
        handler_(batch);
        // A full batch leaves more waiting: the next comes as soon as the window has
        // handled its own events, not a whole interval later, so that a fast job is never
        // held to `per_tick` events per interval.
        if (timer_ && timer_->isActive()) {
            const int wanted = n >= per_tick_ ? 0 : int(interval_.count());
            if (timer_->interval() != wanted) timer_->setInterval(wanted);
        }
        return n;
    }
    // The ticking stops (the owner closes, or a test polls by hand) or goes on.
    void pause() { timer_->stop(); }
    void resume() { timer_->start(); }
    bool ticking() const { return timer_->isActive(); }
    std::chrono::milliseconds interval() const { return interval_; }

  private:
    std::shared_ptr<StopFlag> stop_ = std::make_shared<StopFlag>();
    std::shared_ptr<Queue> queue_;
    std::size_t per_tick_;
    std::chrono::milliseconds interval_;
    Handler handler_;
    QPointer<QTimer> timer_;
};

// Bytes of recordings a run's workers hold at once. Short takes are read side by side; a
// long one waits until it can be held alone or beside what fits, so that a folder of
// hour-long takes never holds two of them at a time on a desktop.
class ReadBudget {
  public:
    static constexpr qint64 LIMIT = qint64(512) << 20;

    void acquire(qint64 bytes) {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [&] { return held_ == 0 || held_ + bytes <= LIMIT; });
        held_ += bytes;
    }
    void release(qint64 bytes) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            held_ -= bytes;
        }
        room_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable room_;
    qint64 held_ = 0;
};

// Told how an ordered run goes: `report` with the number of results finished so far
// (again while one long item holds up the rest), `before_output` before each result is
// handed on.
class OrderedProgress {
  public:
    virtual ~OrderedProgress() = default;
    virtual void report(qsizetype finished) = 0;
    virtual void before_output() = 0;
};

// Runs `work(i)` for every i below n on `workers` threads, and calls `done(i, result)`
// on the calling thread strictly in order, as soon as each result and all before it are
// ready; a result is dropped once handed on. The order, and so the output, does not
// depend on the number of threads. `work` must not throw.
// How many items run_ordered's workers may run ahead of the one handed on next: enough
// that workers faster than the consumer rarely wait, few enough that the finished
// results held are a small fixed amount whatever the number of items.
inline qsizetype ordered_window(int workers) {
    return std::max<qsizetype>(1024, qsizetype(workers) * 64);
}

template <typename Result>
void run_ordered(qsizetype n, const std::function<Result(qsizetype)>& work,
                 const std::function<void(qsizetype, Result&&)>& done, int workers,
                 OrderedProgress* progress = nullptr) {
    // One worker and nobody watching the clock: the calling thread does the work itself,
    // which spares two thread switches per item.
    if (workers <= 1 && !progress) {
        for (qsizetype i = 0; i < n; ++i)
            done(i, work(i));
        return;
    }
    // Workers run at most `window` recordings ahead of the one handed on next, so the
    // results waiting for their turn stay bounded however many files the run has; one
    // slow recording holds the others back rather than piling finished results up.
    const qsizetype window = ordered_window(workers);
    std::vector<std::optional<Result>> results(static_cast<std::size_t>(std::min(n, window)));
    std::mutex mutex;
    std::condition_variable ready, room;
    // Workers that wait for room are woken once a quarter of the window is free again,
    // not for every result handed on: when the workers are faster than the results are
    // used, a wake-up per result would cost the handing thread a system call each.
    const qsizetype batch = std::max<qsizetype>(1, window / 4);
    int waiting = 0; // workers waiting for room; guarded by `mutex`
    std::atomic<qsizetype> next{0};
    qsizetype finished = 0; // results stored so far, in any order; guarded by `mutex`
    qsizetype handed = 0;   // results handed on so far; guarded by `mutex`
    std::vector<std::thread> threads;
    for (int w = 0; w < std::min<qsizetype>(workers, n); ++w)
        threads.emplace_back([&] {
            for (qsizetype i = next++; i < n; i = next++) {
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    if (i >= handed + window) {
                        ++waiting;
                        room.wait(lock, [&] { return i < handed + window; });
                        --waiting;
                    }
                }
                Result r = work(i);
                std::lock_guard<std::mutex> lock(mutex);
                results[std::size_t(i % window)] = std::move(r);
                ++finished;
                ready.notify_all();
            }
        });
    for (qsizetype i = 0; i < n; ++i) {
        Result r;
        bool wake = false;
        {
            std::unique_lock<std::mutex> lock(mutex);
            std::optional<Result>& slot = results[std::size_t(i % window)];
            if (progress) {
                // Wake at least once a second, so that the elapsed time moves on while
                // one long recording holds up the rest.
                for (;;) {
                    const qsizetype count = finished;
                    lock.unlock();
                    progress->report(count);
                    lock.lock();
                    if (slot.has_value()) break;
                    ready.wait_for(lock, std::chrono::seconds(1));
                }
            } else {
                ready.wait(lock, [&] { return slot.has_value(); });
            }
            r = std::move(*slot);
            slot.reset();
            ++handed;
            wake = waiting > 0 && handed % batch == 0;
        }
        if (wake) room.notify_all();
        if (progress) progress->before_output();
        done(i, std::move(r));
    }
    for (auto& t : threads)
        t.join();
    if (progress) progress->report(n);
}

// Runs `body` on a detached thread that never keeps the process alive. The flag is
// registered so that the program's exit can ask every live worker to stop. The body
// must capture shared channels and copies only: never a window or `this`.
void start_worker(std::shared_ptr<StopFlag> stop, std::function<void()> body);

// Workers whose body has not yet returned.
int live_workers();

// Raises the stop flag of every live worker.
void stop_all_workers();

// Waits up to `milliseconds` for every worker to end; true when none is left.
bool wait_for_workers(int milliseconds);

} // namespace pelmora
