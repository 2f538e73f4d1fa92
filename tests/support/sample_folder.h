#pragma once

// The made-up sentence recordings of the sample generator (tools/pelmora-samples), for
// tests that review a realistic folder: ordinary sentences in room tone, quiet and loud
// ones, one that clips, one without speech, one with a knock before the sentence,
// stereo and other rates.

#include <QString>

namespace pelmora::test {

// Writes 1.wav … COUNT.wav into `folder` (which must exist); the same files every time.
void write_sample_folder(const QString& folder, int count);

} // namespace pelmora::test
