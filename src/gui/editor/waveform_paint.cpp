// The paint handler of Waveform: a dark rounded panel, the recording in the plot
// rectangle, the time ruler below it, the scale on the right, the handles and the
// playhead. Reads the widget's fields and changes none of them; nothing here costs
// more than the plot's width, whatever the length of the recording.

#include "gui/editor/waveform.h"

#include "core/shared_per_buffer.h"
#include "gui/tr.h"

#include "core/text_format.h"
#include "gui/editor/spectrum_image.h"

#include <QColor>
#include <QFontMetricsF>
#include <QLineF>
#include <QPainter>
#include <QPen>
#include <QPointF>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>

#if defined(__SSE2__) || defined(_M_X64)
#define PELMORA_SSE2 1
#include <emmintrin.h>
#endif

namespace pelmora {

namespace {

const QColor WAVEFORM_BACKGROUND(0x15, 0x1e, 0x32);
const QColor SPECTRAL_BACKGROUND(0x09, 0x08, 0x0e);
const QColor EMPTY_TEXT(0x84, 0x90, 0xaa);
const QColor SELECTION_FILL(0x24, 0x36, 0x57);
const QColor GRID(0x2b, 0x36, 0x50);
const QColor TRACE(0x70, 0xd9, 0xde);
const QColor SECOND_TRACE(0xa6, 0x9b, 0xfd);
const QColor OUTSIDE_SHADE(0, 0, 0, 75);
const QColor RULER_TEXT(0x97, 0xa7, 0xc2);
const QColor AXIS(0x56, 0x62, 0x7b);
const QColor SCALE_TEXT(0xbd, 0xc9, 0xdf);
const QColor HANDLE(0xb7, 0xa7, 0xff);
const QColor HANDLE_TEXT(0x25, 0x20, 0x3e);
const QColor GRIP(0xd8, 0xce, 0xff);
const QColor PLAYHEAD(0xff, 0xe0, 0x8a);

constexpr double TRACE_WIDTH = 1.1;

// Largest of 1, 2, 5, 10 times the power of ten below `raw` that is not less than it.
double nice_step(double raw) {
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0})
        if (m * power >= raw) return m * power;
    return 10.0 * power;
}

// Far-off x values (a handle a million pixels away at close zoom) are pulled in to
// just outside the plot before drawing: the clip would cut them anyway, and the
// rasteriser's fixed-point coordinates overflow long before a double does.
double pull_in(double x, const QRectF& plot) {
    return std::clamp(x, plot.left() - 8.0, plot.right() + 8.0);
}

// The device pixels under an area of a painter that only scales and moves: layers are
// made at that size and drawn unscaled, so they stay sharp on any screen density.
struct DevicePixels {
    double scale = 1.0;
    double dx = 0.0;
    double dy = 0.0;
    QPoint origin; // the first device pixel of the area
    QSize size;

    // A logical position in the layer's pixels.
    double x(double logical) const { return logical * scale + dx - origin.x(); }
    double y(double logical) const { return logical * scale + dy - origin.y(); }
};

// None for a rotated or unevenly scaled painter (never the case on screen).
std::optional<DevicePixels> device_pixels(const QPainter& p, const QRectF& area) {
    const QTransform device = p.deviceTransform();
    const double s = device.m11();
    if (device.type() > QTransform::TxScale || s != device.m22() || s <= 0.0) return std::nullopt;
    DevicePixels at{s, device.dx(), device.dy(), {}, {}};
    at.origin = QPoint(int(std::floor(area.left() * s + at.dx)), int(std::floor(area.top() * s + at.dy)));
    at.size = QSize(int(std::ceil(area.right() * s + at.dx)) - at.origin.x(),
                    int(std::ceil(area.bottom() * s + at.dy)) - at.origin.y());
    return at;
}

// A world transform that undoes whatever the device adds (the backing store's offset
// and scale) puts the layer's first pixel on `at.origin`.
void draw_at_device_pixels(QPainter& p, const DevicePixels& at, const QImage& layer) {
    p.save();
    p.resetTransform();
    p.setWorldTransform(p.deviceTransform().inverted());
    p.drawImage(at.origin, layer);
    p.restore();
}

} // namespace

