#pragma once

// The open editor windows, one per recording, keyed by the path the session names the
// recording by, and the walk from one recording to the next that Up and Down make in them.

#include "app/app_events.h"

#include <QObject>
#include <QString>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace pelmora {

class WavePanel;
class WaveWindow;

class EditorWindows : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    ~EditorWindows() override;

    // The window showing `path`, or nullptr.
    WaveWindow* find(const QString& path) const;
    // The path a window shows, or nothing for a window that is not ours.
    std::optional<QString> path_of(const QWidget* window) const;
    // Files `window` under `path`; it leaves the registry when it is destroyed.
    void add(const QString& path, WaveWindow* window);
    // `window` now shows `to`. Another window showing `to` closes.
    void move(WaveWindow* window, const QString& to);
    std::size_t size() const { return windows_.size(); }
    // Every open window's panel.
    std::vector<WavePanel*> panels() const;
    // Deletes every window without a word to anyone (the main window is going).
    void destroy_all();

    // Where Up (`direction` < 0) or Down leads from `here` in `list` (rows as key and
    // path, in the order shown): its index, or nothing at either end. A recording not in
    // the list (a row the filter hides now) goes on from where its row `own_row` stands.
    static std::optional<std::size_t> neighbour(const std::vector<std::pair<RowKey, QString>>& list,
                                                const QString& here, int direction,
                                                std::optional<RowKey> own_row);

  signals:
    // A window opened, moved to another recording or closed.
    void changed();

  private:
    void forget(QObject* window);

    std::map<QString, WaveWindow*> windows_;
};

} // namespace pelmora
