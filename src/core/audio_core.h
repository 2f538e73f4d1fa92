#pragma once

#include "core/types.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace pelmora {

// The word-safe refinement (core/refine.h) holds a word's quiet ending, so the margin is
// only the pause a user adds on top.
inline constexpr int DEFAULT_MARGIN_MS = 0;
inline constexpr int MIN_MARGIN_MS = -300;
inline constexpr int MAX_MARGIN_MS = 300;
inline constexpr double DEFAULT_SENSITIVITY = 3.0;

// Fails with the margin sentence unless margin_ms lies within the accepted range.
void check_margin(int margin_ms);

// What the sentence detector is told besides the samples. The two values are chosen
// together in Settings and always reach a detection together.
struct DetectionSettings {
    double sensitivity = DEFAULT_SENSITIVITY; // noise-floor multiple a sentence must exceed
    int margin_ms = DEFAULT_MARGIN_MS;        // added around the detected sentence
    // Widen the detected bounds over the words' quiet edges before the margin applies
    // ("Keep whole words"); off gives the bare detection.
    bool refine = true;

    bool operator==(const DetectionSettings&) const = default;
};

// What an analysis used, as the user reads it beside its result:
// "threshold 3.00 · margin +50 ms · whole words on".
QString detection_summary(const DetectionSettings& settings);

// Reads a 16-bit PCM WAV recording whole into a fresh buffer the caller owns.
SampleBuffer read_audio(const QString& path);

// Largest absolute sample over all channels of frames [start, end), in 32-bit
// arithmetic so that -32768 gives 32768. end < 0 means the buffer's end; an empty
// range gives 0. The range is clipped to the buffer.
int peak_of(const SampleBuffer& buffer, qint64 start = 0, qint64 end = -1);

// A manual sentence selection: (start frame, end frame), half-open, in frames of the
// recording as read (before any room-tone edit).
using Selection = std::pair<Frame, Frame>;

// Whether a selection is a non-empty range inside a recording of `frames` frames.
bool selection_fits(const Selection& selection, Frame frames);

// `a` with the user's selection as its sentence: its bounds, the sentence peak measured
// on `samples` (the recording the selection was made on; it must fit there), detected,
// and the manual note. A confirmed selection also drops the detection's review reasons.
Analysis with_selection(Analysis a, const SampleBuffer& samples, const Selection& selection,
                        bool confirmed = false);

// A selection outlives the analysis it was made on: it is put back onto a later one as
// long as it still fits the recording. Without a selection, or with one that no longer
// fits, `a` stands unchanged (a confirmation then has nothing to hold on to).
Analysis with_selection_if_fits(Analysis a, const SampleBuffer& samples,
                                const std::optional<Selection>& selection, bool confirmed = false);

// Finds the sentence of one recording. Reads the file afresh on every call, in blocks
// (memory does not grow with the recording's length), and keeps no state, so it may run
// on any number of threads at once. The record equals detect's on the whole recording.
Analysis analyze(const QString& path, const DetectionSettings& settings = {});

class RealFft;
class WavStream;

// What the framing pass leaves of a recording, per 20 ms analysis frame.
struct FrameLevels {
    std::vector<double> raw;         // raw RMS, loudest channel
    std::vector<double> band;        // speech-band RMS, loudest channel
    std::vector<std::uint16_t> peak; // largest magnitude over the frame's samples (up to 32768)
};

// The framing pass over a recording's samples, fed in order in blocks of whole analysis
// frames (only the last block may end inside one). Each frame's levels depend on its own
// samples alone, so any block size gives the same levels.
class FramePass {
  public:
    FramePass(int rate, int channels, qint64 frames);
    ~FramePass();
    FramePass(const FramePass&) = delete;
    FramePass& operator=(const FramePass&) = delete;

    int frame_length() const { return F_; }
    // The next `count` sample frames, interleaved by channel.
    void feed(const std::int16_t* interleaved, qint64 count);
    // The levels, once every frame has been fed.
    FrameLevels take();

  private:
    int rate_, channels_;
    qint64 frames_;
    int F_;
    const std::vector<double>& window_;
    std::unique_ptr<RealFft> fft_;
    double scale_ = 0.0;
    int lo_ = 0, hi_ = 0; // speech band, inclusive bins
    qint64 done_ = 0;     // sample frames fed so far
    FrameLevels levels_;
};

// The interleaved samples of frames [first, last) of the recording being detected.
using ExcerptReader = std::function<std::vector<std::int16_t>(qint64 first, qint64 last)>;

// Reads excerpts straight from a buffer in memory.
ExcerptReader buffer_excerpts(const SampleBuffer& buffer);

// Detection on the framing pass's levels of a recording of N frames: every field but the
// sentence peak, which the caller takes within [start, end) (left 0 when detected; equal
// to the file peak when nothing was detected). The word-safe refinement reads its two
// short excerpts through `read`; without one it is left out.
Analysis detect_levels(const FrameLevels& levels, qint64 N, int rate, int channels, const QString& name,
                       const DetectionSettings& settings, const ExcerptReader& read);

// A streamed detection with what it was computed from.
struct Detection {
    Analysis analysis;
    FrameLevels levels;
};

// Detection over a recording opened for streaming: one pass in blocks, then a bounded
// read of the partial analysis frames at the sentence's edges for its peak.
Detection detect_stream(WavStream& stream, const QString& name, const DetectionSettings& settings);

// peak_of frames [start, end) of the streamed recording, from the framing pass's frame
// peaks plus a read of the partial frames at both edges.
int sentence_peak(WavStream& stream, const FrameLevels& levels, int frame_length, qint64 start, qint64 end);

// The detection itself, on samples already in memory; `name` goes into the record.
// Fails with the margin sentence when the margin is out of range.
Analysis detect(const SampleBuffer& buffer, const QString& name, const DetectionSettings& settings = {});

// A recording as the user left it: detected afresh, then with the manual selection (and
// its confirmation) put back when it still fits the audio.
Analysis detect_with_selection(const SampleBuffer& buffer, const QString& name,
                               const DetectionSettings& settings, const std::optional<Selection>& selection,
                               bool confirmed);

// Analysis frame length in sample frames: 20 ms rounded half to even, at least 1.
int analysis_frame_length(int rate);

} // namespace pelmora