void paint_bars(QImage& layer, const std::vector<VerticalBar>& bars, double width, QRgb colour,
                BarScratch& scratch) {
    const int columns = layer.width();
    const int rows = layer.height();
    const double half = width / 2.0; // also how far a square end reaches past the line's end

    // The premultiplied pixel for every coverage from 0 to 255.
    QRgb shade[256];
    for (int a = 0; a < 256; ++a)
        shade[a] = qRgba((qRed(colour) * a + 127) / 255, (qGreen(colour) * a + 127) / 255,
                         (qBlue(colour) * a + 127) / 255, a);

    // The bars touching one pixel column: how much of its width each covers and its rows.
    // Each as what it leaves uncovered of a pixel in its first row, its last row and
    // the rows between.
    struct Piece {
        int first, last;
        double top, bottom, inner;
    };
    constexpr int MOST = 16; // a 1.1 px bar at two per pixel touches about four
    Piece pieces[MOST];
    int edges[4 * MOST];

    // Column by column, the rows where the colour changes going down; then row by row,
    // those changes applied to one line that is copied out whole. Every pixel is written
    // once, in memory order, however long or many the bars are.
    auto& changes = scratch.changes;
    changes.clear();
    std::size_t first = 0;
    const int from = bars.empty() ? 0 : std::max(0, int(std::floor(bars.front().x - half)));
    const int to = bars.empty() ? 0 : std::min(columns, int(std::ceil(bars.back().x + half)));
    for (int c = from; c < to; ++c) {
        while (first < bars.size() && bars[first].x + half <= c)
            ++first;
        int count = 0;
        int edge_count = 0;
        for (std::size_t k = first; k < bars.size() && bars[k].x - half < c + 1; ++k) {
            const VerticalBar& bar = bars[k];
            const double across = std::min(c + 1.0, bar.x + half) - std::max(double(c), bar.x - half);
            const double y0 = std::max(0.0, std::min(bar.top, bar.bottom) - half);
            const double y1 = std::min(double(rows), std::max(bar.top, bar.bottom) + half);
            if (across <= 0.0 || y1 <= y0) continue;
            if (count == MOST) break; // only with bars far denser than any view draws
            const int r0 = int(y0);
            const int last = std::min(rows, int(std::ceil(y1))) - 1;
            if (last == r0)
                pieces[count++] = {r0, last, 1.0 - across * (y1 - y0), 0.0, 0.0};
            else
                pieces[count++] = {r0, last, 1.0 - across * (r0 + 1.0 - y0), 1.0 - across * (y1 - last),
                                   1.0 - across};
            edges[edge_count++] = r0;
            edges[edge_count++] = r0 + 1;
            edges[edge_count++] = last;
            edges[edge_count++] = last + 1;
        }
        if (count == 0) continue;
        std::sort(edges, edges + edge_count);
        edge_count = int(std::unique(edges, edges + edge_count) - edges);

        // Between two neighbouring edges every row is covered alike: the first and last
        // row of a bar are runs of their own, so a longer run is only bars' inner rows.
        // Lines drawn one over the other leave uncovered the product of what each leaves.
        QRgb now = 0;
        for (int e = 0; e + 1 < edge_count && edges[e] < rows; ++e) {
            const int row = edges[e];
            double clear = 1.0;
            for (int k = 0; k < count; ++k) {
                const Piece& piece = pieces[k];
                if (row < piece.first || row > piece.last) continue;
                clear *= row == piece.first ? piece.top : row == piece.last ? piece.bottom : piece.inner;
            }
            const QRgb pixel = shade[int(255.5 - clear * 255.0)];
            if (pixel != now) changes.push_back({row, c, pixel});
            now = pixel;
        }
        if (now != 0 && edges[edge_count - 1] < rows) changes.push_back({edges[edge_count - 1], c, 0});
    }

    // Changes in row order (a counting sort: rows are few), then the rows themselves.
    auto& starts = scratch.row_starts;
    starts.assign(std::size_t(rows) + 1, 0);
    for (const auto& change : changes)
        ++starts[std::size_t(change.row) + 1];
    for (int r = 0; r < rows; ++r)
        starts[std::size_t(r) + 1] += starts[std::size_t(r)];
    auto& ordered = scratch.ordered;
    ordered.resize(changes.size());
    auto& next = scratch.cursor;
    next.assign(starts.begin(), starts.end() - 1);
    for (const auto& change : changes)
        ordered[std::size_t(next[std::size_t(change.row)]++)] = change;

    auto& line = scratch.line;
    line.assign(std::size_t(columns), 0);
    for (int r = 0; r < rows; ++r) {
        for (int i = starts[std::size_t(r)]; i < starts[std::size_t(r) + 1]; ++i)
            line[std::size_t(ordered[std::size_t(i)].column)] = ordered[std::size_t(i)].pixel;
        std::memcpy(layer.scanLine(r), line.data(), std::size_t(columns) * sizeof(QRgb));
    }
}

