#pragma once

#include "app/app_events.h"
#include "app/recording_session.h"
#include "app/review_store.h"
#include "core/export_process.h"
#include "core/folder_listing.h"
#include "core/silence.h"
#include "core/types.h"
#include "core/worker.h"
#include "gui/editor/editor_window.h"
#include "gui/settings/preferences.h"
#include "gui/settings/settings_dialog.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QSpinBox>
#include <QString>
#include <QStyledItemDelegate>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

class QCompleter;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QTableWidget;
class QTimer;

namespace pelmora {

class AuditionLauncher;
class Button;
class Playback;
class UpdateController;
class VolumeWindow;

// Paints a cell's background role under the style sheet's item look. With a
// `QTableWidget::item` rule in force Qt's own painting ignores that role, and flagged
// rows would lose their tint.
class RowTintDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

// A margin field that shows a plus sign on positive values (+25, 0, -50).
class MarginSpinBox : public QSpinBox {
    Q_OBJECT
  public:
    using QSpinBox::QSpinBox;

    QString textFromValue(int value) const override;
    int valueFromText(const QString& text) const override;
    QValidator::State validate(QString& text, int& pos) const override;
};

// The folder shown in the source field at start: the folder of the executable, or the
// folder holding the application bundle on macOS.
QString application_folder();

// The main window: owns every per-recording record of the session, runs at most one
// background job at a time and drains the workers' event queue on a 50 ms timer.
class App : public QMainWindow, public EditorHost, public HotkeyHost, public SettingsHost {
    Q_OBJECT
  public:
    // Reads and writes `store`, or the program's settings store when none is handed in.
    explicit App(QWidget* parent = nullptr, std::unique_ptr<Preferences> store = nullptr);
    ~App() override;

    // Lists the folder field's folder; fails with a sentence.
    FolderListing folder_paths() const;
    void choose();
    void settings();
    void set_busy(bool value);
    void scan_volume();
    void scan();
    // Opens what the command line or a drop names (app_open.cpp): a folder is analysed at
    // once, a WAV file analyses its folder and selects it when the run is done. Anything
    // else goes into the folder field with its sentence in the status line, unanalysed.
    void open_path(const QString& path);
    // Shows the folder field's whole list of recent folders, missing ones left out.
    void show_recent_folders();
    // Handles the events waiting from the running job now (the timer does so every
    // POLL_INTERVAL_MS).
    void poll() { jobs_.poll(); }
    JobChannel<AppEvent>& jobs() { return jobs_; }

    // Recording table (app_table.cpp).
    void row(RowKey key, const Analysis& analysis);
    void apply_row_filter(int row_index, RowKey key);
    void set_filter(const QString& mode);
    std::optional<RowKey> selected() const;
    void preview();
    void open_selected();
    void update_stats();

    // Editor coordination and undo (app_editing.cpp).
    void open_in_audition(QString path) override;
    // The recording as the selected row's load read it (nullptr for another one), or as
    // read from the file now.
    SharedSamples kept_source(const QString& path) const;
    SharedSamples source_of(const QString& path) const;
    // What an editor shows for `path`: its analysis on the edited timeline, and the source
    // its panel's worker reads the audio from. Fails with a sentence when the recording
    // cannot be opened.
    std::pair<SampleSource, Analysis> editor_audio(const QString& path);
    void watch_editor_load(WaveWindow* window);
    void open_editor(QString path);
    void forget_editor(QObject* window);
    void navigate_recording(QString path, int direction) override;
    // The analysed rows the table shows under its filter, in row order, with their
    // resolved paths: what Up and Down walk in the main window and in editor windows.
    std::vector<std::pair<RowKey, QString>> shown_rows() const;
    // Loads the recording of `key` (a row, or -1 for a file outside the table at
    // `target_path`) into the editor `window` that shows `from`; `position` and `count`
    // go into the status line. False when it could not be read (said in a message box).
    bool move_editor(WaveWindow* window, const QString& from, RowKey key, const QString& target_path,
                     qsizetype position, qsizetype count);
    void change_region(QString path, qint64 start, qint64 end, SharedSamples samples);
    void open_fullscreen(QString path);
    void refresh_audio(const QString& path);
    void sync_undo_buttons() override;
    void undo_edit(QString path) override;
    void confirm_region(QString path) override;
    Playback* shared_player() const override { return player; }
    void announce_audio_changed(QString path) override { session_.announce(path); }
    // The review state this window shows.
    RecordingSession& session() { return session_; }
    const RecordingSession& session() const { return session_; }

