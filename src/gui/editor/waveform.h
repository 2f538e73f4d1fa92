#pragma once

// The waveform / spectrogram widget every editor is built around, with draggable IN and
// OUT handles on whole frames. Coordinates and viewport live in waveform.cpp, painting
// in waveform_paint.cpp, mouse and wheel handling in waveform_input.cpp.

#include "core/envelope.h"
#include "core/types.h"

#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class QMouseEvent;
class QPainter;
class QPaintEvent;
class QVariantAnimation;
class QWheelEvent;

namespace pelmora {

// One mark of the right-hand amplitude scale: `fraction` of the half height above the
// centre line, labelled with `value`.
struct AmplitudeTick {
    double fraction = 0.0;
    qint64 value = 0;
};

// The time ruler's marks for one view: values in seconds, all `step` apart.
struct TimeTicks {
    double step = 1.0;
    std::vector<double> seconds;
};

// 1-2-5 steps with about one mark per 110 px, never fewer than two intervals across;
// a mark on the right edge is included.
TimeTicks time_ticks(double left, double span, int rate, double plot_width);
// "1.5s": the value with as many decimals as the step needs, at least one.
QString time_label(double seconds, double step);
// Marks of the frequency scale from 0 Hz up to frequency_max, about one per 45 px.
std::vector<double> frequency_ticks(double frequency_max, double plot_height);
// "500", "1.5k".
QString frequency_label(double hz);
// "+32,768", "0", "-16,384".
QString amplitude_label(qint64 value);

// One vertical bar of the wide view, in the pixels of a layer image: centre x and the
// two ends of the line.
struct VerticalBar {
    double x = 0.0;
    double top = 0.0;
    double bottom = 0.0;
};

// Working memory of paint_bars, kept by the caller so repeated paints allocate nothing.
struct BarScratch {
    struct Change {
        int row;
        int column;
        QRgb pixel;
    };
    std::vector<Change> changes;
    std::vector<Change> ordered;
    std::vector<int> row_starts;
    std::vector<int> cursor;
    std::vector<QRgb> line;
};

// Paints the whole of `layer` (ARGB32, premultiplied): `bars` (sorted by x) as
// antialiased lines of `width` pixels with square ends, one over the other, in
// `colour`, and transparent everywhere else. The picture is the one QPainter strokes for
// the same lines, found from the area each bar covers of each pixel; but QPainter blends
// every line scanline by scanline, which for the tall, one-pixel-wide bars of an hour-long
// recording costs many times more, while here each pixel is written once, in order.
void paint_bars(QImage& layer, const std::vector<VerticalBar>& bars, double width, QRgb colour,
                BarScratch& scratch);

// One sampling place of a stretch: the two source pixels and the share of the second,
// in 1/256.
struct Tap {
    int low;
    int high;
    int weight;
};
struct StretchScratch {
    std::vector<Tap> columns;
    std::vector<Tap> rows;
    std::vector<std::uint32_t> line; // one row blended across the source columns read
    // Rows of a three-byte source widened to four bytes, over the columns read: the
    // two last widened and which source rows they are (-1: none).
    struct Widened {
        int row = -1;
        std::vector<std::uint32_t> pixels;
    };
    std::array<Widened, 2> widened;
};

// Fills `target` (RGB32) with the part `from` of `source` (RGB32 or RGB888) stretched
// over it, bilinear, pixel centres onto pixel centres, the source's edges held beyond
// it. Each target pixel costs the same whether a few source columns fill the target or
// thousands are squeezed into it; a three-byte source costs the widening of the source
// columns read on the two rows each target row reads, and gives the same pixels as its
// RGB32 conversion. `paired` reads `source` as the image half as wide that averaging its
// columns in pairs (rounding up, the last alone when odd) would make, without making
// it; `from` is then in that image's pixels.
void stretch_image(const QImage& source, const QRectF& from, QImage& target, StretchScratch& scratch,
                   bool paired = false);

// A spectrogram ready to show: the image and its copies with columns halved again and
// again (see Waveform::spectrum_levels_). Made on any thread.
struct SpectrumViews {
    QImage image;               // RGB888, painted from as it is
    std::vector<QImage> levels; // RGB32, a quarter as wide as the image, then half again...