TimeTicks time_ticks(double left, double span, int rate, double plot_width) {
    TimeTicks t;
    const double seconds = span / rate;
    const double raw = std::max(seconds / std::max(2.0, plot_width / 110.0), 1e-9);
    t.step = nice_step(raw);
    const double first = std::ceil(left / rate / t.step) * t.step;
    const double stop = (left + span) / rate + 0.1 * t.step;
    // The bound only guards against a non-finite view; real views give a few dozen.
    for (int i = 0; i < 10000; ++i) {
        const double v = first + i * t.step;
        if (!(v < stop)) break;
        t.seconds.push_back(v + 0.0); // + 0.0 turns -0 into 0
    }
    return t;
}

QString time_label(double seconds, double step) {
    const int decimals = std::max(1, -int(std::floor(std::log10(step))));
    return fixed(seconds + 0.0, decimals) + QLatin1Char('s');
}

std::vector<double> frequency_ticks(double frequency_max, double plot_height) {
    std::vector<double> ticks;
    if (!(frequency_max > 0.0)) return {0.0};
    const int count = std::max(2, int(plot_height / 45.0));
    const double unit = nice_step(frequency_max / count);
    for (int i = 0; i < 10000; ++i) {
        const double v = i * unit;
        if (!(v < frequency_max + 0.1)) break;
        ticks.push_back(v);
    }
    return ticks;
}

QString frequency_label(double hz) {
    if (hz < 1000.0) return QString::number(hz, 'g', 6);
    return QString::number(hz / 1000.0, 'g', 6) + QLatin1Char('k');
}

QString amplitude_label(qint64 value) {
    if (value > 0) return QLatin1Char('+') + grouped(value);
    return grouped(value); // "0", or the hyphen-minus grouped() puts first
}

void Waveform::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    draw_background(p);
    if (!loaded()) {
        draw_empty_state(p);
        return;
    }
    const QRectF plot = bounds();
    const TimeTicks ticks = time_ticks(left_, span_, rate_, plot.width());

    p.save();
    p.setClipRect(plot);
    if (mode_ == Mode::spectral) {
        draw_spectrogram(p);
        draw_selection(p);
    } else {
        draw_selection(p);
        draw_grid(p, ticks);
        draw_signal(p);
    }
    p.restore();

    draw_time_ruler(p, ticks);
    draw_scale(p);
    draw_handles(p);
    draw_playhead(p);
}

void Waveform::draw_background(QPainter& p) const {
    p.setPen(Qt::NoPen);
    p.setBrush(mode_ == Mode::spectral ? SPECTRAL_BACKGROUND : WAVEFORM_BACKGROUND);
    p.drawRoundedRect(QRectF(rect()), 12.0, 12.0);
}

void Waveform::draw_empty_state(QPainter& p) const {
    if (awaiting_ && message_.isEmpty()) return;
    p.setPen(EMPTY_TEXT);
    p.setFont(font());
    const QString text = message_.isEmpty() ? Tr::tr("Select a recording to explore its waveform") : message_;
    p.drawText(QRectF(rect()).adjusted(12, 0, -12, 0), Qt::AlignCenter | Qt::TextWordWrap, text);
}

