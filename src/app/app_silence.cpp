// Room-tone replacement as the window sees it: starting the donor search, and putting
// what it found (or the reset) in place in the session and the panels.

#include "app/app.h"

#include "app/app_texts.h"
#include "app/tr.h"
#include "core/core_text.h"
#include "core/text_format.h"
#include "gui/editor/wave_panel.h"

#include <QFileInfo>
#include <QLabel>

namespace pelmora {

void App::replace_silence(QString path, Side side) {
    actions_.find_room_tone(path, side);
}

void App::reset_silence(QString path) {
    actions_.reset_room_tone(path);
}

} // namespace pelmora