    // Room-tone jobs (app_silence.cpp).
    void replace_silence(QString path, QString side) override;
    void reset_silence(QString path) override;

    // What the shortcut filter and the Settings dialog see of the window.
    bool hotkeys_paused() const override { return busy; }
    void say(QString text) override;
    // Shows `text` when every panel of `path` shows its new audio (at once when none is
    // still loading), so that "Saved for export" never precedes what it describes.
    void say_when_shown(const QString& path, const QString& text);
    void audio_shown(const QString& path);
    WavePanel* panel_for_window(const QWidget* window) const override;
    const ShortcutMap& shortcut_map() const override { return hotkeys; }
    void set_shortcut_map(const ShortcutMap& map) override { hotkeys = map; }
    DetectionSettings detection() const override { return session_.detection(); }
    Preferences& settings_store() override { return *preferences; }
    UpdateController* update_controller() const override { return updater; }

    // Runs the Settings dialog modally; tests replace it to drive the dialog themselves.
    std::function<int(SettingsDialog&)> run_settings;

    // Saved review work.
    // Writes the recording's work as it now stands to the folder's review.
    void save_work(const QString& path);
    // "Discard saved review…": asks, then deletes the folder's saved work and analyses it again.
    void discard_review();
    // The panels showing these recordings show them without room tone, their edits gone.
    void show_as_read(const std::vector<QString>& paths);
    ReviewStore& review_store() { return review_store_; }

    // Export run (app_export.cpp).
    void export_copies();
    void open_output();

    // Every message box of the window goes through here; tests replace it so that they
    // never block on a modal dialog.
    struct MessageRequest {
        QMessageBox::Icon icon;
        QString title;
        QString text;
        QString details;
    };
    std::function<void(const MessageRequest&)> message_box;
    // Asks whether to close although review work has not been exported; true closes.
    // Tests replace it as they do message_box.
    std::function<bool(const QString& title, const QString& text)> confirm_discard;
    // Asks before the saved review of the folder is discarded; true discards.
    std::function<bool(const QString& title, const QString& text)> confirm_discard_review;
    // A warning question with `action` and Cancel (the default); true for `action`.
    bool ask(const QString& title, const QString& text, const QString& action);
    void show_message(QMessageBox::Icon icon, const QString& title, const QString& text,
                      const QString& details = {});

    // --- GUI thread only -------------------------------------------------------------
    std::map<RowKey, ExportRecord> last_results; // records of the latest export
    std::map<QString, WaveWindow*> windows;      // open editors by resolved path
    QPointer<VolumeWindow> volume_window;        // the library opened last
    ShortcutMap hotkeys;                         // editor action -> key sequence text
    QString review_filter = QStringLiteral("all");
    std::optional<QString> source;
    std::optional<QString> output;
    bool busy = false;
    // Close was pressed while busy; the job's final status says to close again.
    bool close_requested = false;
    std::optional<QString> loaded_path;
    int completed = 0;
    // The recording (its path in the run's listing) to select when the running analysis
    // is done, as asked for by the command line or a drop.
    std::optional<QString> pending_selection;
    // A status sentence waiting for a panel to show the change it describes.
    std::optional<std::pair<QString, QString>> shown_status;
    // The status line shows why the selected row could not be loaded; the next row
    // loaded clears it.
    bool load_failure_shown = false;
    // What the latest run restored, for its final status.
    int restored_count = 0;
    int room_tone_left_out = 0;
    QStringList set_aside;    // names of recordings changed since their work was saved
    QStringList review_notes; // sentences about the saved review found for the run

