#pragma once

// What is worked out from a recording's buffer once for everyone who shows that buffer
// at the same time: the main window's panel and an editor window show one buffer, and
// an hour's envelope or spectrogram is tens of megabytes each.

#include "core/types.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace pelmora {

// The T made by `make` for `samples` (and `key`, where T depends on more than the
// buffer). A caller that asks while another makes it waits for that one; one that asks
// while a holder keeps it gets that one. The registry keeps only weak references, so an
// entry holds neither the buffer nor what was made of it.
template <class T, class Make>
std::shared_ptr<const T> shared_per_buffer(const std::shared_ptr<const SampleBuffer>& samples, int key,
                                           Make&& make) {
    struct Entry {
        std::weak_ptr<const SampleBuffer> samples;
        int key = 0;
        std::weak_ptr<const T> made;
        std::shared_ptr<std::mutex> making; // held while one caller makes it
    };
    static std::mutex mutex;
    static auto* entries = new std::vector<Entry>; // never destroyed: workers may outlive main
    const auto same = [&samples, key](const Entry& e) {
        return e.key == key && !e.samples.owner_before(samples) && !samples.owner_before(e.samples);
    };
    std::shared_ptr<std::mutex> making;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        std::erase_if(*entries, [](const Entry& e) { return e.samples.expired(); });
        const auto found = std::find_if(entries->begin(), entries->end(), same);
        if (found != entries->end()) {
            if (auto made = found->made.lock()) return made;
            making = found->making;
        } else {
            making = std::make_shared<std::mutex>();
            entries->push_back(Entry{samples, key, {}, making});
        }
    }
    const std::lock_guard<std::mutex> one_maker(*making);
    {
        const std::lock_guard<std::mutex> lock(mutex);
        const auto found = std::find_if(entries->begin(), entries->end(), same);
        if (found != entries->end())
            if (auto made = found->made.lock()) return made;
    }
    auto made = std::make_shared<const T>(make());
    const std::lock_guard<std::mutex> lock(mutex);
    const auto found = std::find_if(entries->begin(), entries->end(), same);
    if (found != entries->end()) found->made = made;
    return made;
}

} // namespace pelmora
