#pragma once

// What the waveform views need to draw a recording of any length quickly: the
// min/max pyramid, built once per load, and the viewport arithmetic that maps frames
// to pixels. Both are plain values so they can be checked without a widget.

#include "core/numeric.h"
#include "core/types.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace pelmora {

// One level of one side of the pyramid, read-only: element i of level k summarises
// frames i·2^k … (i+1)·2^k − 1 (the last element may cover fewer). Cheap to copy;
// valid while the EnvelopeLevels it came from lives.
class EnvelopeLevel {
  public:
    qint64 size() const { return size_; }
    int operator[](qint64 i) const {
        if (stored_) return stored_[i];
        // A fine level read from the recording: the extreme of the element's frames
        // over every channel (the samples of those frames are contiguous).
        const qint64 first = i << shift_;
        const std::int16_t* p = frames_ + first * channels_;
        const std::int16_t* end =
            frames_ + std::min(first + (qint64(1) << shift_), frames_count_) * channels_;
        int v = *p;
        if (largest_)
            while (++p < end)
                v = std::max<int>(v, *p);
        else
            while (++p < end)
                v = std::min<int>(v, *p);
        return v;
    }

  private:
    friend class EnvelopeLevels;
    const std::int16_t* stored_ = nullptr; // contiguous values, or null for a computed level
    const std::int16_t* frames_ = nullptr; // interleaved samples
    qint64 frames_count_ = 0;
    int channels_ = 1;
    int shift_ = 0; // the level k
    bool largest_ = false;
    qint64 size_ = 0;
};

// The levels of one side (all minima or all maxima), level 0 first.
//
// The finest levels are not stored but read from the recording on demand: they are
// the bulk of the pyramid (level 0 alone is as large as a stereo recording), and an
// element of them costs at most 2^(FIRST_STORED − 1) frames to recompute, which keeps
// painting cheap at every zoom. Storing from FIRST_STORED up costs 1/32 of the
// recording per side and keeps the build to one pass over the samples.
class EnvelopeLevels {
  public:
    static constexpr int FIRST_STORED = 6;

    int size() const { return levels_; }
    bool empty() const { return levels_ == 0; }
    EnvelopeLevel operator[](int level) const;
    EnvelopeLevel back() const { return (*this)[levels_ - 1]; }

  private:
    friend struct Envelope;
    // Shared with the owner of the recording so that computed levels never dangle.
    std::shared_ptr<const SampleBuffer> samples_;
    bool largest_ = false;
    int levels_ = 0;
    // Levels FIRST_STORED, FIRST_STORED + 1, …; shared by copies, never changed once built.
    std::shared_ptr<const std::vector<LargeArray<std::int16_t>>> stored_;
};

// Both sides of the pyramid of one recording.
struct Envelope {
    EnvelopeLevels minimum;
    EnvelopeLevels maximum;
    // Largest absolute sample value over all channels (−32768 counts as 32768),
    // found while building, so a load needs no second pass over the samples.
    int peak = 0;

    // Level 0 has one element per frame (the smallest and largest sample across the
    // channels); each further level pairs up the elements of the one below (an odd
    // last element pairs with itself) until a level of 1 or 2 elements is reached.
    // A recording of 1 or 2 frames has level 0 only; no recording, no levels.
    static Envelope build(std::shared_ptr<const SampleBuffer> samples);
    // The envelope of `samples`, built once for all who show that buffer at the same time.
    static std::shared_ptr<const Envelope> shared(const std::shared_ptr<const SampleBuffer>& samples);
};

// Which stretch of a recording is visible: `span` frames starting at frame `left`.
struct Viewport {
    double left = 0.0;
    double span = 1.0;

    // Never fewer than 32 frames across (fewer only for a shorter recording), never
    // more than the recording, never before its start or past its end. An empty
    // recording is treated as one frame long so the view keeps a usable width.
    Viewport clamped(qint64 frames) const;

    // Pixel x of a frame, for a plot starting at plot_left and plot_width wide. Unclamped.
    double x_for(double frame, double plot_left, double plot_width) const {
        return plot_left + (frame - left) / span * plot_width;
    }
    // The nearest whole frame under pixel x, halves to even. Unclamped.
    qint64 frame_for(double x, double plot_left, double plot_width) const;
};

// Smallest span a view may have (unless the recording is shorter).
inline constexpr qint64 MIN_VIEW_FRAMES = 32;

} // namespace pelmora
