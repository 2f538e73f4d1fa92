#include "core/worker.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace pelmora {

namespace {

// Leaked on purpose: no static destructor may run while a detached worker lives.
struct Registry {
    std::mutex mutex;
    std::vector<std::weak_ptr<StopFlag>> flags;
    std::atomic<int> live{0};
};

Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

} // namespace

void start_worker(std::shared_ptr<StopFlag> stop, std::function<void()> body) {
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        r.flags.erase(
            std::remove_if(r.flags.begin(), r.flags.end(), [](const auto& w) { return w.expired(); }),
            r.flags.end());
        r.flags.push_back(stop);
    }
    r.live.fetch_add(1);
    std::thread([stop = std::move(stop), body = std::move(body)]() mutable {
        try {
            body();
        } catch (...) {
            // The body posts its own final message; nothing may escape a thread.
        }
        body = nullptr; // release captured state before the count drops
        registry().live.fetch_sub(1);
    }).detach();
}

int live_workers() {
    return registry().live.load();
}

void stop_all_workers() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto& w : r.flags)
        if (auto flag = w.lock()) flag->set();
}

bool wait_for_workers(int milliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (live_workers() > 0) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace pelmora
