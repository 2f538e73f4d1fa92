#pragma once

#include "types.h"

class QFileDevice;

#include <QByteArray>
#include <QString>

#include <functional>

namespace pelmora {

// Reads a RIFF/WAVE file holding 16-bit PCM (plain or extensible) into memory.
// Fails with a sentence for every file it cannot take; never reads past the data the
// file holds and never allocates more than the file can fill.
SampleBuffer read_wav(const QString& path);

} // namespace pelmora

namespace pelmora {

// The canonical 44-byte header of a 16-bit PCM WAV file holding `frames` frames.
QByteArray canonical_wav_header(int rate, int channels, qint64 frames);

// Called with the open temporary file; writes the whole content or throws.
using ContentWriter = std::function<void(QFileDevice& file)>;

// Writes a file through a new, uniquely named ".pelmora-….tmp" file in the destination's
// folder, flushed to disk and renamed onto the destination in one step. Whatever
// happens, no temporary file is left behind and an existing destination stays as it
// was unless the rename took place. `before_rename` lets tests inject a fault at the
// last moment. Fails with the system's error text.
void write_atomically(const QString& destination, const ContentWriter& write,
                      const std::function<void()>& before_rename = {});

} // namespace pelmora
