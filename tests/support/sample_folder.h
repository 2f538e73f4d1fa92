#pragma once

// The made-up sentence recordings of the sample generator (tools/pelmora-samples), for
// tests that review a realistic folder: ordinary sentences in room tone, quiet and loud
// ones, one that clips, one without speech, one with a knock before the sentence,
// stereo and other rates.

#include <QString>
#include <QStringList>

namespace pelmora::test {

// Writes 1.wav … COUNT.wav into `folder` (which must exist); the same files every time.
void write_sample_folder(const QString& folder, int count);

// Writes 1.wav … COUNT.wav into `folder` (which must exist), all 8 kHz mono 16-bit and
// each a sentence-like burst in room tone, their lengths spread evenly over 0.5–5 s: a
// large folder of short takes, as a phrase-by-phrase session gives, for timing a whole
// run. The same files every time.
void write_short_folder(const QString& folder, int count);

// Six 1.5 s recordings at 16 kHz written into `folder`: 2.wav and 5.wav flagged because
// their sentences touch the start (which confirmation clears), the one numbered `quiet`
// (none when 0) too quiet (flagged for its level, which confirmation does not clear), the
// others clean. Returns canonical paths in file order.
QStringList write_flagged_folder(const QString& folder, int quiet = 0);

} // namespace pelmora::test
