#pragma once

#include "app/app_events.h"
#include "app/convert_notice.h"
#include "app/editor_windows.h"
#include "app/folder_field.h"
#include "app/recording_panels.h"
#include "app/recording_session.h"
#include "app/recording_table.h"
#include "app/recording_table_view.h"
#include "app/review_actions.h"
#include "app/review_jobs.h"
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
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

class QBoxLayout;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QTimer;

namespace pelmora {

class AuditionLauncher;
class Button;
class Playback;
class UpdateController;
class VolumeWindow;

// The folder shown in the source field at start: the folder of the executable, or the
// folder holding the application bundle on macOS.
QString application_folder();

// The main window: a view of one review session. It builds the widgets and connects them
// to the session (what every recording and row holds), its jobs (analysis, export, room
// tone), the table's models and the editor windows; it is the host of the editor keys
// and of the Settings dialog. Tests reach it through those objects, the widgets' object
// names and the verbs below.
class App : public QMainWindow,
            public EditorHost,
            public HotkeyHost,
            public SettingsHost,
            private ReviewView {
    Q_OBJECT
  public:
    // Reads and writes `store`, or the program's settings store when none is handed in.
    explicit App(QWidget* parent = nullptr, std::unique_ptr<Preferences> store = nullptr);
    ~App() override;

    // --- what the window shows ---------------------------------------------------------
    RecordingSession& session() { return session_; }
    const RecordingSession& session() const { return session_; }
    ReviewJobs& jobs() { return jobs_; }
    const ReviewJobs& jobs() const { return jobs_; }
    ReviewStore& review_store() { return review_store_; }
    ReviewActions& actions() { return actions_; }
    RecordingTableModel& table_model() { return *table_model_; }
    RecordingFilter& table_filter() { return *table_filter_; }
    const EditorWindows& editors() const { return *editors_; }
    RecordingPanels& panels() { return *panels_; }

    // --- verbs: what buttons, keys, drops and the command line do ----------------------
    void choose();
    void settings();
    // Opens Settings on its Export page (what clicking the export options beside the
    // export button does).
    void export_settings();
    // F1 and "?": the list of every key as set now (help_dialogs.cpp), and from it the
    // About box. Both open without blocking and close with Esc.
    void show_keys();
    void show_about();
    // Sizes the window for the screen it opens on; the entry calls it before showing.
    void fit_to_screen();
    void fit_to(const QSize& available);
    void scan_volume();
    void scan();
    // Opens what the command line or a drop names (app_open.cpp): a folder is analysed at
    // once, a WAV file analyses its folder and selects it when the run is done. Anything
    // else goes into the folder field with its sentence in the status line, unanalysed.
    void open_path(const QString& path);
    // Shows the folder field's whole list of recent folders, missing ones left out.
    void show_recent_folders();
    // Handles the events waiting from the running job now (its timer does so on its own).
    void poll() { jobs_.poll(); }
    void set_filter(RecordingFilter::Mode mode);
    // The analysed row selected in the table, if the filter shows it.
    std::optional<RowKey> selected() const;
    // Selects the row of `key` (showing all rows first when the filter hides it).
    void select_row(RowKey key) override;
    void open_selected();
    void open_editor(QString path);
    void open_fullscreen(QString path);
    void change_region(QString path, qint64 start, qint64 end, SharedSamples samples);
    void export_copies();
    void open_output();
    // "Discard saved review…": asks, then deletes the folder's saved work and analyses it again.
    void discard_review();
    // "Make 16-bit copies…": asks where, with a new folder beside the
    // source proposed, converts the folder's recordings there and analyses the copies.
    void make_copies();
    // RecordingPanels::refresh: shows the recording as the session now has it.
    bool refresh_audio(const QString& path);

    // --- edits, forwarded to ReviewActions (tests and the editor callbacks call them) ---
    void open_in_audition(QString path) override;
    void navigate_recording(QString path, int direction);
    void sync_undo_buttons() override;
    void undo_edit(QString path);
    void confirm_region(QString path);
    void replace_silence(QString path, Side side);
    void reset_silence(QString path);
    EditDoor& edits() override { return actions_; }
    Playback* shared_player() const override { return player; }
    void announce_audio_changed(QString path) override { session_.announce(path); }
    bool hotkeys_paused() const override { return jobs_.busy(); }
    void say(QString text) override;
    WavePanel* panel_for_window(const QWidget* window) const override;
    const ShortcutMap& shortcut_map() const override { return hotkeys; }
    void set_shortcut_map(const ShortcutMap& map) override;
    DetectionSettings detection() const override { return session_.detection(); }
    Preferences& settings_store() override { return *preferences; }
    UpdateController* update_controller() const override { return updater; }

    // --- seams: what would block on a modal dialog, replaced by tests -------------------
    struct MessageRequest {
        QMessageBox::Icon icon;
        QString title;
        QString text;
        QString details;
    };
    // Every message box of the window goes through here.
    void set_message_box(std::function<void(const MessageRequest&)> show) { message_box = std::move(show); }
    // Runs the Settings dialog modally.
    void set_settings_runner(std::function<int(SettingsDialog&)> run) { run_settings = std::move(run); }
    // Asks whether to close although the last save of review work failed; true closes.
    void set_close_question(std::function<bool(const QString&, const QString&)> ask) {
        confirm_discard = std::move(ask);
    }
    // Asks before another folder is analysed while this window holds work it could not
    // save (another window saves its folder's review); true analyses.
    void set_leave_question(std::function<bool(const QString&, const QString&)> ask) {
        confirm_leave = std::move(ask);
    }
    // Asks before the saved review of the folder is discarded; true discards.
    void set_discard_question(std::function<bool(const QString&, const QString&)> ask) {
        confirm_discard_review = std::move(ask);
    }
    // Asks where the 16-bit copies go, given the folder proposed; nothing cancels.
    void set_copies_folder_question(std::function<std::optional<QString>(const QString&)> ask) {
        choose_copies_folder = std::move(ask);
    }

  signals:
    void busyChanged(bool value);
    void audioChanged(QString path);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void fit_action_rows(int width);
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    // Widgets (app.cpp).
    void build_layout();
    // A short tab chain: source field, Analyze, Export, the table, the panel, then the rest.
    void build_tab_order();
    QWidget* build_sidebar();
    QWidget* build_workspace();
    void connect_jobs();
    void busy_changed(bool value);
    void show_message(QMessageBox::Icon icon, const QString& title, const QString& text,
                      const QString& details = {});
    bool ask(const QString& title, const QString& text, const QString& action);
    // Lists the folder field's folder; fails with a sentence.
    FolderListing folder_paths() const;
    // The same, or nothing after a message box titled `failure_title` that says why.
    std::optional<FolderListing> listed_folder(const QString& failure_title);

    // Runs the Settings dialog on `section` and takes what an accepted close changed.
    void run_settings_dialog(int section);
    // Shows beside the export button what the next export writes ("trimmed · 22,050 Hz ·
    // mono"), or nothing when it writes whole recordings as they are.
    void show_export_format();

    // Opening (app_open.cpp): the source folder, its analysis run, the recent-folder list
    // and the drop hint.
    void build_opening();
    void remember_folder(const QString& folder);
    void select_pending_recording();
    // Starts the analysis run of a listed folder; false when none started (busy, or the
    // user kept this window's unsaved work rather than leave its folder).
    bool start_scan(const FolderListing& listing, const QStringList& notes = {});

    // Table.
    void preview();
    void update_stats();
    // Runs `change` with the preview held, then keeps the selection where the rules say:
    // on its row while the filter shows it, else on the row `change` returns, else on the
    // first row shown.
    void refilter(const std::function<std::optional<RowKey>()>& change = {});
    std::vector<std::pair<RowKey, QString>> shown_rows() const override;

    // Editors: a read that fails on an editor's worker closes it, saying why.
    void watch_editor_load(WaveWindow* window);

    // What the edits show of themselves (ReviewActions asks).
    void rearrange(const std::function<std::optional<RowKey>()>& change) override { refilter(change); }
    void show_status(const QString& text) override;
    void show_status_when_shown(const QString& path, const QString& text) override {
        panels_->say_when_shown(path, text);
    }
    void warn(const QString& title, const QString& text) override {
        show_message(QMessageBox::Warning, title, text);
    }
    void undo_changed() override { sync_undo_buttons(); }
    std::optional<RowKey> selected_row() const override { return selected(); }
    bool reviewing() const override;
    bool window_active() const override;
    bool move_editor_on(const QString& from, RowKey key, const QString& path, qsizetype position,
                        qsizetype count) override;

    std::function<void(const MessageRequest&)> message_box;
    std::function<int(SettingsDialog&)> run_settings;
    std::function<bool(const QString& title, const QString& text)> confirm_discard;
    std::function<bool(const QString& title, const QString& text)> confirm_discard_review;
    std::function<bool(const QString& title, const QString& text)> confirm_leave;
    std::function<std::optional<QString>(const QString& proposed)> choose_copies_folder;

    // --- GUI thread only -------------------------------------------------------------
    QPointer<VolumeWindow> volume_window; // the library opened last
    ShortcutMap hotkeys;                  // editor action -> key sequence text
    // Close was pressed while busy; the job's final status says to close again.
    bool close_requested = false;
    // The recording (its path in the run's listing) to select when the running analysis
    // is done, as asked for by the command line or a drop.
    std::optional<QString> pending_selection;
    // The status line shows why the selected row could not be loaded; the next row
    // loaded clears it.
    bool load_failure_shown = false;
    // The row the compact panel was last given.
    std::optional<RowKey> previewed;

    // The one transport every panel plays through.
    Playback* player = nullptr;
    // The per-user settings store and the filter that turns keys into editor actions.
    std::unique_ptr<Preferences> preferences;
    EditorHotkeys* hotkey_handler = nullptr;
    // Finds Adobe Audition and opens recordings in it.
    std::unique_ptr<AuditionLauncher> audition;
    // Update checks and downloads; created last, shut down when the window closes.
    UpdateController* updater = nullptr;

    // Widgets, each named for tests by its object name.
    FolderField* folder = nullptr;
    RecordingTableView* table = nullptr;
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
    Button* help_button = nullptr;
    Button* browse_button = nullptr;
    Button* analyze_button = nullptr;
    Button* scan_volume_button = nullptr;
    Button* export_button = nullptr;
    QLabel* export_shape = nullptr;
    // The action buttons: one row where the workspace is wide enough for both groups, the
    // trailing group on a second row where it is not (a narrow screen, a longer language).
    QWidget* workspace_ = nullptr;
    QBoxLayout* action_rows = nullptr;
    QHBoxLayout* leading_actions = nullptr;
    QHBoxLayout* trailing_actions = nullptr;
    Button* cancel_button = nullptr;
    Button* output_button = nullptr;
    Button* discard_button = nullptr;
    // The notice that the folder needs 16-bit copies, with its button.
    ConvertNotice* convert_notice = nullptr;
    Button* all_button = nullptr;
    Button* review_button = nullptr;
    // What covers the window while a folder or recording is dragged over it.
    QLabel* drop_hint = nullptr;

    RecordingSession session_;
    // Declared after the session: goes first, writing what is waiting.
    ReviewStore review_store_;
    ReviewJobs jobs_{session_, review_store_};
    // Hands the session's work to the store: declared after both.
    ReviewActions actions_{session_, review_store_, &jobs_};
    RecordingTableModel* table_model_ = nullptr;
    RecordingFilter* table_filter_ = nullptr;
    EditorWindows* editors_ = nullptr;
    RecordingPanels* panels_ = nullptr;
};

} // namespace pelmora
