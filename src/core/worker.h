#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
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
template <typename T>
class EventQueue {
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
