#pragma once

#include "silence.h"
#include "types.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QShortcut;

namespace pelmora {

class AuditionButton;
class Button;
class Overview;
class Playback;
class Waveform;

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
    void clear();
    void set_analysis(const Analysis& a);
    void set_edits(const EditsMap& edits);
    void set_undo(bool available, const QString& key = {});
    void update_range();
    void changed(qint64 start, qint64 end);
    void toggle_play();
    void seek(qint64 frame);
    void sync_playback();

    // Read and set by the main window and the editor window.
    RegionCallback callback;
    std::optional<QString> path;
    std::optional<Analysis> analysis;
    EditsMap edits;
    const bool compact;
    Playback* const player;
    bool undo_available = false;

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

    // "1:05.000" for 65 seconds.
    static QString clock_text(double seconds);

signals:
    // Every request carries its own copy of the path: a receiver that loads another
    // recording into this panel (a filter change, navigation) must not see the path it
    // acts on change under it.
    void auditionRequested(QString path);
    void confirmRequested(QString path);
    void fullscreenRequested(QString path);
    void silenceRequested(QString path, QString side);
    void resetSilenceRequested(QString path);
    void undoRequested(QString path);
};

} // namespace pelmora
