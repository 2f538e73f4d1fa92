/*
 * Supplies the Qt Multimedia output that Playback falls back to when constructed without a
 * backend.
 */
#include "gui/playback/playback.h"
#include "gui/playback/qt_audio.h"

namespace pelmora {

std::unique_ptr<AudioBackend> make_default_backend() {
    return std::make_unique<QtAudio>();
}

} // namespace pelmora
