#pragma once

#include "core/silence.h"
#include "core/types.h"
#include "core/worker.h"

#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QComboBox;
class QLabel;
class QShortcut;
class QTimer;

namespace pelmora {

class AuditionButton;
class Button;
class Overview;
class Playback;
class Waveform;
struct SpectrumViews;
struct WaveformContent;

// Produces the buffer a panel is to show (read, edits applied). Runs on a worker thread:
// it captures values only, never a window.
using SampleSource = std::function<SharedSamples()>;

// A source that does its work once, for whichever worker asks first, and hands every
// caller that one buffer (or that failure): panels showing the same recording share
// one read of it.
SampleSource read_once(SampleSource source);

// What a panel's loading workers hand back to it through its job channel.
struct PanelLoad {
    // One recording read and prepared for `serial`, or the sentence it failed with.
    struct Recording {
        quint64 serial = 0;
        std::shared_ptr<WaveformContent> content;
        QString error;
    };
    // A spectrogram made for the buffer `samples` after a switch to spectral mode.
    struct Spectrum {
        SharedSamples samples;
        std::shared_ptr<const SpectrumViews> views;
    };
    std::variant<Recording, Spectrum> result;
};

// Called when a handle drag ends: (path, IN, OUT, the panel's buffer), in the panel's
// timeline. The path is a copy: the receiver may load another recording into this panel.
using RegionCallback = std::function<void(QString path, qint64 start, qint64 end, SharedSamples samples)>;

// The editing unit around one waveform. It edits nothing itself: a finished drag goes
// to the region callback and every other edit is a signal carrying the recording's
// path; the main window pushes the results back. GUI thread only.
class WavePanel : public QWidget {
    Q_OBJECT
  public:
    explicit WavePanel(RegionCallback callback = {}, bool compact = false, Playback* player = nullptr,
                       QWidget* parent = nullptr);

    void load(const QString& path, SharedSamples samples, const Analysis& a);
    // Shows the recording's name and an empty plot at once, and loads it when a worker
    // has read and prepared it. A newer load or a clear makes the result stale: dropped.
    void load_later(const QString& path, SampleSource source, const Analysis& a);
    // Takes what the workers finished (called by the job channel's timer, which ticks
    // only while something is on its way; tests call it).
    void poll_loading();
    bool loading() const { return load_pending; }
    void clear();
    void set_analysis(const Analysis& a);
    void set_edits(const EditsMap& edits);
    void set_undo(bool available, const QString& key = {});
    // Whether the user may change the recording now (not while a job runs): the handles,
    // Confirm, the room-tone buttons and Undo follow it.
    void set_editable(bool editable);
    // New audio for the recording shown (a room-tone edit, its reset, an undo), described
    // by `a` and `edits`. The plot keeps the audio it has, with the handles and the edit
    // buttons held, until a worker has read and prepared the new buffer; then it takes
    // it and keeps the view. A newer load or replace, or a clear, makes the result
    // stale; a failure clears the panel and reports loadFailed. Without a recording
    // shown it loads, as load_later does.
    void replace_later(SampleSource source, const Analysis& a, const EditsMap& edits);
    bool replacing() const { return replacing_; }
    // The display picker: waveform or spectral frequency.
    bool spectral() const;
    void set_spectral(bool spectral);
    // The caption of the full-screen button, for the window that shows this panel.
    void set_fullscreen_shown(bool shown);
    // Gives the keyboard to the plot, where Space plays.
    void focus_plot();
    void update_range();
    void changed(qint64 start, qint64 end);
    void toggle_play();
    void seek(qint64 frame);
    void sync_playback();

    // What the panel shows, read by the main window, the editor window and the shortcuts.
    const std::optional<QString>& path() const { return path_; }
    const std::optional<Analysis>& analysis() const { return analysis_; }
    const EditsMap& edits() const { return edits_; }
    bool compact() const { return compact_; }
    Playback* player() const { return player_; }
    bool undo_available() const { return undo_available_; }
    // Whether the room-tone button of `side` and Confirm are offered
    // now, as a keyboard shortcut for them must respect.
    bool silence_offered(Side side) const;
    // Why the room tone of `side` is not offered now, for a key that asked; empty when it is.
    QString silence_refusal(Side side) const;
    bool confirm_offered() const;
    // Why Confirm is not offered now, for the status line ("Nothing to confirm: low
    // volume stays flagged until the level changes"); empty when it is.
    QString confirm_refusal() const;