namespace {

// The mean of two pixels, each channel rounded up: what averaging their bytes gives.
std::uint32_t mean_pixel(std::uint32_t a, std::uint32_t b) {
    return (a | b) - (((a ^ b) & 0xfefefefeu) >> 1);
}

// Pixel x of a scanline of `source` (RGB32 or RGB888) as an RGB32 word.
std::uint32_t pixel_at(const uchar* line, bool packed, int x) {
    if (!packed) return reinterpret_cast<const QRgb*>(line)[x] | 0xff000000u;
    const uchar* p = line + std::ptrdiff_t(3) * x;
    return 0xff000000u | std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
}

// One scanline of `source` (`width` pixels) with its columns averaged in pairs, the
// last alone when the count is odd.
void halve_line(const uchar* line, bool packed, int width, QRgb* out) {
    int x = 0;
    for (; x + 1 < width; x += 2)
        *out++ = mean_pixel(pixel_at(line, packed, x), pixel_at(line, packed, x + 1));
    if (x < width) *out = pixel_at(line, packed, x);
}

} // namespace

void stretch_image(const QImage& source, const QRectF& from, QImage& target, StretchScratch& scratch,
                   bool paired) {
    const int w = paired ? (source.width() + 1) / 2 : source.width();
    const int h = source.height();
    const int tw = target.width();
    const int th = target.height();
    if (w <= 0 || h <= 0 || tw <= 0 || th <= 0) return;

    // Where each target column and row samples the source, pixel centres mapped onto
    // pixel centres, the ends held at the edge; weights in 1/256.
    const auto taps = [](int count, double start, double extent, int limit, std::vector<Tap>& out) {
        out.resize(std::size_t(count));
        const double step = extent / count;
        for (int i = 0; i < count; ++i) {
            const double at = std::clamp(start + (i + 0.5) * step - 0.5, 0.0, double(limit - 1));
            const int low = std::min(int(at), limit - 1);
            out[std::size_t(i)] = {low, std::min(low + 1, limit - 1), int((at - low) * 256.0 + 0.5)};
        }
    };
    taps(tw, from.left(), from.width(), w, scratch.columns);
    taps(th, from.top(), from.height(), h, scratch.rows);

    // Red and blue travel together in one word, green in another: two multiplications
    // per blend instead of three.
    const auto blend = [](std::uint32_t a, std::uint32_t b, std::uint32_t share) {
        const std::uint32_t keep = 256 - share;
        const std::uint32_t rb = (((a & 0xff00ffu) * keep + (b & 0xff00ffu) * share) >> 8) & 0xff00ffu;
        const std::uint32_t g = (((a & 0x00ff00u) * keep + (b & 0x00ff00u) * share) >> 8) & 0x00ff00u;
        return rb | g;
    };
    // Rows first, over the source columns from the first to the last any target column
    // reads (a handful at a close look; at most twice the target's width when the view
    // is wide, given the halved copies), then across.
    const int first = scratch.columns.front().low;
    const int count = scratch.columns.back().high - first + 1;
    auto& line = scratch.line;
    line.resize(std::size_t(count));
    const Tap* columns = scratch.columns.data();

    // A three-byte source row is widened over the columns read, as its RGB32 conversion
    // holds them (and a paired one averaged); neighbouring target rows often read a
    // source row the last one read.
    const bool packed = source.format() == QImage::Format_RGB888;
    const bool widen = packed || paired;
    for (StretchScratch::Widened& held : scratch.widened) {
        held.row = -1;
        if (widen) held.pixels.resize(std::size_t(count));
    }
    const int source_width = source.width();
    const auto source_row = [&](int r, int kept) -> const std::uint32_t* {
        if (!widen) return reinterpret_cast<const std::uint32_t*>(source.constScanLine(r)) + first;
        for (const StretchScratch::Widened& held : scratch.widened)
            if (held.row == r) return held.pixels.data();
        StretchScratch::Widened& slot = scratch.widened[scratch.widened[0].row == kept ? 1 : 0];
        const uchar* in = source.constScanLine(r);
        std::uint32_t* out = slot.pixels.data();
        if (!paired) {
            in += std::ptrdiff_t(3) * first;
            for (int i = 0; i < count; ++i, in += 3)
                out[i] = 0xff000000u | std::uint32_t(in[0]) << 16 | std::uint32_t(in[1]) << 8 | in[2];
        } else if (packed) {
            // The spectrogram's own case, read on every paint of such a view: each pair
            // straight from its six bytes.
            const int from_column = 2 * first;
            const int columns_read = std::min(2 * count, source_width - from_column);
            in += std::ptrdiff_t(3) * from_column;
            int i = 0;
            for (; 2 * i + 1 < columns_read; ++i, in += 6)
                out[i] = 0xff000000u | std::uint32_t((in[0] + in[3] + 1) >> 1) << 16 |
                         std::uint32_t((in[1] + in[4] + 1) >> 1) << 8 |
                         std::uint32_t((in[2] + in[5] + 1) >> 1);
            if (2 * i < columns_read) out[i] = pixel_at(in, true, 0);
        } else {
            const int from_column = 2 * first;
            halve_line(in + std::ptrdiff_t(4) * from_column, false,
                       std::min(2 * count, source_width - from_column), out);
        }
        slot.row = r;
        return out;
    };

    for (int y = 0; y < th; ++y) {
        const Tap& row = scratch.rows[std::size_t(y)];
        const std::uint32_t* upper = source_row(row.low, row.high);
        const std::uint32_t* lower = source_row(row.high, row.low);
        const std::uint32_t down = std::uint32_t(row.weight);
        std::uint32_t* blended = line.data();
        int i = 0;
#ifdef PELMORA_SSE2
        // Four pixels at a time, each channel in 16 bits: the very sums and shifts of
        // `blend`, which never exceed 255 · 256.
        const __m128i zero = _mm_setzero_si128();
        const __m128i keep = _mm_set1_epi16(short(256 - down));
        const __m128i share = _mm_set1_epi16(short(down));
        const auto mix = [&](__m128i a, __m128i b) {
            return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, keep), _mm_mullo_epi16(b, share)), 8);
        };
        for (; i + 4 <= count; i += 4) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + i));
            const __m128i low = mix(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
            const __m128i high = mix(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(blended + i), _mm_packus_epi16(low, high));
        }
