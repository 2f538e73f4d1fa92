#include "gui/playback/playback.h"
#include "gui/playback/windows_audio.h"

namespace pelmora {

// Windows plays through waveOut, whose position is the device's own count of what it
// played; Qt Multimedia is not even created there.
std::unique_ptr<AudioBackend> make_default_backend() {
    return std::make_unique<WindowsAudio>(load_winmm());
}

} // namespace pelmora