    static SpectrumViews make(const SampleBuffer& samples, int rate);
    // The spectrogram of `samples`, made once for all who show that buffer at the same
    // time: the main window's panel and an editor window show one buffer, and an hour's
    // spectrogram and its levels take about 65 MB. A caller that asks while another
    // makes it waits for that one. Kept only as long as a holder keeps it.
    static std::shared_ptr<const SpectrumViews> shared(const std::shared_ptr<const SampleBuffer>& samples,
                                                       int rate);
};

// Everything a load works out from a recording, made on any thread so that a long
// recording is read and prepared off the GUI thread and shown at once when ready.
// Drops `samples` on the calling thread. When it was the last holder, the pages go back to
// the system a few megabytes at a time before the block is freed: freeing an hour's buffer
// in one step holds the process's memory map for tens of milliseconds, and the GUI thread
// waits for it whenever it maps memory itself (a new thread's stack, a large image). For
// worker threads only.
void let_go_of(std::shared_ptr<const SampleBuffer> samples) noexcept;

struct WaveformContent {
    std::shared_ptr<const SampleBuffer> samples;
    std::shared_ptr<const Envelope> envelope;
    std::shared_ptr<const SpectrumViews> spectrum; // none unless asked for

    static WaveformContent prepare(std::shared_ptr<const SampleBuffer> samples, int rate, bool spectral);
};

class Waveform : public QWidget {
    Q_OBJECT

  public:
    enum class Mode { waveform, spectral };
    // What a mouse drag moves; `start` and `end` are the IN and OUT handles.
    enum class Drag { none, start, end, pan };

    explicit Waveform(QWidget* parent = nullptr);
    ~Waveform() override;

    // What the widget shows, read by the overview strip, the wave panel and tests.
    // GUI thread only, like the whole widget.

    // The recording shown; none is the empty state. Shared, never copied: the panel,
    // the player and this widget all read the same frames.
    const std::shared_ptr<const SampleBuffer>& samples() const { return samples_; }
    int rate() const { return rate_; }
    qint64 start() const { return start_; } // IN handle
    qint64 end() const { return end_; }     // OUT handle; a drag keeps start < end
    double left() const { return left_; }   // first visible frame
    double span() const { return span_; }   // number of visible frames
    Drag drag() const { return drag_; }
    bool editable() const { return editable_; }
    bool awaiting() const { return awaiting_; }
    std::optional<qint64> playhead() const { return playhead_; }
    // The envelope pyramid of the recording, level 0 first.
    const EnvelopeLevels& minimum() const { return minimum_; }
    const EnvelopeLevels& maximum() const { return maximum_; }
    double auto_scale() const { return auto_scale_; } // vertical scale chosen at load
    double scale() const { return scale_; }           // sample value at the top edge of the plot
    Mode mode() const { return mode_; }
    // Made on demand, once per loaded recording; null when not made.
    const QImage& spectrum() const { return spectrum_; }
    double frequency_max() const { return frequency_max_; }
    // A view move of animate_view or zoom is under way.
    bool animating() const;
    // Stops a running view move where it stands.
    void stop_animation();
    // Lets go of the recording shown and everything made from it. The buffers of an
    // hour-long recording take tens of milliseconds to hand back to the system, so
    // whatever this widget held last goes on a worker thread, never on the GUI thread.
    void release_shown();

    // Set by the wave panel, which repaints after a change. The handles follow the
    // sentence of the recording shown.
    void set_selection(qint64 start, qint64 end);
    void set_playhead(std::optional<qint64> frame);
    // Whether the handles may be dragged (not while a job runs).
    void set_editable(bool editable);
    // A recording is on its way (the panel loads it in the background): the empty plot
    // then shows no invitation to select one.
    void set_awaiting(bool awaiting);
    // What the empty plot says: while awaiting, the loading sentence (none when empty);
    // otherwise instead of the invitation to select a recording (empty: the invitation).
    void set_message(const QString& text);
    const QString& message() const { return message_; }
    // The vertical scale and the top of the frequency range; wheel and double-click
    // set them otherwise.
    void set_scale(double scale);
    void set_frequency_max(double hz);

    // Shows a new recording whole, at the automatic vertical scale.
    void load(std::shared_ptr<const SampleBuffer> samples, int rate, qint64 start, qint64 end);
    void load(SampleBuffer samples, int rate, qint64 start, qint64 end);
    // Same, from content already prepared (its spectrum, when made, is adopted too).
    void load(WaveformContent content, int rate, qint64 start, qint64 end);
    // Back to the empty state, releasing the recording and everything made from it.
    void clear();

    QRectF bounds() const;
    std::array<AmplitudeTick, 5> amplitude_ticks() const;
    double x_for(double frame) const;
    qint64 frame_for(double x) const;