#endif
        for (; i < count; ++i)
            blended[i] = blend(upper[i], lower[i], down);
        QRgb* out = reinterpret_cast<QRgb*>(target.scanLine(y));
        for (int x = 0; x < tw; ++x) {
            const Tap& c = columns[x];
            out[x] =
                0xff000000u | blend(blended[c.low - first], blended[c.high - first], std::uint32_t(c.weight));
        }
    }
}

namespace {

// Columns averaged in pairs (`times` over), rounding halves up, into RGB32; a
// three-byte source gives what its RGB32 conversion would.
QImage halve_columns(const QImage& source, int times) {
    const bool packed = source.format() == QImage::Format_RGB888;
    const int h = source.height();
    int width = source.width();
    for (int k = 0; k < times; ++k)
        width = (width + 1) / 2;
    QImage half(width, h, QImage::Format_RGB32);
    std::vector<QRgb> between(times > 1 ? std::size_t(source.width() + 1) / 2 : 0);
    for (int y = 0; y < h; ++y) {
        auto* out = reinterpret_cast<QRgb*>(half.scanLine(y));
        if (times == 1) {
            halve_line(source.constScanLine(y), packed, source.width(), out);
            continue;
        }
        int w = source.width();
        halve_line(source.constScanLine(y), packed, w, between.data());
        for (int k = 1; k < times; ++k) {
            w = (w + 1) / 2;
            halve_line(reinterpret_cast<const uchar*>(between.data()), false, w,
                       k + 1 == times ? out : between.data());
        }
    }
    return half;
}

std::vector<QImage> halved_levels(const QImage& spectrum, int down_to) {
    std::vector<QImage> levels;
    // The first halving is left to the stretch (see Waveform::spectrum_levels_); the
    // second is made from the image straight.
    const int first = (spectrum.width() + 1) / 2;
    if (spectrum.width() < 2 * down_to || first < 2 * down_to) return levels;
    levels.push_back(halve_columns(spectrum, 2));
    while (levels.back().width() >= 2 * down_to)
        levels.push_back(halve_columns(levels.back(), 1));
    return levels;
}

} // namespace

