#pragma once

// How loud a recording is outside its sentence, with isolated mouth clicks and taps
// left out of the numbers. Nothing here changes audio: rejected frames are only
// skipped when measuring.

#include "core/types.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace pelmora {

// An excursion must stay strictly under this many milliseconds to count as a click.
inline constexpr int CLICK_MAX_MS = 80;

// What the click rejection leaves of one outside part.
struct SilencePeak {
    int peak = 0;           // largest retained envelope value
    int ignored_clicks = 0; // excursions ignored as clicks
    // Per frame the loudest channel's magnitude, -1 where a frame belongs to an
    // ignored click.
    std::vector<std::int32_t> envelope;
};

// The metering of both outside parts together; the optional fields are absent when
// the sentence covers the whole buffer.
struct OutsideMetrics {
    std::optional<int> peak;             // clicks left out
    std::optional<double> average;       // duration-weighted mean of 10 ms slice peaks
    std::optional<double> mean_absolute; // over every outside sample of every channel
    std::optional<int> raw_peak;         // before any rejection
    int ignored_clicks = 0;
};

// Click rejection over one outside part: `values` are the absolute sample values of
// `frames` frames by `channels` channels, interleaved (at least one frame).
SilencePeak silence_peak(const std::vector<std::int32_t>& values, int channels, int rate);

// The same on a part's envelope (per-frame loudest channel) already built.
SilencePeak silence_peak_of_envelope(std::vector<std::int32_t> envelope, int rate);

// Meters frames [0, start) and [end, N) of `samples` separately and combines them.
// Without a rate nothing is rejected and `average` equals `mean_absolute`. Fails with
// "Invalid sentence boundaries." unless 0 <= start < end <= N.
OutsideMetrics outside_metrics(const SampleBuffer& samples, qint64 start, qint64 end,
                               std::optional<int> rate = std::nullopt);

// The same metering fed one outside part at a time, so that a caller reading a recording
// in parts never holds more than one of them: first [0, start), then [end, N).
class OutsideMeter {
  public:
    OutsideMeter(int channels, std::optional<int> rate);
    // A part of `frames` interleaved frames; an empty part is skipped.
    void add_part(const std::int16_t* interleaved, qint64 frames);
    OutsideMetrics result() const;

  private:
    int channels_;
    bool judge_;
    int rate_;
    OutsideMetrics m_;
    qint64 magnitude_sum_ = 0, magnitude_count_ = 0;
    qint64 excursion_total_ = 0, frame_total_ = 0;
};

} // namespace pelmora
