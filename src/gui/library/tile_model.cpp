/*
 * Holds one record per recording in a fixed order and shows a filtered selection of them as a
 * list. Filtering rebuilds only visible_, the list of record indices, so a row must be mapped
 * through it to reach a record or a name. Measurements are merged by record index without any
 * signal; refresh then reapplies the band filter and tells the views.
 */
#include "gui/library/tile_model.h"

#include "core/core_text.h"
#include "core/text_format.h"
#include "gui/tr.h"

#include <QFileInfo>

namespace pelmora {

void TileRecord::merge(const MeasurementRecord& r) {
    peak = r.peak;
    source_peak = r.source_peak;
    edited = r.edited;
    error = r.error;
    band = r.band;
    noise_peak = r.noise_peak;
    noise_avg = r.noise_avg;
    noise_note = r.noise_note;
}

// source_peak and edited keep the values of the last measurement; tile_tooltip returns at a
// non-empty error before it reads them.
void TileRecord::merge(const ErrorRecord& r) {
    peak = r.peak;
    error = r.error;
    band = r.band;
    noise_peak = r.noise_peak;
    noise_avg = r.noise_avg;
    noise_note = r.noise_note;
}

QString tile_tooltip(const TileRecord& r) {
    if (!r.error.isEmpty()) return core_text(r.error);
    QString peak = r.peak ? Tr::tr("Recording peak: %1").arg(grouped(*r.peak)) : Tr::tr("Scanning…");
    // The finished peak line becomes %1 of a longer one. Passing both values in one arg call keeps
    // a percent sign inside the first from being taken as a placeholder.
    if (r.edited.value_or(false))
        peak = Tr::tr("%1 (edited preview; original file: %2)").arg(peak, grouped(r.source_peak.value_or(0)));
    const QString noise =
        r.noise_peak
            ? Tr::tr("%1 peak · AVG: %2").arg(grouped(*r.noise_peak), fixed(r.noise_avg.value_or(0.0), 2))
            : Tr::tr("Not available");
    return QStringList{QFileInfo(r.path).fileName(), peak, Tr::tr("Outside-sentence noise: %1").arg(noise),
                       core_text(r.noise_note), Tr::tr("Click to open waveform editor.")}
        .join(QLatin1Char('\n'));
}

TileModel::TileModel(const QStringList& paths, QObject* parent) : QAbstractListModel(parent) {
    records_.reserve(std::size_t(paths.size()));
    for (const QString& path : paths) {
        TileRecord r;
        r.path = path;
        records_.push_back(std::move(r));
        names_.push_back(QFileInfo(path).fileName());
        // Folded once here so that a search need not fold every name again. The name lists grow in
        // step with records_, so one index fits all three.
        folded_names_.push_back(names_.back().toCaseFolded());
        visible_.push_back(int(records_.size()) - 1);
    }
}

int TileModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(visible_.size());
}

const TileRecord* TileModel::record_at(int row) const {
    if (row < 0 || row >= int(visible_.size())) return nullptr;
    // With visible_ holding 1 and 4, row 1 is record 4.
    return &records_[std::size_t(visible_[std::size_t(row)])];
}

QVariant TileModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const TileRecord* r = record_at(index.row());
    if (!r) return {};
    switch (role) {
    case Qt::DisplayRole:
        return names_[std::size_t(visible_[std::size_t(index.row())])];
    case Qt::UserRole:
        return QVariant::fromValue(r);
    case Qt::ToolTipRole:
        return tile_tooltip(*r);
    default:
        return {};
    }
}

void TileModel::filter(const QString& text) {
    // A reset makes attached views drop their selection and current item, even if the same rows
    // come back.
    beginResetModel();
    query_ = text.toCaseFolded();
    visible_.clear();
    for (std::size_t i = 0; i < records_.size(); ++i) {
        if (!folded_names_[i].contains(query_)) continue;
        // A record still waiting for its scan has the band "pending", so another band's filter
        // hides it until a result is merged and refresh runs.
        if (band_filter_ && records_[i].band != *band_filter_) continue;
        visible_.push_back(int(i));
    }
    endResetModel();
}

void TileModel::filter_band(const std::optional<QString>& band) {
    band_filter_ = band;
    filter(query_);
}

void TileModel::merge(int index, const MeasurementResult& result) {
    // The index is not checked; it must lie within records().
    TileRecord& r = records_[std::size_t(index)];
    if (const auto* m = std::get_if<MeasurementRecord>(&result))
        r.merge(*m);
    else if (const auto* e = std::get_if<ErrorRecord>(&result))
        r.merge(*e);
}

void TileModel::refresh() {
    // The query is stored folded; folding again changes nothing.
    if (band_filter_) filter(query_);
    // The range is inclusive, so three visible tiles give rows 0 to 2. With none visible there is
    // no valid index to send.
    if (!visible_.empty()) emit dataChanged(index(0), index(int(visible_.size()) - 1));
}

} // namespace pelmora