SpectrumViews SpectrumViews::make(const SampleBuffer& samples, int rate) {
    SpectrumViews v;
    v.image = spectrum_image(samples, rate);
    v.levels = halved_levels(v.image, Waveform::HALVES_DOWN_TO);
    return v;
}

std::shared_ptr<const SpectrumViews> SpectrumViews::shared(const std::shared_ptr<const SampleBuffer>& samples,
                                                           int rate) {
    return shared_per_buffer<SpectrumViews>(samples, rate, [&] { return make(*samples, rate); });
}

void Waveform::make_spectrum_levels() const {
    levels_key_ = spectrum_.cacheKey();
    spectrum_levels_ = halved_levels(spectrum_, HALVES_DOWN_TO);
}

void Waveform::draw_spectrogram(QPainter& p) const {
    if (spectrum_.isNull()) return;
    const QRectF plot = bounds();
    const double n = double(std::max<qint64>(1, frames()));
    const double w = spectrum_.width();
    const double h = spectrum_.height();
    // The image has the highest frequency in its top row: the band from 0 Hz up to
    // frequency_max is its bottom part.
    const double fraction = frequency_max_ / (rate_ / 2.0);
    const QRectF source(left_ / n * w, h * (1.0 - fraction), span_ / n * w, h * fraction);

    const auto at = device_pixels(p, plot);
    if (!at) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(plot, spectrum_, source);
        return;
    }
    // Stretched here, straight into the plot's device pixels: QPainter's own smooth
    // stretch slows down by an order of magnitude when a few columns fill the plot, which
    // is every close look at a long recording.
    const QSize size = at->size;
    if (spectrum_view_.size() != size) spectrum_view_ = QImage(size, QImage::Format_RGB32);
    // The device pixels may begin a fraction of a pixel before the plot.
    const double plot_width = plot.width() * at->scale;
    const double plot_height = plot.height() * at->scale;
    const QRectF sampled(source.left() - at->x(plot.left()) / plot_width * source.width(),
                         source.top() - at->y(plot.top()) / plot_height * source.height(),
                         source.width() * size.width() / plot_width,
                         source.height() * size.height() / plot_height);
    // Squeezing thousands of columns into the plot would read most of a long recording's
    // image on every paint; a copy with columns averaged in pairs, as often as still
    // leaves a column per pixel, reads a fraction of it and shows the same picture.
    if (levels_key_ != spectrum_.cacheKey()) make_spectrum_levels();
    const QImage* image = &spectrum_;
    bool paired = false;
    QRectF from = sampled;
    const auto choose = [&](const QImage& source, int width, bool pairs) {
        const double share = double(width) / spectrum_.width();
        if (sampled.width() * share < size.width()) return false;
        image = &source;
        paired = pairs;
        from = QRectF(sampled.left() * share, sampled.top(), sampled.width() * share, sampled.height());
        return true;
    };
    if (spectrum_.width() >= 2 * HALVES_DOWN_TO && choose(spectrum_, (spectrum_.width() + 1) / 2, true))
        for (const QImage& half : spectrum_levels_)
            if (!choose(half, half.width(), false)) break;
    stretch_image(*image, from, spectrum_view_, stretch_scratch_, paired);
    draw_at_device_pixels(p, *at, spectrum_view_);
}

void Waveform::draw_selection(QPainter& p) const {
    const QRectF plot = bounds();
    const double in = pull_in(x_for(double(start_)), plot);
    const double out = pull_in(x_for(double(end_)), plot);
    p.setPen(Qt::NoPen);
    if (mode_ == Mode::spectral) {
        p.setBrush(OUTSIDE_SHADE);
        p.drawRect(QRectF(plot.left(), plot.top(), std::max(0.0, in - plot.left()), plot.height()));
        p.drawRect(QRectF(out, plot.top(), std::max(0.0, plot.right() - out), plot.height()));
    } else {
        p.setBrush(SELECTION_FILL);
        p.drawRect(QRectF(QPointF(in, plot.top()), QPointF(out, plot.bottom())).normalized());
    }
}

