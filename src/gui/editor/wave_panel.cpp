/*
 * Ties one recording's plot, overview strip, buttons and labels to a playback transport and to the
 * callback that receives new selections. A recording arrives directly through load, or through
 * load_later and replace_later, whose workers post results that take_loads hands out on the GUI
 * thread. A serial number tells the awaited result from outdated ones. Selection changes leave
 * through changed, and the owner answers with set_analysis and set_edits, which bring handles,
 * texts and buttons up to date. Large buffers are dropped on a worker, so the code takes its own
 * reference before the plot or the player lets go.
 */
#include "gui/editor/wave_panel.h"

#include "core/core_text.h"
#include "core/numeric.h"
#include "core/review.h"
#include "core/text_format.h"
#include "gui/audition/audition.h"
#include "gui/editor/overview.h"
#include "gui/editor/waveform.h"
#include "gui/look/ui.h"
#include "gui/playback/playback.h"
#include "gui/tr.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <utility>

namespace pelmora {

namespace {

// Marked for translation here but translated in set_analysis, where it is shown: a constant at
// namespace scope is initialised before a translator can be installed.
const char* const WAVE_HELP = QT_TRANSLATE_NOOP(
    "pelmora::Gui",
    "Click to seek; Space to play/pause. Drag the background to pan. Scroll over the plot "
    "to zoom time; over the right scale to zoom vertically. Double-click the scale to reset.");

// The order of the cases matters: an undetected sentence hides any word about volume, and the
// low-peak and unchanged texts are reached only when target_range gives no range. Within a range,
// a peak under its lower end is raised to the target; any other peak is described as reduced.
QString volume_text(const Analysis& a) {
    const QString peak = grouped(a.peak);
    if (!a.detected)
        return Tr::tr("No reliable sentence detected. Drag both handles to choose a region for review.");
    if (const auto range = target_range(a)) {
        const QString low = grouped(range->first);
        const QString high = grouped(range->second);
        if (a.peak < range->first)
            return Tr::tr("Selected peak %1 → target %2–%3 on export. Silence edits, if chosen, are applied "
                          "on export.")
                .arg(peak, low, high);
        return Tr::tr("Selected peak %1 → reduce to a random %2–%3 on export.").arg(peak, low, high);
    }
    if (low_peak(a))
        return Tr::tr("Selected peak %1 is below 1,000. No boost; this recording will be flagged.").arg(peak);
    return Tr::tr("Selected peak %1. Volume kept under your rules.").arg(peak);
}

// Lets go of a recording (or what was made from it) on a worker when this is its last
// holder: handing back the 690 MB of an hour of stereo takes the system about a tenth of
// a second, too long for the GUI thread.
template <typename T> void release_elsewhere(std::shared_ptr<T> held) {
    // Callers must move their reference in and make the other holders let go first. A copy left
    // behind makes the count 2, and then this call merely drops its own reference. The lambda is
    // mutable so that the captured pointer can be moved out on the worker.
    if (held && held.use_count() == 1)
        start_worker(std::make_shared<StopFlag>(), [held = std::move(held)]() mutable {
            if constexpr (std::is_same_v<std::remove_const_t<T>, SampleBuffer>) {
                let_go_of(std::move(held));
            } else if constexpr (std::is_same_v<T, WaveformContent>) {
                // The samples are taken out before the content is freed, so that they reach
                // let_go_of as a reference of their own instead of going down with the content.
                std::shared_ptr<const SampleBuffer> samples = std::move(held->samples);
                held.reset();
                let_go_of(std::move(samples));
            } else {
                held.reset();
            }
        });
}

} // namespace

// Copies of the returned function share one Once, so the source runs a single time however many
// callers there are. A caller that arrives during the read waits in call_once; later ones get the
// same samples, or the same exception again.
SampleSource read_once(SampleSource source) {
    struct Once {
        std::once_flag done;
        SampleSource source;
        SharedSamples samples;
        std::exception_ptr failure;
    };
    auto once = std::make_shared<Once>();
    once->source = std::move(source);
    return [once] {
        std::call_once(once->done, [&once] {
            // Caught inside call_once on purpose: an exception that escaped would leave the flag
            // unset, and the next caller would run the source again, by then perhaps at the cost
            // of another long read.
            try {
                once->samples = once->source();
            } catch (...) {
                once->failure = std::current_exception();
            }
            once->source = nullptr; // what it captured (edits, room tone) goes now
        });
        if (once->failure) std::rethrow_exception(once->failure);
        return once->samples;
    };
}

// Rounds to whole seconds before splitting, so the carry is right: 59.6 becomes 60 and shows as
// 1:00, and 75.4 shows as 1:15. Minutes are not split into hours, so 3,600 shows as 60:00.
// Negative, infinite and NaN lengths show as 0:00.
QString WavePanel::duration_text(double seconds) {
    const qint64 whole = std::isfinite(seconds) && seconds > 0 ? std::llround(seconds) : 0;
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QString WavePanel::clock_text(double seconds) {
    // Written as a negated comparison so that NaN, which compares false with everything, becomes 0
    // as well as negative values do.
    if (!(seconds > 0)) seconds = 0;
    const qint64 minutes = qint64(std::floor(seconds / 60.0));
    const double rest = seconds - double(minutes) * 60.0;
    // The width of 6 pads the seconds to two digits, a point and three decimals: 65.25 gives
    // minute 1 and a rest of 5.25, shown as 1:05.250.
    return QStringLiteral("%1:%2").arg(minutes).arg(fixed(rest, 3), 6, QLatin1Char('0'));
}

// The button lambdas use wave, path_ and player_ at the time of a click, so the buttons may be
// made before wave exists. The code run directly at the end, set_edits above all, needs the plot,
// the labels and the buttons in place.
WavePanel::WavePanel(RegionCallback region_callback, bool is_compact, Playback* transport, QWidget* parent)
    : QWidget(parent), callback_(std::move(region_callback)), compact_(is_compact), player_(transport) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(compact_ ? 6 : 9);

    // Title row
    auto* top = new QHBoxLayout;
    title = elided_label(Tr::tr("Sentence selection"), 15, INK, true);
    au_button = new AuditionButton([this] {
        if (path_) emit auditionRequested(*path_);
    });
    au_button->setEnabled(false);
    play_button = new Button(
        Tr::tr("▶ Play"), [this] { toggle_play(); }, true);
    play_button->setEnabled(false);
    play_button->setToolTip(
        Tr::tr("Play / pause (Space). Click the waveform to seek. Preview includes silence "
               "edits; volume boost is applied on export."));
    // The exact inverse of the zoom-in factor, so one step out undoes one step in.
    zoom_out_button = new Button(QStringLiteral("−"), [this] { wave->zoom(1.0 / 1.8); });
    zoom_out_button->setFixedWidth(38);
    zoom_in_button = new Button(QStringLiteral("+"), [this] { wave->zoom(1.8); });
    zoom_in_button->setFixedWidth(38);
    fit_button = new Button(Tr::tr("Fit"), [this] { wave->fit(); });
    fit_button->set_minimum_floor(60);
    selection_button = new Button(Tr::tr("Selection"), [this] { wave->fit_selection(); });
    selection_button->set_minimum_floor(60);
    fullscreen_button = new Button(Tr::tr("Full screen"), [this] {
        if (path_) emit fullscreenRequested(*path_);
    });
    top->addWidget(title);
    top->addWidget(au_button);
    top->addStretch();
    for (QWidget* w : {static_cast<QWidget*>(play_button), static_cast<QWidget*>(zoom_out_button),
                       static_cast<QWidget*>(zoom_in_button), static_cast<QWidget*>(fit_button),
                       static_cast<QWidget*>(selection_button), static_cast<QWidget*>(fullscreen_button)})
        top->addWidget(w);
    col->addLayout(top);

    // Tool row
    auto* tools = new QHBoxLayout;
    silence_left = new Button(Tr::tr("Silence"), [this] {
        if (path_) emit silenceRequested(*path_, Side::Left);
    });
    mode_picker = new QComboBox;
    mode_picker->addItems({Tr::tr("Waveform"), Tr::tr("Spectral frequency")});
    mode_picker->setMinimumWidth(154);
    reset_silence = new Button(Tr::tr("Reset silence"), [this] {
        if (path_) emit resetSilenceRequested(*path_);
    });
    undo_button = new Button(Tr::tr("Undo"), [this] {
        if (path_) emit undoRequested(*path_);
    });
    silence_right = new Button(Tr::tr("Silence"), [this] {
        if (path_) emit silenceRequested(*path_, Side::Right);
    });
    tools->addWidget(silence_left);
    tools->addWidget(label(Tr::tr("Before IN"), 11, MUTED));
    tools->addStretch();
    tools->addWidget(mode_picker);
    tools->addWidget(reset_silence);
    tools->addWidget(undo_button);
    tools->addStretch();
    tools->addWidget(label(Tr::tr("After OUT"), 11, MUTED));
    tools->addWidget(silence_right);
    col->addLayout(tools);

    wave = new Waveform;
    if (compact_) wave->setMinimumHeight(100);
    // A focused button that hides or disables itself (Confirm, Undo, Silence) hands the
    // keyboard back to the plot, where Space plays, never to the next button.
    set_focus_home(this, wave);
    col->addWidget(wave, 1);
    // The strip takes the plot's pointer and connects to its signal at once, so the plot must be
    // made first.
    overview = new Overview(wave);
    overview->setFixedHeight(compact_ ? 30 : 38);
    col->addWidget(overview);

    silence_label = label(QString(), 11, ACCENT);
    silence_label->setWordWrap(true);
    col->addWidget(silence_label);

    // Made before the rows because its place depends on the layout: the footer when compact,
    // otherwise the review row.
    confirm_button = new Button(Tr::tr("Confirm selection"), [this] {
        if (path_) emit confirmRequested(*path_);
    });
    confirm_button->hide();

    auto* footer = new QHBoxLayout;
    play_time = label(QStringLiteral("0:00.000"), 12, ACCENT, true);
    range_label = label(Tr::tr("Drag the IN and OUT handles to choose the sentence."), 12, MUTED);
    zoom_label = label(QStringLiteral("1.0×"), 12, MUTED);
    footer->addWidget(play_time);
    footer->addWidget(range_label);
    footer->addStretch();
    footer->addWidget(zoom_label);
    if (compact_) {
        // Shown or not, Confirm keeps its place: the plot keeps one height from row to row.
        QSizePolicy keep = confirm_button->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        confirm_button->setSizePolicy(keep);
        footer->addWidget(confirm_button);
    }
    col->addLayout(footer);

    note = label(Tr::tr("Scroll to zoom · drag the background to pan · overview to navigate"), 11, MUTED);
    note->setWordWrap(true);
    note->setVisible(!compact_);
    col->addWidget(note);

    auto* review_row = new QHBoxLayout;
    review_label = label(QString(), 11, QStringLiteral("#ad650b"));
    review_label->setWordWrap(true);
    review_label->hide();
    review_row->addWidget(review_label, 1);
    if (!compact_) review_row->addWidget(confirm_button);
    col->addLayout(review_row);

    if (compact_) {
        // Runs after the rows are in the panel's layout: only then are the buttons children of
        // this panel, which is where findChildren looks.
        for (Button* b : findChildren<Button*>()) {
            b->setMinimumHeight(30);
            b->setMaximumHeight(30);
        }
        mode_picker->setStyleSheet(QStringLiteral("QComboBox { padding: 4px 8px; min-height: 20px; }"));
    }

    // Names for finding the parts from outside (tests), as their pointers stay private.
    const std::pair<QObject*, const char*> names[] = {
        {title, "title"},
        {au_button, "audition"},
        {play_button, "play"},
        {zoom_out_button, "zoomOut"},
        {zoom_in_button, "zoomIn"},
        {fit_button, "fit"},
        {selection_button, "fitSelection"},
        {fullscreen_button, "fullScreen"},
        {silence_left, "silenceLeft"},
        {mode_picker, "mode"},
        {reset_silence, "resetSilence"},
        {undo_button, "undo"},
        {silence_right, "silenceRight"},
        {silence_label, "silenceEdits"},
        {play_time, "playTime"},
        {range_label, "range"},
        {zoom_label, "zoom"},
        {note, "note"},
        {review_label, "review"},
        {confirm_button, "confirm"},
    };
    for (const auto& [object, name] : names)
        object->setObjectName(QLatin1String(name));

    // currentIndexChanged also fires for a change made by set_spectral, so both ways of switching
    // end in choose_mode. The activated signal below comes only from the user's own choice, so
    // switching by code leaves the keyboard focus where it is.
    connect(mode_picker, &QComboBox::currentIndexChanged, this, &WavePanel::choose_mode);
    // After a choice the arrows walk recordings again, not the picker's entries.
    connect(mode_picker, &QComboBox::activated, this, [this] {
        if (path_) focus_plot();
    });
    loads_ =
        std::make_unique<JobChannel<PanelLoad>>(this, std::chrono::milliseconds(LOAD_POLL_MS), 8,
                                                [this](std::vector<PanelLoad>& batch) { take_loads(batch); });
    // Starts paused. start_loading and make_spectrum_later resume the channel, and take_loads
    // pauses it again once no result is due.
    loads_->pause();
    connect(wave, &Waveform::viewportChanged, this, &WavePanel::update_range);
    connect(wave, &Waveform::selectionChanged, this, &WavePanel::changed);
    connect(wave, &Waveform::seekRequested, this, &WavePanel::seek);
    // A held key's last repeat, when its release never arrives (the window lost the
    // keyboard), still ends the burst as one selection.
    nudge_timer = new QTimer(this);
    nudge_timer->setSingleShot(true);
    nudge_timer->setInterval(1500);
    connect(nudge_timer, &QTimer::timeout, this, &WavePanel::commit_nudge);
    space = new QShortcut(QKeySequence(QStringLiteral("Space")), this);
    // Space works while the focus is on the panel or on a child of it, not from elsewhere in the
    // window.
    space->setContext(Qt::WidgetWithChildrenShortcut);
    connect(space, &QShortcut::activated, this, &WavePanel::toggle_play);
    if (player_) connect(player_, &Playback::changed, this, &WavePanel::sync_playback);
    // Puts the silence, undo and full-screen buttons into their state without a recording.
    set_edits(EditsMap{});
}

void WavePanel::load(const QString& new_path, SharedSamples samples, const Analysis& a) {
    drop_nudge();
    // A load still running keeps its older serial, so its result is dropped in take_recording
    // instead of replacing what is shown here.
    ++load_serial;
    load_pending = false;
    replacing_ = false;
    apply_editable();
    wave->set_message({});
    path_ = new_path;
    analysis_ = a;
    title->setText(QFileInfo(new_path).fileName());
    au_button->setEnabled(true);
    wave->load(samples, a.rate, a.start, a.end);
    set_analysis(a);
    // Comes after set_analysis, which applies the stored edits again; those still belong to the
    // previous recording.
    set_edits(EditsMap{});
    play_button->setEnabled(player_ != nullptr);
    if (player_) {
        player_->select(new_path, wave->samples(), wave->rate());
        sync_playback();
    }
}

// Shows the new name and analysis at once over an empty plot and lets a worker read the audio.
// path_ and analysis_ already describe the new recording while the plot has no samples, so code
// that needs audio must ask wave->loaded() and not just path_.
void WavePanel::load_later(const QString& new_path, SampleSource source, const Analysis& a) {
    // What this panel showed is no longer on screen, so it must not go on sounding.
    if (player_ && path_ && player_->path() == path_ && *path_ != new_path) player_->stop();
    drop_nudge();
    const quint64 serial = ++load_serial;
    load_pending = true;
    replacing_ = false;
    path_ = new_path;
    analysis_ = a;
    title->setText(QFileInfo(new_path).fileName());
    au_button->setEnabled(true);
    // A reference of our own keeps the old buffer alive through wave->clear(), so that its last
    // release can happen on the worker. release_elsewhere has to come after the clear, when the
    // plot no longer counts as a holder.
    SharedSamples shown = wave->samples();
    wave->clear(); // the empty plot until the recording arrives
    wave->set_awaiting(true);
    wave->set_message(Tr::tr("Loading %1 of audio…").arg(duration_text(a.duration)));
    release_elsewhere(std::move(shown));
    range_label->setText(Tr::tr("Drag the IN and OUT handles to choose the sentence."));
    zoom_label->clear();
    set_analysis(a);
    set_edits(EditsMap{});
    // Confirm, the room-tone buttons and their keys wait for the recording on screen.
    apply_editable();
    play_button->setEnabled(false);
    sync_playback();
    start_loading(serial, std::move(source), a.rate);
}

// Keeps the old audio on the plot until the new audio is ready, for edits to the recording already
// shown. A second replacement may overtake a first one, as the plot still shows this path. Without
// audio on the plot it falls back to load_later, and without a path it does nothing.
void WavePanel::replace_later(SampleSource source, const Analysis& a, const EditsMap& edits) {
    if (!path_ || !wave->loaded() || (load_pending && !replacing_)) {
        // Nothing on the plot to keep (or another recording on its way): load afresh.
        if (path_) {
            load_later(*path_, std::move(source), a);
            // Set after load_later, which empties the edits.
            set_edits(edits);
        }
        return;
    }
    const quint64 serial = ++load_serial;
    load_pending = true;
    replacing_ = true;
    // The handles would move a selection of the audio on screen, which the new edits no
    // longer describe: held until the new audio shows.
    apply_editable();
    // replacing_ is already true, so this updates the texts and leaves the handles on the old
    // audio alone.
    set_analysis(a);
    set_edits(edits);
    start_loading(serial, std::move(source), a.rate);
}

void WavePanel::start_loading(quint64 serial, SampleSource source, int rate) {
    // Reading, the envelope pyramid, the identity the transport compares and (in
    // spectral mode) the spectrogram of an hour-long recording take seconds: none of it
    // may hold up the window.
    const bool spectral = mode_picker->currentIndex() == 1;
    ++started_;
    // The lambda captures the queue and the counter, not the panel, so the worker touches no
    // widget or member. A result travels back only through the queue.
    start_worker(std::make_shared<StopFlag>(), [loads = loads_->queue(), finished = finished_, serial,
                                                source = std::move(source), rate, spectral] {
        PanelLoad::Recording result;
        result.serial = serial;
        try {
            SharedSamples samples = source();
            if (!samples) throw Failure(Tr::tr("The recording could not be read."));
            samples->identity();
            result.content = std::make_shared<WaveformContent>(
                WaveformContent::prepare(std::move(samples), rate, spectral));
        } catch (const std::exception& e) {
            result.error = failure_text(e);
        } catch (...) {
            result.error = Tr::tr("The recording could not be read.");
        }
        // Posted after a failure too, with the error text and no content. Without that message
        // load_pending would stay set and the panel would remain locked.
        loads->post(PanelLoad{std::move(result)});
        ++*finished;
    });
    loads_->resume();
}

void WavePanel::poll_loading() {
    loads_->poll();
}

void WavePanel::take_loads(std::vector<PanelLoad>& batch) {
    for (PanelLoad& load : batch) {
        if (auto* recording = std::get_if<PanelLoad::Recording>(&load.result))
            take_recording(*recording);
        else
            take_spectrum(std::get<PanelLoad::Spectrum>(load.result));
    }
    // Nothing on its way: the channel stops ticking until the next load.
    // Counted before the queue is looked at: a worker posts before it counts itself.
    const bool all_posted = finished_->load() == started_;
    if (!load_pending && spectra_pending_ <= 0 && all_posted && loads_->queue()->size() == 0) loads_->pause();
}

void WavePanel::take_recording(PanelLoad::Recording& r) {
    // A result for a recording no longer asked for (another one was selected since, or
    // the panel was cleared or loaded directly) is dropped.
    if (!load_pending || r.serial != load_serial || !path_) {
        release_elsewhere(std::move(r.content));
        return;
    }
    load_pending = false;
    if (!r.content) {
        // Copied because clear() resets path_. The messages follow the clear for a similar reason,
        // as it empties the plot's message and writes its own note.
        const QString failed = *path_;
        clear();
        // The empty plot says what happened instead of inviting a selection.
        wave->set_message(
            Tr::tr("%1 could not be read. Choose another recording.").arg(QFileInfo(failed).fileName()));
        note->setText(Tr::tr("This recording could not be read."));
        emit loadFailed(failed, r.error);
        return;
    }
    if (replacing_)
        show_replaced(std::move(*r.content));
    else
        show_loaded(std::move(*r.content));
}

// Counts the request as answered even when no views came. The spectrogram is used only if the plot
// still shows the very buffer it was made from and has none yet; otherwise it is dropped.
void WavePanel::take_spectrum(PanelLoad::Spectrum& s) {
    --spectra_pending_;
    // Only this buffer's request is closed. One made since for another recording stays open, so
    // that it is not asked for twice.
    if (spectrum_asked == s.samples) spectrum_asked.reset();
    if (s.views && wave->samples() == s.samples && wave->spectrum().isNull())
        wave->set_spectrum(std::move(s.views));
    release_elsewhere(std::move(s.samples));
}

void WavePanel::show_loaded(WaveformContent content) {
    // The record may have changed while the recording loaded; the edits set meanwhile
    // belong to this path and stay.
    const Analysis a = *analysis_;
    wave->set_message({});
    wave->load(std::move(content), a.rate, a.start, a.end);
    set_analysis(a);
    apply_editable();
    play_button->setEnabled(player_ != nullptr);
    if (player_) {
        // Held across select, so that the player's switch to the new buffer does not free the old
        // one on the GUI thread.
        SharedSamples previous = player_->samples();
        player_->select(*path_, wave->samples(), wave->rate());
        release_elsewhere(std::move(previous));
        sync_playback();
    }
    // The spectrogram is missing when the user switched to spectral mode after the load began,
    // since the worker was told the mode at its start.
    if (wave->mode() == Waveform::Mode::spectral && wave->spectrum().isNull()) make_spectrum_later();
    emit audioShown(*path_);
}

// The replacement's counterpart of show_loaded: it passes the new audio to replace_samples instead
// of loading the plot afresh. load_pending was already unset by take_recording, so apply_editable
// can unlock the handles here.
void WavePanel::show_replaced(WaveformContent content) {
    const Analysis a = *analysis_;
    SharedSamples previous = wave->samples();
    wave->replace_samples(std::move(content), a);
    release_elsewhere(std::move(previous));
    // Must precede set_analysis, which leaves the handles alone while this is true.
    replacing_ = false;
    apply_editable();
    set_analysis(a);
    // Unlike after a fresh load, the player is given the new audio only if it is already on this
    // path; a player busy with another recording is left there.
    if (player_ && player_->path() == path_) {
        SharedSamples played = player_->samples();
        player_->select(*path_, wave->samples(), wave->rate());
        release_elsewhere(std::move(played));
        sync_playback();
    }
    if (wave->mode() == Waveform::Mode::spectral && wave->spectrum().isNull()) make_spectrum_later();
    emit audioShown(*path_);
}

void WavePanel::choose_mode(int index) {
    if (index != 1) {
        wave->set_mode(Waveform::Mode::waveform);
        return;
    }
    // Without a recording there is nothing to compute yet, so no job is started; the one that is
    // loaded later gets its spectrogram on arrival.
    const bool later = wave->loaded() && wave->spectrum().isNull();
    wave->set_mode(Waveform::Mode::spectral, !later);
    if (later) make_spectrum_later();
}

void WavePanel::make_spectrum_later() {
    // Switching back and forth while one is being made asks for it once.
    if (spectrum_asked && spectrum_asked == wave->samples()) return;
    spectrum_asked = wave->samples();
    ++spectra_pending_;
    ++started_;
    start_worker(std::make_shared<StopFlag>(), [loads = loads_->queue(), finished = finished_,
                                                samples = wave->samples(), rate = wave->rate()] {
        PanelLoad::Spectrum result;
        result.samples = samples;
        try {
            result.views = SpectrumViews::shared(samples, rate);
        } catch (...) {
            // Out of memory at worst: the plot stays empty, as for a recording not shown.
        }
        // Posted even without views, so that take_spectrum can bring spectra_pending_ down again;
        // otherwise the channel would tick on for good.
        loads->post(PanelLoad{std::move(result)});
        ++*finished;
    });
    loads_->resume();
}

// Throws away moves made by keys, where commit_nudge hands them on. The calls that switch or clear
// the recording run it first, so that the timer cannot apply a selection of the old recording to
// the next one.
void WavePanel::drop_nudge() {
    nudge_pending_ = false;
    nudge_timer->stop();
}

void WavePanel::clear() {
    drop_nudge();
    ++load_serial;
    load_pending = false;
    replacing_ = false;
    apply_editable();
    // The transport is compared with path_, so it must be stopped before path_ is reset. It is
    // left running if it plays something else.
    if (player_ && path_ && player_->path() == path_) player_->stop();
    path_.reset();
    analysis_.reset();
    SharedSamples shown = wave->samples();
    wave->clear();
    wave->set_message({});
    release_elsewhere(std::move(shown));
    wave->update();
    overview->update();
    title->setText(Tr::tr("Sentence selection"));
    au_button->setEnabled(false);
    note->setText(Tr::tr("Select a recording to inspect it."));
    range_label->setText(Tr::tr("Drag the IN and OUT handles to choose the sentence."));
    zoom_label->clear();
    confirm_button->hide();
    review_label->hide();
    // With path_ empty this also disables the silence, undo and full-screen buttons.
    set_edits(EditsMap{});
    play_button->setEnabled(false);
    // Takes the playhead off the plot and sets the clock back to 0:00.000, as no path counts as
    // active.
    sync_playback();
}

void WavePanel::set_analysis(const Analysis& a) {
    analysis_ = a;
    // While new audio is on its way the handles stay where they are on the audio shown;
    // it takes this selection when it arrives.
    if (!replacing_) {
        wave->set_selection(a.start, a.end);
        wave->update();
        update_range();
    }

    const QString volume = volume_text(a);
    note->setText(volume);
    const QStringList reasons = core_texts(review_reasons(a));
    const QString all = reasons.join(QLatin1Char('\n'));
    QString review;
    if (!reasons.isEmpty()) {
        review = Tr::tr("Needs review · %1").arg(reasons.first());
        if (reasons.size() > 1)
            review = Tr::tr("%1 (+%2 more; hover for details)", nullptr, int(reasons.size() - 1))
                         .arg(review, grouped(qint64(reasons.size() - 1)));
    }
    review_label->setText(review);
    review_label->setToolTip(all);
    review_label->setVisible(!reasons.isEmpty() && !compact_);
    // In the compact layout the review label stays hidden, so the tooltips of the title and of
    // Confirm are where the reasons can be read.
    title->setToolTip(reasons.isEmpty() ? a.name : all);
    confirm_button->setToolTip(all);
    // Offered for a flagged recording and also for one without a detected sentence, where the user
    // has to vouch for the boundaries.
    confirm_button->setVisible(!a.review.isEmpty() || !a.detected);
    // Follows the plot's state and not editable_, so that a load under way holds Confirm back too.
    confirm_button->setEnabled(wave->editable());
    wave->setToolTip(volume + QLatin1Char('\n') + Tr::tr(WAVE_HELP));
    // The same edits again: the Silence buttons depend on where IN and OUT lie, which may just
    // have changed.
    set_edits(edits_);
}

void WavePanel::set_editable(bool editable) {
    // Remembers what the caller asked for on its own. apply_editable combines it with
    // load_pending, so a finished load restores this wish without the caller repeating it.
    editable_ = editable;
    apply_editable();
}

void WavePanel::apply_editable() {
    // Held while new audio is on its way: a change or a confirmation would act on a
    // recording the user does not see yet.
    const bool editable = editable_ && !load_pending;
    wave->set_editable(editable);
    confirm_button->setEnabled(editable);
    set_edits(edits_);
}

bool WavePanel::spectral() const {
    return mode_picker->currentIndex() == 1;
}

void WavePanel::set_spectral(bool spectral) {
    // The picker is the one record of the mode. Setting its index runs choose_mode through the
    // signal, and an unchanged index does nothing.
    mode_picker->setCurrentIndex(spectral ? 1 : 0);
}

void WavePanel::set_fullscreen_shown(bool shown) {
    fullscreen_button->setText(shown ? Tr::tr("Exit full screen") : Tr::tr("Full screen"));
}

void WavePanel::focus_plot() {
    wave->setFocus();
}

bool WavePanel::silence_offered(Side side) const {
    return (side == Side::Left ? silence_left : silence_right)->isEnabled();
}

bool WavePanel::confirm_offered() const {
    // isVisibleTo asks whether the button would show if the panel did, so the answer also holds
    // while the panel itself is hidden.
    return confirm_button->isVisibleTo(this) && confirm_button->isEnabled();
}

// Empty when the button is offered. Otherwise the checks go from the general cause to the
// particular one, so that the last texts are reached only when IN is at the very start or OUT at
// the very end.
QString WavePanel::silence_refusal(Side side) const {
    if (silence_offered(side)) return {};
    const bool left = side == Side::Left;
    if (!path_ || !analysis_) return Tr::tr("No room tone: select a recording first.");
    if (!wave->loaded()) return Tr::tr("No room tone yet: the recording is still loading.");
    if (!wave->editable()) return Tr::tr("No room tone now: wait until the running job has ended.");
    return left ? Tr::tr("Nothing to replace before IN: the sentence starts at the very beginning.")
                : Tr::tr("Nothing to replace after OUT: the sentence runs to the very end.");
}

QString WavePanel::confirm_refusal() const {
    if (confirm_offered()) return {};
    if (!path_ || !analysis_) return Tr::tr("Nothing to confirm: select a recording first.");
    if (load_pending && !replacing_) return Tr::tr("Nothing to confirm yet: the recording is still loading.");
    // Visible but disabled, as an offered button returned at the top: the panel is locked, for
    // example while a replacement is on its way.
    if (confirm_button->isVisibleTo(this))
        return Tr::tr("Nothing to confirm yet: wait until the current change is shown.");
    // Confirming accepts boundaries; what remains flagged is about the level.
    const QList<Reason> kept = reasons_after_confirm(*analysis_);
    if (kept.contains(Reason::LowPeak))
        return Tr::tr("Nothing to confirm: low volume stays flagged until the level changes.");
    if (kept.contains(Reason::Clipping))
        return Tr::tr("Nothing to confirm: clipping stays flagged until the level changes.");
    return Tr::tr("Nothing to confirm: these sentence boundaries need no review.");
}

// Moves one handle by a time step and leaves the recorded selection alone until commit_nudge. At
// 48,000 Hz, 10 ms are 480 frames and -10 ms are -480. Any side but "in" moves OUT. Returns false,
// with nothing changed, when there is no editable audio or a drag is going on.
bool WavePanel::nudge(const QString& side, int ms) {
    if (!path_ || !wave->loaded() || !wave->editable() || wave->drag() != Waveform::Drag::none) return false;
    const qint64 step = qint64(std::llround(double(wave->rate()) * double(ms) / 1000.0));
    qint64 start = wave->start();
    qint64 end = wave->end();
    if (side == QLatin1String("in"))
        start = std::clamp<qint64>(start + step, 0, end - 1);
    else
        end = std::clamp<qint64>(end + step, start + 1, wave->frames());
    nudge_pending_ = true;
    wave->set_selection(start, end);
    // Keep the moved handle on screen.
    const double handle = double(side == QLatin1String("in") ? start : end);
    if (handle < wave->left() || handle > wave->left() + wave->span())
        wave->view(handle - 0.5 * wave->span(), wave->span());
    wave->update();
    update_range();
    // Starting a running timer restarts it, so the 1.5 seconds count from the last step and a held
    // key makes one selection.
    nudge_timer->start();
    return true;
}

void WavePanel::commit_nudge() {
    nudge_timer->stop();
    // The flag is cleared before the callback runs, so a call that comes back in here finds
    // nothing pending and the burst is handed on once. It also makes calls without a pending nudge
    // harmless.
    if (!std::exchange(nudge_pending_, false)) return;
    // A handle being dragged meanwhile ends in a selection of its own, which carries
    // the moves made by keys as well.
    if (wave->drag() != Waveform::Drag::none) return;
    // One selection for the whole burst, exactly as a finished drag hands it on.
    changed(wave->start(), wave->end());
    // A change refused on the way (a job started meanwhile) puts the handles back.
    if (analysis_ && !replacing_ && wave->loaded()) {
        wave->set_selection(analysis_->start, analysis_->end);
        wave->update();
        update_range();
    }
}

// Returns an empty string once the boundary has been handed on, otherwise the reason to show the
// user. The handles are not moved here; the new boundaries go out through changed.
QString WavePanel::set_boundary_at_playhead(const QString& side) {
    if (!path_ || !wave->loaded() || !wave->editable()) return Tr::tr("The boundaries cannot move now.");
    const std::optional<qint64> head = wave->playhead();
    if (!head) return Tr::tr("Play or click the recording first to place the playhead.");
    // Done before IN and OUT are read: pending key moves become a selection of their own first,
    // and the handles may be put back if that selection is refused.
    commit_nudge();
    qint64 start = wave->start();
    qint64 end = wave->end();
    if (side == QLatin1String("in")) {
        // The selection must keep at least one frame: with OUT at 48,000 a playhead at 47,999 is
        // accepted and one at 48,000 is refused.
        if (*head >= end) return Tr::tr("IN must stay before OUT: the playhead is at or after OUT.");
        start = std::max<qint64>(0, *head);
    } else {
        if (*head <= start) return Tr::tr("OUT must stay after IN: the playhead is at or before IN.");
        end = std::min(*head, wave->frames());
    }
    changed(start, end);
    return {};
}

void WavePanel::play_selection() {
    if (!player_ || !path_ || !wave->loaded()) return;
    // The transport may be on another recording, so this one is selected before it plays.
    // toggle_play and seek do the same. The range comes from the handles on the plot and so
    // includes key moves not yet committed.
    player_->select(*path_, wave->samples(), wave->rate());
    player_->play_range(wave->start(), wave->end());
}

void WavePanel::zoom_to_selection() {
    if (wave->loaded()) wave->fit_selection();
}

void WavePanel::update_range() {
    if (!wave->loaded()) return;
    const double r = double(wave->rate());
    range_label->setText(Tr::tr("IN  %1s     OUT  %2s     ·     %3s selected")
                             .arg(fixed(double(wave->start()) / r, 3), fixed(double(wave->end()) / r, 3),
                                  fixed(double(wave->end() - wave->start()) / r, 3)));
    // The whole length over the visible span: 480,000 frames with 48,000 in view read as 10.0×.
    // The lower limit of 1 avoids a division by zero.
    const double factor = double(wave->samples()->frames()) / std::max(1.0, wave->span());
    const QString detail = wave->mode() == Waveform::Mode::spectral
                               ? Tr::tr("%1 Hz").arg(grouped(qint64(round_half_even(wave->frequency_max()))))
                               : Tr::tr("±%1 samples").arg(grouped(qint64(round_half_even(wave->scale()))));
    zoom_label->setText(Tr::tr("Time %1× · %2").arg(fixed(factor, 1), detail));
}

// Stores the edits and works out the buttons that depend on them, on the handles and on the lock.
// Other methods therefore call it with edits_ itself as a plain refresh.
void WavePanel::set_edits(const EditsMap& new_edits) {
    edits_ = new_edits;
    QStringList parts;
    for (const auto& [side, edit] : edits_.entries())
        parts.append(
            (side == Side::Left ? Tr::tr("Before IN: %1") : Tr::tr("After OUT: %1")).arg(edit.description()));
    silence_label->setText(parts.join(QStringLiteral("   ·   ")));
    silence_label->setVisible(!edits_.empty() && !compact_);

    const bool allowed = path_.has_value() && wave->editable();
    const bool loaded = wave->loaded();
    silence_left->setEnabled(allowed && wave->start() > 0);
    // The length is read from the samples only when a recording is loaded. The comparison offers
    // this side only if something follows OUT.
    silence_right->setEnabled(allowed && loaded && wave->end() < (loaded ? wave->samples()->frames() : 0));
    reset_silence->setVisible(!edits_.empty());
    reset_silence->setEnabled(allowed);
    undo_button->setEnabled(allowed && undo_available_);
    fullscreen_button->setEnabled(path_.has_value());

    const QString without =
        Tr::tr("Replace this side with one whole quiet section of at least 1 second from "
               "another recording. This side takes the donor’s duration. Originals stay safe.");
    for (auto [button, side] : {std::pair{silence_left, Side::Left}, std::pair{silence_right, Side::Right}}) {
        const SilenceEdit* e = edits_.find(side);
        button->setText(e ? Tr::tr("Silence ✓") : Tr::tr("Silence"));
        button->setToolTip(
            e ? Tr::tr("Preview replacement: %1\nOne whole section; this side takes the donor’s duration. "
                       "Click for another donor. Reset silence restores both sides.")
                    .arg(e->description())
              : without);
    }
}

void WavePanel::set_undo(bool available, const QString& key) {
    // Kept because set_edits sets the button again on each refresh and needs to know whether there
    // is a step to undo.
    undo_available_ = available;
    QString tip = Tr::tr("Undo the last edit for this recording");
    if (!key.isEmpty()) tip += QStringLiteral(" (") + key + QLatin1Char(')');
    undo_button->setToolTip(tip);
    undo_button->setEnabled(available && path_.has_value() && wave->editable());
}

void WavePanel::changed(qint64 start, qint64 end) {
    // A handle pressed and released where it was is no edit: no manual selection, no
    // undo step.
    if (analysis_ && start == analysis_->start && end == analysis_->end) return;
    // Hands over the buffer on the plot with the boundaries, so the receiver knows which audio the
    // frame numbers refer to.
    if (callback_ && path_) callback_(*path_, start, end, wave->samples());
}

void WavePanel::toggle_play() {
    if (!player_ || !path_ || !wave->loaded()) return;
    player_->select(*path_, wave->samples(), wave->rate());
    player_->toggle();
}

void WavePanel::seek(qint64 frame) {
    if (!player_ || !path_ || !wave->loaded()) return;
    player_->select(*path_, wave->samples(), wave->rate());
    player_->seek(double(frame));
}

void WavePanel::sync_playback() {
    // The player may be on a recording other than the one shown. Then the plot gets no playhead,
    // the button offers Play and the clock reads zero.
    const bool active = player_ && path_ && player_->path() == path_;
    wave->set_playhead(active ? std::optional<qint64>(player_->frame()) : std::nullopt);
    const bool playing = active && player_->state() == Playback::State::playing;
    play_button->setText(playing ? Tr::tr("Pause") : Tr::tr("▶ Play"));
    const double seconds = active ? double(player_->frame()) / double(std::max(1, wave->rate())) : 0.0;
    play_time->setText(clock_text(seconds));
    // The view follows the sound only while the user is not dragging and no animation is moving
    // it, so the two do not fight over the position.
    if (playing && wave->loaded() && wave->drag() == Waveform::Drag::none && !wave->animating()) {
        const double f = double(player_->frame());
        if (f < wave->left() || f > wave->left() + wave->span())
            wave->view(f - 0.1 * wave->span(), wave->span());
    }
    wave->update();
    // The strip draws the playhead too, and a moving playhead need not change the view, so it is
    // repainted here explicitly.
    overview->update();
}

} // namespace pelmora