    // Boundary keys. A nudge moves IN ("in") or OUT ("out") by `ms` (negative: earlier)
    // on the plot at once; the moves of one held key are kept as one selection by
    // commit_nudge (on the key's release, before any other action, or after a pause), which
    // hands it to the region callback as a finished drag does. False when the handles
    // cannot move now.
    bool nudge(const QString& side, int ms);
    void commit_nudge();
    bool nudge_pending() const { return nudge_pending_; }
    // Puts IN or OUT at the playhead, as one finished drag; the sentence for the status
    // line when it cannot ("Play or click the recording first to place the playhead."),
    // else empty.
    QString set_boundary_at_playhead(const QString& side);
    // Plays IN to OUT and stops at OUT.
    void play_selection();
    void zoom_to_selection();
    // Loads and spectrograms the workers have finished and are still being made, for
    // tests that wait on them.
    int finished_jobs() const { return finished_->load(); }
    int spectra_pending() const { return spectra_pending_; }

    static constexpr int LOAD_POLL_MS = 20;

    // "1:05.000" for 65 seconds.
    static QString clock_text(double seconds);
    // "60:00" for an hour, "0:03" for 2.6 seconds: whole minutes and seconds.
    static QString duration_text(double seconds);

  signals:
    // Every request carries its own copy of the path: a receiver that loads another
    // recording into this panel (a filter change, navigation) must not see the path it
    // acts on change under it.
    void auditionRequested(QString path);
    void confirmRequested(QString path);
    void fullscreenRequested(QString path);
    void silenceRequested(QString path, pelmora::Side side);
    void resetSilenceRequested(QString path);
    void undoRequested(QString path);
    // The recording's audio is on the plot: a load, or the new audio of a replace.
    void audioShown(QString path);
    // A load_later failed; the panel is cleared already.
    void loadFailed(QString path, QString message);

  private:
    // --- GUI thread only -------------------------------------------------------------
    RegionCallback callback_;
    std::optional<QString> path_;
    std::optional<Analysis> analysis_;
    EditsMap edits_;
    const bool compact_;
    Playback* const player_;
    bool undo_available_ = false;
    quint64 load_serial = 0;     // the latest load asked for; results of others are stale
    bool load_pending = false;   // a load_later whose result has not been taken yet
    bool replacing_ = false;     // the pending load is a replace_later: the old plot stays
    bool editable_ = true;       // as the main window asks; held while replacing
    bool nudge_pending_ = false; // the handles moved by keys, not yet handed on
    QTimer* nudge_timer = nullptr;
    int spectra_pending_ = 0;
    SharedSamples spectrum_asked; // the buffer whose spectrogram a worker is making
    // Workers post recordings read and spectrograms made here; its queue is shared with
    // them and may outlive the panel.
    std::unique_ptr<JobChannel<PanelLoad>> loads_;
    // Workers done posting, counted for tests that wait on them.
    std::shared_ptr<std::atomic<int>> finished_ = std::make_shared<std::atomic<int>>(0);
    // Workers started: the channel stops ticking only once every one of them has posted
    // and its result was taken, so a late result for a recording no longer shown (an
    // undo overtaken by the next one) never waits in the queue, holding its audio, until
    // the next load.
    int started_ = 0;

    // Widgets (GUI thread only); tests find them by their object names.
    QLabel* title = nullptr;
    AuditionButton* au_button = nullptr;
    Button* play_button = nullptr;
    Button* zoom_out_button = nullptr;
    Button* zoom_in_button = nullptr;
    Button* fit_button = nullptr;
    Button* selection_button = nullptr;
    Button* fullscreen_button = nullptr;
    Button* silence_left = nullptr;
    QComboBox* mode_picker = nullptr;
    Button* reset_silence = nullptr;
    Button* undo_button = nullptr;
    Button* silence_right = nullptr;
    Waveform* wave = nullptr;
    Overview* overview = nullptr;
    QLabel* silence_label = nullptr;
    QLabel* play_time = nullptr;
    QLabel* range_label = nullptr;
    QLabel* zoom_label = nullptr;
    QLabel* note = nullptr;
    QLabel* review_label = nullptr;
    Button* confirm_button = nullptr;
    QShortcut* space = nullptr;

    void start_loading(quint64 serial, SampleSource source, int rate);
    void take_loads(std::vector<PanelLoad>& batch);
    void take_recording(PanelLoad::Recording& r);
    void take_spectrum(PanelLoad::Spectrum& s);
    void show_loaded(WaveformContent content);
    void show_replaced(WaveformContent content);
    void apply_editable();
    // Another recording comes: moves not yet handed on belong to the one that goes.
    void drop_nudge();
    void make_spectrum_later();
    void choose_mode(int index);
};

} // namespace pelmora
