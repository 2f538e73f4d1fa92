#pragma once

// The way in for a user's edit on a recording, as the panels and keys see it: whoever
// owns the recordings checks, makes and announces the edit, so that an editor, the
// compact panel and a key all reach the same rules. GUI thread only.

#include "core/silence.h"

#include <QString>

namespace pelmora {

class EditDoor {
  public:
    virtual ~EditDoor() = default;
    // Paths come by value: handling a request may load another recording into the
    // panel that asked.
    virtual void confirm(QString path) = 0;
    // Starts the search for room tone on one side of the recording.
    virtual void find_room_tone(QString path, Side side) = 0;
    virtual void reset_room_tone(QString path) = 0;
    virtual void undo(QString path) = 0;
    // Moves `direction` (-1 up, +1 down) from the recording to its neighbour.
    virtual void neighbour(QString path, int direction) = 0;
};

} // namespace pelmora
