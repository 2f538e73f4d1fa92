#include "gui/playback/windows_audio.h"

#include "gui/tr.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>

namespace pelmora {

namespace {

constexpr std::uint32_t HEADER_SIZE = sizeof(WaveHeader);
constexpr std::uint32_t TIME_SIZE = sizeof(MediaTime);
constexpr std::uint32_t ERROR_TEXT_CAPACITY = 256;

// value × rate ÷ 1000 to the nearest whole number, halves to the even neighbour. In
// integers: a 32-bit count times any rate fits 64 bits, and no rounding happens on the way.
qint64 frames_from_ms(std::uint32_t ms, int rate) {
    const std::uint64_t scaled = std::uint64_t(ms) * std::uint64_t(std::max(rate, 0));
    std::uint64_t whole = scaled / 1000;
    const std::uint64_t rest = scaled % 1000;
    if (rest > 500 || (rest == 500 && whole % 2 == 1)) ++whole;
    return qint64(whole);
}

} // namespace

WindowsAudio::WindowsAudio(std::unique_ptr<Winmm> library) : api(std::move(library)) {}

WindowsAudio::~WindowsAudio() {
    try {
        close();
    } catch (...) {
        // The device may still hold the block: leave it, its header and the library in
        // memory rather than let winmm write into freed memory or call an unloaded library.
        (void)header.release();
        (void)buffer.release();
        (void)api.release();
    }
}

void WindowsAudio::check(std::uint32_t result) {
    if (result == 0) return;
    char16_t text[ERROR_TEXT_CAPACITY] = {};
    QString message;
    // A failed look-up leaves the text undefined, so only a successful one is used.
    if (api && api->get_error_text(result, text, ERROR_TEXT_CAPACITY) == 0) {
        text[ERROR_TEXT_CAPACITY - 1] = u'\0';
        message = QString::fromUtf16(text);
    }
    if (message.isEmpty()) message = Tr::tr("Windows audio error %1").arg(result);
    throw Failure(message);
}

std::uint32_t WindowsAudio::header_flags() const {
    // winmm's own thread sets the done flag while we poll from the GUI thread.
    return header ? std::atomic_ref<std::uint32_t>(header->flags).load(std::memory_order_acquire) : 0;
}

void WindowsAudio::start(const SampleBuffer& samples, int stream_rate, qint64 frame) {
    close();
    if (!api) throw Failure(Tr::tr("The Windows audio library (winmm.dll) could not be loaded."));
    rate = stream_rate;
    align = samples.channels * 2;

    WaveFormat format{};
    format.tag = winmm::format_pcm;
    format.channels = std::uint16_t(samples.channels);
    format.rate = std::uint32_t(stream_rate);
    format.align = std::uint16_t(align);
    format.bytes_per_second = format.rate * format.align;
    format.bits = 16;
    format.extra = 0;
    // Into a local first: a failed open must leave nothing for `close` to release.
    WaveOut opened = nullptr;
    check(api->open(&opened, winmm::wave_mapper, &format, 0, 0, winmm::callback_null));
    handle = opened;

    try {
        frame = std::clamp<qint64>(frame, 0, samples.frames());
        const qint64 count = (samples.frames() - frame) * samples.channels;
        const qint64 bytes = count * 2;
        // The header counts bytes in 32 bits; a longer block would play only a fragment
        // and then report itself finished.
        if (bytes > qint64(std::numeric_limits<std::uint32_t>::max()))
            throw Failure(Tr::tr("This recording is too long to play through Windows audio."));
        buffer = std::make_unique_for_overwrite<char[]>(std::size_t(std::max<qint64>(bytes, 1)));
        const std::int16_t* first = samples.samples.data() + frame * samples.channels;
        if constexpr (std::endian::native == std::endian::little) {
            if (bytes > 0) std::memcpy(buffer.get(), first, std::size_t(bytes));
        } else {
            for (qint64 i = 0; i < count; ++i) {
                const auto v = std::uint16_t(first[i]);
                buffer[std::size_t(2 * i)] = char(v & 0xFF);
                buffer[std::size_t(2 * i + 1)] = char(v >> 8);
            }
        }

        header = std::make_unique<WaveHeader>(); // every field zero or null
        header->data = buffer.get();
        header->length = std::uint32_t(bytes);
        check(api->prepare_header(handle, header.get(), HEADER_SIZE));
        check(api->write(handle, header.get(), HEADER_SIZE));
    } catch (...) {
        try {
            close();
        } catch (...) {
            // The failure the user needs is the first one. What would not close stays
            // held, and the transport's stop tries the close again.
        }
        throw;
    }
}

std::pair<qint64, bool> WindowsAudio::position() {
    if (!handle) return {0, false};
    MediaTime time{};
    time.kind = winmm::time_samples;
    check(api->get_position(handle, &time, TIME_SIZE));
    qint64 frames = 0;
    switch (time.kind) {
    case winmm::time_samples:
        frames = time.time.value;
        break;
    case winmm::time_bytes:
        frames = align > 0 ? qint64(time.time.value / std::uint32_t(align)) : 0;
        break;
    case winmm::time_ms:
        frames = frames_from_ms(time.time.value, rate);
        break;
    default:
        throw Failure(Tr::tr("The audio device cannot report its playback position."));
    }
    return {frames, (header_flags() & winmm::header_done) != 0};
}

void WindowsAudio::pause() {
    if (handle) check(api->pause(handle));
}

void WindowsAudio::resume() {
    if (handle) check(api->restart(handle));
}

void WindowsAudio::close() {
    if (handle) {
        // Stops at once and hands the block back. Its result is not examined: unpreparing
        // and closing below report whatever still stands in the way.
        api->reset(handle);
        // Until these succeed the device may still own the block: keep everything, so
        // that a later close tries again instead of freeing memory winmm still uses.
        if (header_flags() & winmm::header_prepared)
            check(api->unprepare_header(handle, header.get(), HEADER_SIZE));
        check(api->close(handle));
        handle = nullptr;
    }
    header.reset();
    buffer.reset();
}

} // namespace pelmora