    // Sets the viewport at once, clamped to the recording.
    void view(double left, double span);
    // Moves to the clamped viewport over 180 ms; a running move stops where it stands.
    void animate_view(double left, double span);
    // Animated zoom about `anchor` (default: the centre of the view), which stays under
    // the same pixel unless the limits intervene. factor > 1 zooms in.
    void zoom(double factor, std::optional<double> anchor = std::nullopt);
    void fit();
    void fit_selection();
    // Switches the display; spectral mode makes the spectrogram now unless `make` is
    // false, in which case the plot stays empty until set_spectrum brings it.
    void set_mode(Mode mode, bool make = true);
    // A spectrogram made elsewhere for the recording shown.
    void set_spectrum(SpectrumViews views);
    // The same, shared with whoever else shows it: held while shown.
    void set_spectrum(std::shared_ptr<const SpectrumViews> views);
    // New audio for the recording shown (a room-tone edit, its reset, an undo): the view
    // follows the sentence and the vertical zoom is kept.
    void replace_samples(std::shared_ptr<const SampleBuffer> samples, const Analysis& a);
    void replace_samples(SampleBuffer samples, const Analysis& a);
    // Same, with the envelope (and spectrogram) already made, off the GUI thread.
    void replace_samples(WaveformContent content, const Analysis& a);

    // The handle within 16 px of x (IN on a tie), or Drag::none.
    Drag handle_at(double x) const;

    bool loaded() const { return samples_ != nullptr; }
    qint64 frames() const { return samples_ ? samples_->frames() : 0; }

  signals:
    // The user finished dragging a handle.
    void selectionChanged(qint64 start, qint64 end);
    // The user clicked the plot to move the playhead.
    void seekRequested(qint64 frame);
    // What is shown moved: viewport, vertical scale, frequency range, mode, recording,
    // or a handle while it is dragged.
    void viewportChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    std::shared_ptr<const SampleBuffer> samples_;
    int rate_ = 16000;
    qint64 start_ = 0;
    qint64 end_ = 1;
    double left_ = 0.0;
    double span_ = 1.0;
    Drag drag_ = Drag::none;
    bool editable_ = true;
    bool awaiting_ = false;
    QString message_;
    std::optional<qint64> playhead_;
    EnvelopeLevels minimum_;
    EnvelopeLevels maximum_;
    // What minimum_ and maximum_ were copied from (they share its storage), held so that
    // another panel showing this buffer is handed the same one.
    std::shared_ptr<const Envelope> envelope_;
    double auto_scale_ = 32768.0;
    double scale_ = 32768.0;
    Mode mode_ = Mode::waveform;
    QImage spectrum_;
    // What spectrum_ and spectrum_levels_ were copied from (their pixels are shared with
    // it), held so that another panel showing the same buffer finds it.
    std::shared_ptr<const SpectrumViews> spectrum_source_;
    double frequency_max_ = 8000.0;
    // 180 ms, OutCubic, 0.0 → 1.0; each step moves the view between these two. The
    // widget's only animation.
    QVariantAnimation* view_animation = nullptr;
    Viewport animation_origin;
    Viewport animation_target;

    // Drag bookkeeping: pointer x and `left` at the press, and whether the pointer has
    // since moved more than 4 px sideways (a click versus a drag).
    double drag_x = 0.0;
    double drag_left = 0.0;
    bool drag_moved = false;
    // A handle follows the pointer only once it has travelled the drag distance.
    bool handle_moving = false;

    void make_spectrum();
    void step_animation(double t);
    bool over_scale(double x) const;
    double frequency_floor() const;

    // Painting steps, in order; none of them changes the widget.
    void draw_background(QPainter& p) const;
    void draw_empty_state(QPainter& p) const;
    void draw_spectrogram(QPainter& p) const;
    void draw_selection(QPainter& p) const;
    void draw_grid(QPainter& p, const TimeTicks& ticks) const;
    void draw_signal(QPainter& p) const;
    void draw_time_ruler(QPainter& p, const TimeTicks& ticks) const;
    void draw_scale(QPainter& p) const;
    void draw_handles(QPainter& p) const;
    void draw_playhead(QPainter& p) const;

    QFont label_font_; // "Segoe UI" 8 pt, for every text but the empty state
    // Working memory of the wide view, kept between paints so that painting allocates
    // nothing once the widget has its size.
    mutable QImage bar_layer_;
    mutable std::vector<VerticalBar> bars_;
    mutable BarScratch bar_scratch_;
    mutable QImage spectrum_view_;
    // The spectrogram with its columns averaged in pairs, again and again down to about
    // HALVES_DOWN_TO columns, for wide views of long recordings; made with the
    // spectrogram. Close views stretch spectrum_ itself, and views that want it halved
    // once stretch it paired, averaging only the columns they read: a four-byte copy of
    // the image would take 65 MB for an hour, the first halving 33 MB, and both are held
    // twice while an edit's audio replaces the audio shown. The list starts with the
    // second halving.
    mutable std::vector<QImage> spectrum_levels_;
    mutable qint64 levels_key_ = 0;
    static constexpr int HALVES_DOWN_TO = 1024;
    friend struct SpectrumViews;
    void make_spectrum_levels() const;
    mutable StretchScratch stretch_scratch_;
};

} // namespace pelmora
