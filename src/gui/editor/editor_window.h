#pragma once

#include "gui/editor/edit_door.h"
#include "gui/editor/wave_panel.h"

#include <QDialog>

namespace pelmora {

class Button;

// What an editor window needs from the window that owns the recordings: every edit the
// panel asks for goes straight through its door, so closing the editor in any way keeps
// it; the rest are the few window verbs an editor uses.
class EditorHost {
  public:
    virtual ~EditorHost() = default;
    virtual EditDoor& edits() = 0;
    // Paths come by value: handling a request may load another recording into the
    // panel that asked.
    virtual void open_in_audition(QString path) = 0;
    virtual Playback* shared_player() const = 0;
    // Tells whoever listens that the recording's audio, selection or edits may differ.
    virtual void announce_audio_changed(QString path) = 0;
};

// A separate editor for one recording: a full wave panel under a small header, with
// full screen on F11 and an Esc that first leaves full screen.
class WaveWindow : public QDialog {
    Q_OBJECT
  public:
    // The recording comes from `source`, on the panel's worker.
    WaveWindow(QWidget* parent, EditorHost* host, const QString& path, SampleSource source,
               const Analysis& analysis, RegionCallback callback);
    WaveWindow(QWidget* parent, EditorHost* host, const QString& path, SharedSamples samples,
               const Analysis& analysis, RegionCallback callback);

    void toggle_fullscreen();
    void reject() override;
    void done(int result) override;

    // "{file name} • Pelmora"
    static QString title_for(const QString& path);

    WavePanel* panel() const { return panel_; }

  private:
    // GUI thread only, like the whole window. The Done button is named "done".
    WavePanel* panel_ = nullptr;
    Button* done_button = nullptr;
    EditorHost* const host;
};

} // namespace pelmora
