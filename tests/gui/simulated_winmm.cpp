/*
 * Answers the player's winmm calls from a shared in-memory Device, which the test reads, sets and
 * moves forward by hand. Each call passes through enter first, which logs it and may answer with
 * an injected code before anything else is checked or changed. A normal run is open,
 * prepare_header, write, some advance, unprepare_header, close, and the calls between open and
 * close need the handle that open gave out. Device::queued and the header's in_queue flag change
 * together: write sets them, and advance at the end of the block or reset clears them.
 */
#include "simulated_winmm.h"

#include <algorithm>

namespace pelmora {

// Counts from the copied bytes, so later changes to the caller's header don't matter: 4000 bytes
// at align 4 are 1000 frames. Before the first open align is 0, which gives 0 instead of a
// division by zero.
qint64 SimulatedWinmm::Device::block_frames() const {
    return format.align > 0 ? qint64(written.size()) / format.align : 0;
}

void SimulatedWinmm::Device::advance(qint64 frames) {
    if (!open || !queued || paused) return;
    // The count stops at the block's end: at 900 of 1000 frames, 300 more give 1000. It stays
    // there once the block is done, so get_position goes on reporting the end until a reset or the
    // next write.
    played = std::min(played + frames, block_frames());
    if (played == block_frames()) {
        // Dropping in_queue is what lets unprepare_header accept the block, and clearing queued is
        // what lets close succeed.
        queued->flags = (queued->flags | winmm::header_done) & ~in_queue;
        queued = nullptr;
    }
}

std::uint32_t SimulatedWinmm::enter(const QString& name) {
    device->calls.append(name);
    const auto it = device->failing.find(name);
    // An entry whose code is 0 acts like no entry, since callers go on when they get 0.
    return it == device->failing.end() ? 0 : it->second;
}

std::uint32_t SimulatedWinmm::open(WaveOut* handle, std::uint32_t device_id, const WaveFormat* format,
                                   std::uintptr_t callback, std::uintptr_t instance, std::uint32_t flags) {
    if (const auto code = enter("Open")) return code;
    // Comes before the argument check, so a second open is refused as allocated even with a null
    // handle.
    if (device->open) return mmresult::allocated;
    if (!handle || !format) return mmresult::invalid_parameter;
    Device& d = *device;
    d.open = true;
    d.device_id = device_id;
    d.format = *format;
    d.callback = callback;
    d.instance = instance;
    d.open_flags = flags;
    d.played = 0;
    d.paused = false;
    d.written.clear();
    *handle = &token_;
    return 0;
}

std::uint32_t SimulatedWinmm::prepare_header(WaveOut handle, WaveHeader* header, std::uint32_t size) {
    if (const auto code = enter("PrepareHeader")) return code;
    if (!valid(handle)) return mmresult::invalid_handle;
    if (!header || size != sizeof(WaveHeader) || !header->data) return mmresult::invalid_parameter;
    header->flags |= winmm::header_prepared;
    // One header is remembered at a time: after a second one is prepared, write and
    // unprepare_header refuse the first.
    device->prepared = header;
    return 0;
}

std::uint32_t SimulatedWinmm::unprepare_header(WaveOut handle, WaveHeader* header, std::uint32_t size) {
    if (const auto code = enter("UnprepareHeader")) return code;
    if (!valid(handle)) return mmresult::invalid_handle;
    if (!header || size != sizeof(WaveHeader) || header != device->prepared)
        return mmresult::invalid_parameter;
    if (header->flags & in_queue) return mmresult::still_playing;
    header->flags &= ~winmm::header_prepared;
    device->prepared = nullptr;
    return 0;
}

std::uint32_t SimulatedWinmm::write(WaveOut handle, WaveHeader* header, std::uint32_t size) {
    if (const auto code = enter("Write")) return code;
    if (!valid(handle)) return mmresult::invalid_handle;
    if (!header || size != sizeof(WaveHeader)) return mmresult::invalid_parameter;
    if (!(header->flags & winmm::header_prepared) || header != device->prepared) return mmresult::unprepared;
    Device& d = *device;
    // Done is cleared so that a block written again doesn't look finished from its earlier run.
    header->flags = (header->flags & ~winmm::header_done) | in_queue;
    d.queued = header;
    d.written = QByteArray(static_cast<const char*>(header->data), qsizetype(header->length));
    d.played = 0;
    // While paused, even an empty block stays queued until a restart and a further advance.
    d.advance(0); // an empty block is done at once
    return 0;
}

std::uint32_t SimulatedWinmm::get_position(WaveOut handle, MediaTime* time, std::uint32_t size) {
    if (const auto code = enter("GetPosition")) return code;
    if (!valid(handle)) return mmresult::invalid_handle;
    if (!time || size != sizeof(MediaTime)) return mmresult::invalid_parameter;
    const Device& d = *device;
    device->asked_for = time->kind;
    std::uint32_t value = 0;
    // The same clock in three units: 8000 frames at 16000 Hz and align 2 read as 8000 samples,
    // 16000 bytes or 500 ms. Another format reads 0.
    switch (d.answers_in) {
    case winmm::time_samples:
        value = std::uint32_t(d.played);
        break;
    case winmm::time_bytes:
        value = std::uint32_t(d.played * d.format.align);
        break;
    case winmm::time_ms:
        value = d.format.rate ? std::uint32_t(d.played * 1000 / d.format.rate) : 0;
        break;
    default:
        break;
    }
    // Overwrites the format the caller asked for, so a caller has to look at kind before it uses
    // the value.
    time->kind = d.answers_in;
    time->time.value = d.reading.value_or(value);
    return 0;
}

std::uint32_t SimulatedWinmm::get_error_text(std::uint32_t result, char16_t* text, std::uint32_t capacity) {
    if (const auto code = enter("GetErrorTextW")) return code;
    const auto it = device->texts.find(result);
    if (it == device->texts.end()) return mmresult::bad_error_number;
    if (!text || capacity == 0) return mmresult::invalid_parameter;
    // Leaves room for the terminator: a capacity of 4 takes at most 3 characters of a longer text.
    const qsizetype n = std::min<qsizetype>(it->second.size(), qsizetype(capacity) - 1);
    std::copy_n(it->second.utf16(), n, text);
    text[n] = u'\0';
    return 0;
}

std::uint32_t SimulatedWinmm::reset(WaveOut handle) {
    if (const auto code = enter("Reset")) return code;
    if (!valid(handle)) return mmresult::invalid_handle;
    Device& d = *device;
    if (d.queued) d.queued->flags = (d.queued->flags | winmm::header_done) & ~in_queue;
    d.queued = nullptr;
    d.played = 0;
    d.paused = false;
    return 0;
}

std::uint32_t SimulatedWinmm::close(WaveOut handle) {
    if (const auto code = enter("Close")) return code;
    if (!valid(handle)) return mmresult::invalid_handle;
    if (device->queued) return mmresult::still_playing;
    device->open = false;
    return 0;
}

std::uint32_t SimulatedWinmm::pause(WaveOut handle) {
    if (const auto code = enter("Pause")) return code;
    if (!valid(handle)) return mmresult::invalid_handle;
    // Accepted with nothing queued too; write doesn't lift the pause, so a block queued now stands
    // still until restart.
    device->paused = true;
    return 0;
}

std::uint32_t SimulatedWinmm::restart(WaveOut handle) {
    if (const auto code = enter("Restart")) return code;
    if (!valid(handle)) return mmresult::invalid_handle;
    device->paused = false;
    return 0;
}

} // namespace pelmora
