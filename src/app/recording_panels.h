#pragma once

// The panels that show recordings: the main window's compact panel and each editor
// window's. It owns how a recording reaches them: read and prepared on the panels'
// worker (once for every panel showing it), the session's state shown as it changes
// (it listens to recordingChanged itself), the status sentence that waits for the new
// audio, and which recordings the session keeps as read while a panel shows them.
// GUI thread only; the audio sources it hands the panels run on their workers with
// copies of what they need.

#include "app/editor_windows.h"
#include "app/recording_session.h"
#include "core/types.h"
#include "gui/editor/wave_panel.h"

#include <QObject>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace pelmora {

class WaveWindow;

class RecordingPanels : public QObject {
    Q_OBJECT
  public:
    RecordingPanels(RecordingSession& session, EditorWindows& editors, QObject* parent = nullptr);

    // The main window's panel; set once, before anything is shown.
    void set_compact(WavePanel* panel) { compact_ = panel; }
    WavePanel* compact() const { return compact_; }
    // The key shown beside the undo buttons.
    void set_undo_key(const QString& text);

    // The panels showing `path`, the compact one first.
    std::vector<WavePanel*> showing(const QString& path) const;
    std::vector<WavePanel*> all() const;

    // The compact panel shows `path` as the session has it (nothing clears it). True
    // when it began reading another recording.
    bool preview(const std::optional<QString>& path);
    // Shows the recording's audio and analysis as the session now has them in every panel
    // showing it. False, with the panels left as they were, when new audio is needed and
    // the file no longer matches the analysis.
    bool refresh(const QString& path);
    // The same for recordings whose edits went (the session put them back as read).
    void show_as_read(const std::vector<QString>& paths);
    // A run analysed `path`: an editor showing it takes the new analysis, or the edits
    // the run put back.
    void analysed(const QString& path, const Analysis& analysis, bool edits_restored);

    // The audio an editor on `path` loads (on its worker) and the analysis it shows.
    // Throws, with the sentence, when the recording cannot be opened.
    std::pair<SampleSource, Analysis> editor_audio(const QString& path);
    // `window`, an editor on `from`, shows `to` from now on. Throws as editor_audio does,
    // with the window left as it was.
    void move_editor(WaveWindow* window, const QString& from, const QString& to);

    void set_editable(bool editable);
    void sync_undo();

    // The status line says `text` now, forgetting any sentence still waiting.
    void say(const QString& text);
    // Says `text` once the panels showing `path` show its new audio.
    void say_when_shown(const QString& path, const QString& text);
    // The status sentence waiting, if any, gives way (the panel failed to load).
    void forget_waiting() { waiting_.reset(); }
    // A panel now shows the audio it was loading.
    void audio_shown(const QString& path);

  signals:
    void statusChanged(QString text);

  private:
    // Tells the session's keeper which recordings the panels show, so that a drag over
    // the edits of any of them finds the recording as read.
    void pin_shown();

    RecordingSession& session_;
    EditorWindows& editors_;
    WavePanel* compact_ = nullptr;
    QString undo_key_;
    // A status sentence waiting for the panels to show the change it describes.
    std::optional<std::pair<QString, QString>> waiting_;
};

} // namespace pelmora
