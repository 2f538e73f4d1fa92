#pragma once

// Word-safe bounds. Detection's growth stops where the speech band falls well below the
// sentence, so a vowel's decay, a stop released after the voicing, a weak fricative or a
// nasal that lives below the band lie just outside the detected [IN, OUT). This widens
// the bounds outward, 10 ms at a time, for as long as the audio is still near the
// sentence's level in both the broadband and the voice band, and stops at true quiet or
// after 300 ms without such a window. It only ever moves IN earlier and OUT later.
//
// It needs no more than two short excerpts around the detected bounds besides the
// detection's per-frame levels, so a caller that reads its recording in blocks can hand
// over a bounded second read instead of the whole recording.

#include <QtGlobal>

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace pelmora {

// Interleaved 16-bit samples of consecutive frames of the recording, starting at frame
// `first`.
struct SampleExcerpt {
    qint64 first = 0;
    std::span<const std::int16_t> samples;
};

// The frames [first, end) the refinement reads around the detected start s0 and the
// detected end e0 of a recording of n frames: from 660 ms before s0 to 30 ms after it,
// and from 30 ms before e0 to 660 ms after it, both clipped to the recording.
std::pair<qint64, qint64> refine_in_excerpt(qint64 s0, qint64 n, int rate);
std::pair<qint64, qint64> refine_out_excerpt(qint64 e0, qint64 n, int rate);

// What the refinement is given: the detection's raw and speech-band RMS of every 20 ms
// analysis frame, its detected bounds [s0, e0) of a recording of n frames, and the two
// excerpts above (each may hold more than its range, never less).
struct RefineInput {
    const std::vector<double>& raw;
    const std::vector<double>& band;
    qint64 s0 = 0;
    qint64 e0 = 0;
    qint64 n = 0;
    int rate = 0;
    int channels = 0;
    SampleExcerpt in_excerpt;
    SampleExcerpt out_excerpt;
};

// The widened (IN, OUT), with IN <= s0 and OUT >= e0.
std::pair<qint64, qint64> refine_bounds(const RefineInput& input);

} // namespace pelmora
