#pragma once

#include "types.h"

#include <QString>

namespace pelmora {

// Reads a RIFF/WAVE file holding 16-bit PCM (plain or extensible) into memory.
// Fails with a sentence for every file it cannot take; never reads past the data the
// file holds and never allocates more than the file can fill.
SampleBuffer read_wav(const QString& path);

} // namespace pelmora
