#pragma once

// What an exported copy holds besides the level change: the whole recording or only its
// sentence, at the recording's rate or another, in its own channels or mixed to mono.
// At the defaults a copy is exactly what the export always wrote.

#include "core/types.h"

#include <QString>

#include <array>
#include <optional>

namespace pelmora {

// The rates a copy can be written at, besides the recording's own.
inline constexpr std::array<int, 5> EXPORT_RATES{16000, 22050, 24000, 44100, 48000};
// A cut edge of a trimmed copy fades in or out over this long, so it never starts or
// ends with a click.
inline constexpr double CUT_FADE_SECONDS = 0.005;

struct ExportFormat {
    bool trimmed = false; // only the frames [IN, OUT) of the recording as reviewed
    int rate = 0;         // frames per second of the copy; 0 keeps the recording's
    bool mono = false;    // the mean of the channels

    bool is_default() const { return !trimmed && rate == 0 && !mono; }
    bool operator==(const ExportFormat&) const = default;
};

// True for 0 (the recording's own rate) and the rates of EXPORT_RATES.
bool is_export_rate(int rate);

// EXPORT_RATES as a command line takes them: "16000, 22050, 24000, 44100 or 48000".
QString export_rates_text();

// The short label shown beside the export button: "trimmed · 22,050 Hz · mono", the
// parts at their defaults left out, so an empty text at the defaults.
QString export_format_label(const ExportFormat& format);

// One recording's copy in the shape `format` asks for.
struct ShapedCopy {
    SampleBuffer samples;
    // The sentence in the copy's own frames.
    qint64 start = 0;
    qint64 end = 0;
    // The factor a resampled copy was lowered by so that no sample passes full scale
    // (1 when it fitted as it was).
    double fit = 1.0;
};

// Shapes the copy of `samples`, whose sentence is [start, end), after room-tone edits and
// the level change: trims to the sentence with a raised-cosine fade at each cut edge (a
// side where the sentence reaches the recording's own first or last frame is not cut),
// mixes to mono, changes the rate with libsoxr at very high quality and reduces back to
// 16 bits with TPDF dither seeded by `seed`. Without a rate change nothing needs dither:
// a mean or a faded sample is rounded half to even. Returns nothing when `format` leaves
// this recording as it is.
std::optional<ShapedCopy> shape_copy(const SampleBuffer& samples, qint64 start, qint64 end,
                                     const ExportFormat& format, quint64 seed);

// The dither seed of a copy made from `samples`: the same samples always give the same
// noise, so exporting the same review twice writes the same bytes.
quint64 dither_seed(const SampleBuffer& samples);

} // namespace pelmora
