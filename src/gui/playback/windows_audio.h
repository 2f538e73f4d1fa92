#pragma once

#include "gui/playback/playback.h"
#include "gui/playback/winmm.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace pelmora {

// Plays through winmm's waveOut on the wave mapper: the whole rest of the recording goes
// to the device as one prepared block, and the position is the device's own count of
// what it has played, so the playhead follows what is heard. There is no callback and
// no thread of ours; the stream is only ever learned about by polling `position`.
//
// It reaches winmm only through `api`, so it builds and is tested on every platform; only
// Windows has a real `api` to give it.
class WindowsAudio final : public AudioBackend {
  public:
    // `api` null means winmm could not be loaded: every `start` then fails with a sentence.
    explicit WindowsAudio(std::unique_ptr<Winmm> api);
    ~WindowsAudio() override;
    WindowsAudio(const WindowsAudio&) = delete;
    WindowsAudio& operator=(const WindowsAudio&) = delete;

    void start(const SampleBuffer& samples, int rate, qint64 frame) override;
    std::pair<qint64, bool> position() override;
    void pause() override;
    void resume() override;
    void close() override;

    // Passes 0; turns any other winmm result into a Failure with Windows' own description.
    void check(std::uint32_t result);

    std::unique_ptr<Winmm> api;
    WaveOut handle = nullptr;
    // Heap-held so that its address stays put while winmm uses it.
    std::unique_ptr<WaveHeader> header;
    std::unique_ptr<char[]> buffer;
    int rate = 0;
    int align = 0;

  private:
    std::uint32_t header_flags() const;
};

} // namespace pelmora
