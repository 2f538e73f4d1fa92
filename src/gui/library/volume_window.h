#pragma once

// The "Volume library" window: every recording of the folder as a tile, measured one
// by one on the window's own worker and measured again whenever the owner announces
// a change.

#include "core/volume_scan.h"
#include "gui/library/tile_model.h"

#include <QDialog>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QTimer;

namespace pelmora {

class Button;
class TileDelegate;
class TileView;

// What the window reads from its owner, on the GUI thread, each time it queues a
// measurement. A missing function reads as the owner lacking that state: no cached
// analysis, no selection, no edits, the default detection settings.
struct LibraryOwner {
    std::function<std::optional<Analysis>(const QString& path)> cache;
    std::function<std::optional<Selection>(const QString& path)> overrides;
    std::function<EditsMap(const QString& path)> silence_edits;
    std::function<DetectionSettings()> detection;
};

class VolumeWindow : public QDialog {
    Q_OBJECT
  public:
    // Opens itself. `master` is the owner and Qt parent; the owner connects its change
    // signal to refresh_path. `measure` replaces the measurement (tests); the default is
    // measure_recording.
    VolumeWindow(QWidget* master, const QString& folder, const QStringList& paths, LibraryOwner owner = {},
                 MeasureFunction measure = {});
    ~VolumeWindow() override;

    // Queues a measurement of record `index`; priority 0 jumps ahead of the initial scan.
    void enqueue(int index, int priority = REMEASURE_PRIORITY);
    MeasurementSnapshot snapshot(const QString& path) const;
    void toggle_fullscreen();
    // Escape: leaves full screen, or closes the window.
    void reject() override;
    void update_summary();
    // Applies up to MAX_RESULTS_PER_POLL results now; the channel's timer does so every
    // POLL_MS.
    void poll() { results_.poll(); }
    // The measurements' way back from the worker, with its timer.
    JobChannel<MeasurementEvent, BoundedQueue<MeasurementEvent>>& results() { return results_; }
    void open_tile(const QModelIndex& index);
    void toggle_blue();
    void stop_scan();

    static constexpr int POLL_MS = 60;
    static constexpr int MAX_RESULTS_PER_POLL = 200;

    // Progress of the scan, as the summary line reports it.
    bool scan_finished() const { return finished; } // every queued job answered
    qint64 jobs_queued() const { return sequence; } // jobs queued so far
    qint64 jobs_pending() const { return pending; } // queued, answer not yet taken
    int measured() const { return completed; }      // records with an accepted result
    int measurements_requested(int index) const { return revisions.at(std::size_t(index)); }
    // Whether leaving full screen goes back to a maximized window.
    bool restores_maximized() const { return was_maximized; }
    // The queues the worker shares (tests wait on its answers, and on its release).
    std::shared_ptr<LibraryChannel> worker_channel() const { return channel; }

  public slots:
    // The owner changed a recording: measure it again ahead of the rest. Paths of
    // other folders, and calls after closing, are ignored.
    void refresh_path(QString path);

  signals:
    // A tile was clicked: the owner opens the waveform editor for `path`.
    void openRequested(QString path);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QWidget* build_heading();
    QWidget* build_legends();

    // --- GUI thread only -------------------------------------------------------------
    TileModel* model = nullptr;    // its records are the window's records
    QHash<QString, int> lookup;    // path -> record index
    std::vector<int> revisions;    // per record, measurements requested so far
    qint64 sequence = 0;           // jobs queued so far
    qint64 pending = 0;            // jobs queued whose answer was not yet taken
    int completed = 0;             // records with at least one accepted result
    bool finished = false;         // every queued job answered
    std::map<QString, int> counts; // band -> records now in it, for every band of COLORS
    bool was_maximized = false;
    LibraryOwner owner;

    // --- shared with the worker: the jobs, the results and the two flags -------------
    std::shared_ptr<LibraryChannel> channel;
    // Its results queue, drained on the GUI thread.
    JobChannel<MeasurementEvent, BoundedQueue<MeasurementEvent>> results_;

    // Widgets. Tests find them by object name: the model "tiles", "search", "summary",
    // "blueChip", "stopScan", "fullScreen", "done".
    QLineEdit* search = nullptr;
    QLabel* summary = nullptr;
    QLabel* no_match = nullptr; // "No recording matches" when the search leaves no tile
    TileView* view = nullptr;
    TileDelegate* delegate = nullptr;
    QProgressBar* progress = nullptr;
    Button* blue_chip = nullptr;
    Button* stop_button = nullptr;
    Button* fullscreen_button = nullptr;
    Button* done_button = nullptr;

    void handle_results(std::vector<MeasurementEvent>& events);
};

} // namespace pelmora