void Waveform::draw_grid(QPainter& p, const TimeTicks& ticks) const {
    const QRectF plot = bounds();
    const double mid = plot.center().y();
    const double amp = plot.height() / 2.0;
    p.setPen(QPen(GRID, 1.0, Qt::DotLine));
    for (const double f : {-1.0, -0.5, 0.0, 0.5, 1.0}) {
        const double y = mid - f * amp;
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    for (const double t : ticks.seconds) {
        const double x = x_for(t * rate_);
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }
}

void Waveform::draw_signal(QPainter& p) const {
    if (minimum_.empty()) return;
    const QRectF plot = bounds();
    const double mid = plot.center().y();
    const double amp = plot.height() / 2.0;
    const auto y_of = [&](int v) { return mid - v / scale_ * amp; };

    // The coarsest level that still has at least one element per pixel, so at most
    // about two elements per pixel are drawn at any zoom.
    const double density = span_ / plot.width();
    const int level = std::min(int(std::floor(std::log2(std::max(1.0, density)))), minimum_.size() - 1);
    const double block = std::ldexp(1.0, level);
    const EnvelopeLevel lows = minimum_[level];
    const EnvelopeLevel highs = maximum_[level];
    const qint64 lo = std::max<qint64>(0, qint64(std::floor(left_ / block)));
    // One element more than the view needs, so the trace reaches the right edge.
    const qint64 hi = std::min<qint64>(lows.size(), qint64(std::ceil((left_ + span_) / block)) + 1);
    if (hi <= lo) return;

    if (density < 2.0) {
        // Close zoom: a line through the samples; several channels show their
        // per-frame maximum and minimum as two traces. The line goes out as its
        // segments: Qt strokes a wide polyline as one self-intersecting outline, which
        // costs tens of milliseconds for a jagged trace, against a fraction of one for
        // the same segments drawn one by one (the joins look the same at this width).
        QVector<QLineF> line;
        line.reserve(hi - lo);
        const auto trace = [&](const EnvelopeLevel& values, const QColor& colour) {
            line.clear();
            QPointF from(x_for(double(lo)), y_of(values[lo]));
            for (qint64 i = lo + 1; i < hi; ++i) {
                const QPointF to(x_for(double(i)), y_of(values[i]));
                line.append(QLineF(from, to));
                from = to;
            }
            p.setPen(QPen(colour, TRACE_WIDTH));
            p.setBrush(Qt::NoBrush);
            p.drawLines(line);
        };
        trace(highs, TRACE);
        if (samples_->channels > 1) trace(lows, SECOND_TRACE);
        return;
    }

    // Wide view: one vertical bar per element, from its maximum down to its minimum.
    const auto at = device_pixels(p, plot);
    if (!at) {
        QVector<QLineF> lines;
        lines.reserve(hi - lo);
        for (qint64 i = lo; i < hi; ++i) {
            const double x = x_for((double(i) + 0.5) * block);
            lines.append(QLineF(x, y_of(highs[i]), x, y_of(lows[i])));
        }
        p.setPen(QPen(TRACE, TRACE_WIDTH));
        p.drawLines(lines);
        return;
    }
    // The bars go into a layer laid exactly over the device pixels of the plot (a
    // high-density screen has several per point), which is then drawn unscaled.
    if (bar_layer_.size() != at->size) bar_layer_ = QImage(at->size, QImage::Format_ARGB32_Premultiplied);
    bars_.clear();
    for (qint64 i = lo; i < hi; ++i)
        bars_.push_back(
            {at->x(x_for((double(i) + 0.5) * block)), at->y(y_of(highs[i])), at->y(y_of(lows[i]))});
    paint_bars(bar_layer_, bars_, TRACE_WIDTH * at->scale, TRACE.rgb(), bar_scratch_);
    draw_at_device_pixels(p, *at, bar_layer_);
}

void Waveform::draw_time_ruler(QPainter& p, const TimeTicks& ticks) const {
    const QRectF plot = bounds();
    p.setFont(label_font_);
    p.setPen(RULER_TEXT);
    const QFontMetricsF metrics(label_font_);
    for (const double t : ticks.seconds) {
        const double x = x_for(t * rate_);
        const QString text = time_label(t, ticks.step);
        // 64 px holds the usual labels; a close look at a short recording gives long
        // ones ("0.00006s"), and a wider substitute font widens every label. The box
        // grows to the text and stays inside the widget, so the first and last labels
        // are never cut at its edges.
        const double ink = std::ceil(metrics.horizontalAdvance(text));
        const double box = std::max(64.0, ink + 4.0);
        double shift = 0.0;
        if (x - ink / 2.0 < 1.0)
            shift = 1.0 - (x - ink / 2.0);
        else if (x + ink / 2.0 > width() - 1.0)
            shift = width() - 1.0 - (x + ink / 2.0);
        p.drawText(QRectF(x - box / 2.0 + shift, plot.bottom() + 8.0, box, 20.0), Qt::AlignCenter, text);
    }
}

void Waveform::draw_scale(QPainter& p) const {
    const QRectF plot = bounds();
    const double axis = plot.right() + 10.0;
    p.setPen(QPen(AXIS, 1.0));
    p.drawLine(QPointF(axis, plot.top()), QPointF(axis, plot.bottom()));

    p.setFont(label_font_);
    p.setPen(QPen(SCALE_TEXT, 1.0));
    const auto mark = [&](double y, const QString& text) {
        p.drawLine(QPointF(axis, y), QPointF(axis + 5.0, y));
        p.drawText(QRectF(axis + 9.0, y - 8.0, 62.0, 16.0), Qt::AlignLeft | Qt::AlignVCenter, text);
    };
    QString title;
    if (mode_ == Mode::spectral) {
        for (const double v : frequency_ticks(frequency_max_, plot.height()))
            mark(plot.bottom() - v / frequency_max_ * plot.height(), frequency_label(v));
        title = Tr::tr("Hz");
    } else {
        const double mid = plot.center().y();
        const double amp = plot.height() / 2.0;
        const auto ticks = amplitude_ticks();
        // A low plot has room for the top, centre and bottom labels only.
        const bool low = plot.height() < 80.0;
        for (std::size_t i = 0; i < ticks.size(); ++i)
            if (!low || i % 2 == 0) mark(mid - ticks[i].fraction * amp, amplitude_label(ticks[i].value));
        title = Tr::tr("SAMPLES");
    }
    p.setPen(RULER_TEXT);
    p.drawText(QRectF(axis - 1.0, 7.0, 72.0, 18.0), Qt::AlignLeft | Qt::AlignTop, title);
}

void Waveform::draw_handles(QPainter& p) const {
    const QRectF plot = bounds();
    const double mid = plot.center().y();
    p.setFont(label_font_);
    for (const auto& [frame, text] : {std::pair{start_, Tr::tr("IN")}, std::pair{end_, Tr::tr("OUT")}}) {
        const double x = x_for(double(frame));
        if (x < plot.left() || x > plot.right()) continue;
        p.setPen(QPen(HANDLE, 2.0));
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        p.setPen(Qt::NoPen);
        p.setBrush(HANDLE);
        // The label stays clear of the scale's title ("SAMPLES", "Hz") right of the plot,
        // which starts 9 px past its right edge, with a little air, and inside the widget on the left.
        const double centre = std::clamp(x, 15.0, plot.right() - 12.0);
        const QRectF box(centre - 15.0, 7.0, 30.0, 21.0);
        p.drawRoundedRect(box, 5.0, 5.0);
        p.setPen(HANDLE_TEXT);
        p.drawText(box, Qt::AlignCenter, text);
        p.setPen(Qt::NoPen);
        p.setBrush(GRIP);
        p.drawRoundedRect(QRectF(x - 4.0, mid - 13.0, 8.0, 26.0), 3.0, 3.0);
    }
}

void Waveform::draw_playhead(QPainter& p) const {
    if (!playhead_) return;
    const QRectF plot = bounds();
    const double x = x_for(double(*playhead_));
    if (x < plot.left() || x > plot.right()) return;
    p.setPen(QPen(PLAYHEAD, 1.6));
    p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    p.setPen(Qt::NoPen);
    p.setBrush(PLAYHEAD);
    const QPointF triangle[3] = {{x - 5.0, plot.top()}, {x + 5.0, plot.top()}, {x, plot.top() + 7.0}};
    p.drawPolygon(triangle, 3);
}

} // namespace pelmora
