#pragma once

#include "gui/playback/winmm.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

namespace pelmora {

// winmm result codes the simulated device answers with on its own.
namespace mmresult {
constexpr std::uint32_t allocated = 4; // the one device is already open
constexpr std::uint32_t invalid_handle = 5;
constexpr std::uint32_t bad_error_number = 9; // no text for that code
constexpr std::uint32_t invalid_parameter = 11;
constexpr std::uint32_t still_playing = 33;
constexpr std::uint32_t unprepared = 34;
} // namespace mmresult

// One waveOut device that plays nothing. Its clock moves only when the test drives it,
// and it keeps winmm's rules: a block must be prepared before it is written, cannot be
// unprepared while queued, and the device cannot be closed while a block is queued;
// `reset` hands a queued block back as done and puts the count back to 0; the count
// stands still while paused and stops at the end of the block, where the done flag is
// set. Only one device can be open at a time.
class SimulatedWinmm final : public Winmm {
  public:
    static constexpr std::uint32_t in_queue = 0x10; // header flag while the device holds the block

    // Everything the test drives and inspects; shared, since the output owns the library.
    struct Device {
        // Calls in order, by the winmm name without its "waveOut" prefix.
        QStringList calls;
        // A function named here answers with this code, and does nothing else, until the
        // entry is removed.
        std::map<QString, std::uint32_t> failing;
        // Windows' description of a code; a code not listed has no text at all.
        std::map<std::uint32_t, QString> texts;
        // The time format the device answers in, whatever it is asked for.
        std::uint32_t answers_in = winmm::time_samples;
        // A reading that replaces the clock's, in the format above.
        std::optional<std::uint32_t> reading;

        bool open = false;
        std::uint32_t device_id = 0;
        std::uintptr_t callback = 1;
        std::uintptr_t instance = 1;
        std::uint32_t open_flags = 1;
        WaveFormat format{};
        std::uint32_t asked_for = 0; // the time format of the last position call
        WaveHeader* prepared = nullptr;
        WaveHeader* queued = nullptr;
        QByteArray written; // the block's bytes as they were when it was queued
        qint64 played = 0;  // frames of the queued block played so far
        bool paused = false;

        // Plays `frames` more frames of the queued block, unless paused.
        void advance(qint64 frames);
        qint64 block_frames() const;
    };

    std::shared_ptr<Device> device = std::make_shared<Device>();

    std::uint32_t open(WaveOut* handle, std::uint32_t device_id, const WaveFormat* format,
                       std::uintptr_t callback, std::uintptr_t instance, std::uint32_t flags) override;
    std::uint32_t prepare_header(WaveOut handle, WaveHeader* header, std::uint32_t size) override;
    std::uint32_t unprepare_header(WaveOut handle, WaveHeader* header, std::uint32_t size) override;
    std::uint32_t write(WaveOut handle, WaveHeader* header, std::uint32_t size) override;
    std::uint32_t get_position(WaveOut handle, MediaTime* time, std::uint32_t size) override;
    std::uint32_t get_error_text(std::uint32_t result, char16_t* text, std::uint32_t capacity) override;
    std::uint32_t reset(WaveOut handle) override;
    std::uint32_t close(WaveOut handle) override;
    std::uint32_t pause(WaveOut handle) override;
    std::uint32_t restart(WaveOut handle) override;

  private:
    // Logs the call; the injected code for it, or 0 to go on.
    std::uint32_t enter(const QString& name);
    bool valid(WaveOut handle) const { return device->open && handle == &token_; }
    int token_ = 0;
};

} // namespace pelmora
