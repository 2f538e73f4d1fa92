#include "core/folder_listing.h"

#include "core/text_format.h"
#include "core/types.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace pelmora {

namespace {

// Same rule as a path's suffix: the last dot, not at the start, not at the end.
qsizetype suffix_dot(const QString& name) {
    const qsizetype i = name.lastIndexOf(QLatin1Char('.'));
    return (i > 0 && i < name.size() - 1) ? i : -1;
}

struct SortKey {
    bool numeric = false;
    QString digits; // numeric stem without leading zeros ("" for zero)
    QString folded; // lower-cased full name
};

SortKey key_for(const QString& name) {
    SortKey key;
    const qsizetype dot = suffix_dot(name);
    const QStringView stem = dot > 0 ? QStringView(name).left(dot) : QStringView(name);
    key.numeric = !stem.isEmpty() && std::all_of(stem.begin(), stem.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    if (key.numeric) {
        qsizetype z = 0;
        while (z < stem.size() && stem[z] == QLatin1Char('0'))
            ++z;
        key.digits = stem.mid(z).toString();
    } else {
        key.folded = name.toLower();
    }
    return key;
}

// Numbers of any length compare by their digits: shorter is smaller, then digit by digit.
bool less(const SortKey& a, const SortKey& b) {
    if (a.numeric != b.numeric) return a.numeric;
    if (a.numeric) {
        if (a.digits.size() != b.digits.size()) return a.digits.size() < b.digits.size();
        return a.digits < b.digits;
    }
    return a.folded < b.folded;
}

} // namespace

QString resolved(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

bool is_wav_name(const QString& name) {
    const qsizetype dot = suffix_dot(name);
    return dot > 0 && QStringView(name).mid(dot).compare(u".wav", Qt::CaseInsensitive) == 0;
}

QString other_audio_kind(const QString& name) {
    const qsizetype dot = suffix_dot(name);
    if (dot <= 0) return {};
    const QString suffix = name.mid(dot + 1).toLower();
    static const std::pair<const char*, const char*> kinds[] = {
        {"flac", "FLAC"}, {"mp3", "MP3"},   {"ogg", "Ogg"},   {"oga", "Ogg"}, {"opus", "Opus"},
        {"aif", "AIFF"},  {"aiff", "AIFF"}, {"aifc", "AIFF"}, {"w64", "W64"}, {"rf64", "RF64"},
        {"bwf", "BWF"},   {"caf", "CAF"},   {"au", "AU"},     {"snd", "AU"}};
    for (const auto& [s, kind] : kinds)
        if (suffix == QLatin1String(s)) return QString::fromLatin1(kind);
    return {};
}

QString not_read_sentence(const SkippedEntries& skipped) {
    QStringList parts;
    int total = 0;
    for (const auto& [kind, n] : skipped.audio) {
        parts.append(QStringLiteral("%1 %2 %3")
                         .arg(grouped(n), kind, n == 1 ? QStringLiteral("file") : QStringLiteral("files")));
        total += n;
    }
    if (skipped.subfolders > 0)
        parts.append(QStringLiteral("%1 %2").arg(grouped(skipped.subfolders),
                                                 skipped.subfolders == 1 ? QStringLiteral("subfolder")
                                                                         : QStringLiteral("subfolders")));
    total += skipped.subfolders;
    if (parts.isEmpty()) return {};
    const QString last = parts.takeLast();
    const QString list =
        parts.isEmpty() ? last : parts.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
    return list + (total == 1 ? QStringLiteral(" was not read.") : QStringLiteral(" were not read."));
}

QStringList wav_names(const QDir& folder) {
    // Sorted by name so that names equal under a later ordering keep one repeatable
    // order (the directory's own order is arbitrary).
    QStringList names = list_wav_names(folder.absolutePath()).decodable;
    std::sort(names.begin(), names.end());
    return names;
}

QStringList undecodable_wav_names(const QString& folder) {
    return list_wav_names(folder).undecodable;
}

void sort_numeric_stem(QStringList& names) {
    std::vector<std::pair<SortKey, QString>> keyed;
    keyed.reserve(std::size_t(names.size()));
    for (const QString& n : names)
        keyed.emplace_back(key_for(n), n);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return less(a.first, b.first); });
    for (qsizetype i = 0; i < names.size(); ++i)
        names[i] = keyed[std::size_t(i)].second;
}

FolderListing folder_paths(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || !QFileInfo(trimmed).isDir())
        throw Failure(QStringLiteral("Choose a valid source folder."));
    const QString folder = resolved(trimmed);

    const QDir dir(folder);
    FolderListing listing;
    WavNames listed = list_wav_names(folder);
    QStringList names = std::move(listed.decodable);
    listing.skipped = std::move(listed.skipped);
    names.append(listed.undecodable);
    if (names.isEmpty()) throw Failure(QStringLiteral("No WAV files found directly in this folder."));
    // Sorted by name first, so that names equal under the ordering below keep one
    // repeatable order (the directory's own order is arbitrary).
    std::sort(names.begin(), names.end());
    sort_numeric_stem(names);

    listing.folder = folder;
    listing.paths.reserve(names.size());
    for (const QString& n : names)
        listing.paths.append(dir.filePath(n));
    return listing;
}

} // namespace pelmora
