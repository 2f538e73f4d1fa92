#pragma once

// The main window keeps its widgets private; tests reach them by the object names the
// window gives them, and read the table through its models, in the keys of the session's
// rows (the view's rows are the filter's).

#include "app/app.h"
#include "gui/editor/wave_panel.h"
#include "gui/look/ui.h"
#include "widget_parts.h"

#include <QFrame>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTableView>

namespace pelmora::test {

inline QTableView* app_table(App& app) {
    return part<QTableView>(&app, "recordings");
}
inline WavePanel* app_panel(App& app) {
    return part<WavePanel>(&app, "panel");
}
inline QLabel* app_status(App& app) {
    return part<QLabel>(&app, "status");
}
inline QLineEdit* app_folder(App& app) {
    return part<QLineEdit>(&app, "folder");
}
inline QProgressBar* app_progress(App& app) {
    return part<QProgressBar>(&app, "progress");
}
inline Button* app_button(App& app, const char* name) {
    return part<Button>(&app, name);
}
// The counters and their cards, in the order shown: recordings, eligible, review.
inline QLabel* app_count(App& app, int i) {
    static const char* const names[] = {"countRecordings", "countEligible", "countReview"};
    return part<QLabel>(&app, names[i]);
}
// The card is named for the style sheet; its counter says which it is.
inline QFrame* app_card(App& app, int i) {
    return qobject_cast<QFrame*>(app_count(app, i)->parentWidget());
}
inline QList<QFrame*> app_cards(App& app) {
    return {app_card(app, 0), app_card(app, 1), app_card(app, 2)};
}
inline QList<QLabel*> app_counts(App& app) {
    return {app_count(app, 0), app_count(app, 1), app_count(app, 2)};
}

// Rows, by session key.
inline int app_rows(App& app) {
    return app.table_model().rowCount();
}
inline bool app_hidden(App& app, RowKey key) {
    return !app.table_filter().shows(key);
}
// The key of the view's current row, or -1.
inline int app_current(App& app) {
    const QModelIndex current = app_table(app)->currentIndex();
    return current.isValid() ? app.table_filter().mapToSource(current).row() : -1;
}
// Selects the row of `key` in the view as a click would, without touching the filter.
inline void app_select(App& app, RowKey key) {
    app_table(app)->selectRow(app.table_filter().mapFromSource(app.table_model().index(key, 0)).row());
}
inline QVariant app_cell(App& app, int key, int column, int role = Qt::DisplayRole) {
    return app.table_model().data(app.table_model().index(key, column), role);
}

} // namespace pelmora::test