    // --- shared with the running worker ----------------------------------------------
    // The running job's stop flag and the queue its workers post to.
    JobChannel<AppEvent> jobs_;
    // The source buffer (before room-tone edits) of the recording the compact panel read
    // last, left here by its loading worker so that an editor opened on that recording,
    // a room-tone edit of it or a drag over its edits reads nothing again.
    struct ReadSource {
        std::mutex mutex;
        QString path;
        SharedSamples samples;
    };
    std::shared_ptr<ReadSource> read_source = std::make_shared<ReadSource>();

    // The one transport every panel plays through.
    Playback* player = nullptr;
    // The per-user settings store and the filter that turns keys into editor actions.
    std::unique_ptr<Preferences> preferences;
    EditorHotkeys* hotkey_handler = nullptr;
    // Finds Adobe Audition and opens recordings in it.
    std::unique_ptr<AuditionLauncher> audition;
    // Update checks and downloads; created last, shut down when the window closes.
    UpdateController* updater = nullptr;

    // Widgets.
    QLineEdit* folder = nullptr;
    QTableWidget* table = nullptr;
    QLabel* status = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* filter_summary = nullptr;
    QList<QLabel*> stat_labels;
    QList<QFrame*> stat_cards;
    QLabel* hero_title = nullptr;
    QLabel* hero_subtitle = nullptr;
    QFrame* wave_card = nullptr;
    WavePanel* panel = nullptr;
    Button* settings_button = nullptr;
    Button* browse_button = nullptr;
    Button* analyze_button = nullptr;
    Button* scan_volume_button = nullptr;
    Button* export_button = nullptr;
    Button* cancel_button = nullptr;
    Button* output_button = nullptr;
    Button* discard_button = nullptr;
    Button* all_button = nullptr;
    Button* review_button = nullptr;
    // The folder field's list of recent folders, and what covers the window while a
    // folder or recording is dragged over it.
    QCompleter* recent = nullptr;
    QLabel* drop_hint = nullptr;

    static constexpr int MAX_EVENTS_PER_POLL = 120;
    static constexpr int POLL_INTERVAL_MS = 50;

  signals:
    void busyChanged(bool value);
    void audioChanged(QString path);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void build_layout();
    void fit_columns();
    QWidget* build_sidebar();
    QWidget* build_workspace();
    // The recent-folder list and the drop hint (app_open.cpp).
    void build_opening();
    void remember_folder(const QString& folder);
    void select_pending_recording();
    // Starts the analysis run of a listed folder.
    void start_scan(const FolderListing& listing);

    void handle_batch(std::vector<AppEvent>& batch);
    void handle(const AnalysisEvent& e);
    void handle(const ErrorEvent& e);
    void handle(const ScanDoneEvent& e);
    void handle(const ProcessedEvent& e);
    void handle(const ProcessErrorEvent& e);
    void handle(const ExportDoneEvent& e);
    void handle(const FatalEvent& e);
    void handle(const SilenceProgressEvent& e);
    void handle(const SilenceReadyEvent& e);
    void handle(const SilenceErrorEvent& e);
    // The panels showing a path: the main one (when it does) and its editor's.
    std::vector<WavePanel*> panels_showing(const QString& path) const;

    // Review flags of each row, kept with the row so that filters and counters never
    // recompute every recording's reasons.
    struct RowFlags {
        bool error = false;
        bool needs_review = false;
        bool eligible = false;
    };
    std::map<RowKey, RowFlags> flags;

    RecordingSession session_;
    // Declared after the session: goes first, writing what is waiting.
    ReviewStore review_store_;
};

} // namespace pelmora
