#pragma once

// The main window's table of recordings: the view of the review filter, the note in its
// place when the filter hides every row, and the selection it keeps while rows move in
// and out of the filter. It says when the row to show may have changed (chosen), never
// while a change holds it. GUI thread only.

#include "app/recording_session.h"
#include "app/recording_table.h"
#include "core/types.h"

#include <QTableView>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QLabel;

namespace pelmora {

class RecordingTableView : public QTableView {
    Q_OBJECT
  public:
    RecordingTableView(const RecordingSession& session, RecordingTableModel& model, RecordingFilter& filter,
                       QWidget* parent = nullptr);

    // Widths for the longest figures a table shows, in the font that really paints them.
    void fit_columns();

    // The selected row, analysed or not.
    std::optional<RowKey> current_row() const;
    // The analysed row selected, if the filter shows it.
    std::optional<RowKey> selected() const;
    // Selects the row of `key`, which the filter shows.
    void select_key(RowKey key);
    // The analysed rows the filter shows, in the order shown.
    std::vector<std::pair<RowKey, QString>> shown_rows() const;

    // Runs `change` (which may move rows in or out of the filter) with chosen held, then
    // keeps the selection: on its row while the filter shows it, else on the row `change`
    // returns, else on the first row shown. False, with the selection left to the outer
    // change, when called from inside another one.
    bool rearrange(const std::function<std::optional<RowKey>()>& change);

  signals:
    // The selection, or the rows under it, changed: the row to show may be another.
    void chosen();

  private:
    void update_empty_note();

    const RecordingSession& session_;
    RecordingTableModel& model_;
    RecordingFilter& filter_;
    QLabel* empty_note_ = nullptr;
    // A change is moving rows: the selection's passing states are not shown.
    bool holding_ = false;
};

} // namespace pelmora
