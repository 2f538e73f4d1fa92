#pragma once

// The Volume library's list of tiles: one record per recording, a text search and a
// band filter. GUI thread only.

#include "core/volume_scan.h"

#include <QAbstractListModel>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace pelmora {

// What one tile shows. Created in the order of the paths, never reordered; the
// library merges each measurement into it in place.
struct TileRecord {
    QString path;
    std::optional<int> peak;
    QString error; // non-empty marks an unreadable recording
    QString band = QStringLiteral("pending");
    std::optional<int> noise_peak;
    std::optional<double> noise_avg;
    QString noise_note = QStringLiteral("Waiting for scan.");
    std::optional<int> source_peak; // missing until the first measurement
    std::optional<bool> edited;     // missing until the first measurement; missing counts as false

    // Every field the result carries overwrites this record's field of that name.
    void merge(const MeasurementRecord& r);
    void merge(const ErrorRecord& r);
};

// The tool tip of a tile: the error text alone, or five lines of name, peak, noise,
// note and what a click does.
QString tile_tooltip(const TileRecord& r);

class TileModel : public QAbstractListModel {
    Q_OBJECT
  public:
    explicit TileModel(const QStringList& paths, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // DisplayRole: the file name; UserRole: a const TileRecord* to the record itself;
    // ToolTipRole: tile_tooltip.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Shows the records whose case-folded file name contains the case-folded `text`
    // and that pass the band filter. Resets the model.
    void filter(const QString& text);
    // Sets the band filter (none for all bands) and filters again with the query.
    void filter_band(const std::optional<QString>& band);
    // After measurements were merged: refilters when a band filter is on (bands
    // change), then repaints every visible tile with one dataChanged.
    void refresh();

    // The record shown at a visible row, or nullptr.
    const TileRecord* record_at(int row) const;
    // Every record, in the order of the paths, whether shown or not.
    const std::vector<TileRecord>& records() const { return records_; }
    const std::optional<QString>& band_filter() const { return band_filter_; }

    // Merges a measurement into the record at `index` (an index into records(), not a
    // row); a skipped job's empty result changes nothing. Shows nothing by itself: call
    // refresh once the batch is merged.
    void merge(int index, const MeasurementResult& result);

  private:
    // Fixed in size after construction, so pointers handed out through UserRole stay
    // valid for the model's life.
    std::vector<TileRecord> records_;
    std::vector<int> visible_; // indices into records_, ascending
    QString query_;            // case-folded
    std::optional<QString> band_filter_;
    std::vector<QString> names_;        // file names, for display
    std::vector<QString> folded_names_; // and case-folded, for the search
};

} // namespace pelmora

Q_DECLARE_METATYPE(const pelmora::TileRecord*)
