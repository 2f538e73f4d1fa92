#include "app/editor_windows.h"

#include "gui/editor/editor_window.h"

namespace pelmora {

EditorWindows::~EditorWindows() {
    destroy_all();
}

WaveWindow* EditorWindows::find(const QString& path) const {
    const auto it = windows_.find(path);
    return it == windows_.end() ? nullptr : it->second;
}

std::optional<QString> EditorWindows::path_of(const QWidget* window) const {
    for (const auto& [path, each] : windows_)
        if (each == window) return path;
    return std::nullopt;
}

void EditorWindows::add(const QString& path, WaveWindow* window) {
    windows_[path] = window;
    connect(window, &QObject::destroyed, this, &EditorWindows::forget);
    emit changed();
}

void EditorWindows::move(WaveWindow* window, const QString& to) {
    if (WaveWindow* other = find(to); other && other != window) {
        windows_.erase(to);
        other->close();
    }
    for (auto it = windows_.begin(); it != windows_.end();) {
        if (it->second == window)
            it = windows_.erase(it);
        else
            ++it;
    }
    windows_[to] = window;
    emit changed();
}

std::vector<WavePanel*> EditorWindows::panels() const {
    std::vector<WavePanel*> out;
    for (const auto& [path, window] : windows_)
        out.push_back(window->panel());
    return out;
}

void EditorWindows::destroy_all() {
    // The windows are children of the main window and would otherwise be deleted by its
    // QWidget base after its members are gone, while their destruction still reports here.
    const auto open = std::exchange(windows_, {});
    for (const auto& [path, window] : open) {
        disconnect(window, nullptr, this, nullptr);
        delete window;
    }
}

void EditorWindows::forget(QObject* window) {
    const std::size_t before = windows_.size();
    std::erase_if(windows_,
                  [window](const auto& each) { return static_cast<QObject*>(each.second) == window; });
    if (windows_.size() != before) emit changed();
}

std::optional<std::size_t> EditorWindows::neighbour(const std::vector<std::pair<RowKey, QString>>& list,
                                                    const QString& here, int direction,
                                                    std::optional<RowKey> own_row) {
    qsizetype index = -1;
    for (qsizetype i = 0; i < qsizetype(list.size()); ++i)
        if (list[std::size_t(i)].second == here) index = i;
    qsizetype target = index + (direction > 0 ? 1 : -1);
    if (index < 0) {
        // A row the filter hides now (its recording was just confirmed, say): its
        // neighbours are the shown rows either side of where it stands.
        if (!own_row || list.empty() || list.front().first < 0) return std::nullopt;
        qsizetype after = 0;
        while (after < qsizetype(list.size()) && list[std::size_t(after)].first < *own_row)
            ++after;
        target = direction > 0 ? after : after - 1;
    }
    if (target < 0 || target >= qsizetype(list.size())) return std::nullopt;
    return std::size_t(target);
}

} // namespace pelmora
