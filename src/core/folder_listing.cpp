#include "core/folder_listing.h"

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

QString field_folder(const QString& text) {
    if (!text.trimmed().isEmpty() && text != text.trimmed() && !is_undecodable_name(text) &&
        QFileInfo(text).isDir())
        return text;
    return text.trimmed();
}

namespace {

FolderListing listing_of(const QString& folder) {
    const QDir dir(folder);
    WavNames listed = list_wav_names(folder);
    QStringList names = std::move(listed.decodable);
    names.append(listed.undecodable);
    if (names.isEmpty()) throw Failure(QStringLiteral("No WAV files found directly in this folder."));
    // Sorted by name first, so that names equal under the ordering below keep one
    // repeatable order (the directory's own order is arbitrary).
    std::sort(names.begin(), names.end());
    sort_numeric_stem(names);

    FolderListing listing;
    listing.folder = folder;
    listing.paths.reserve(names.size());
    for (const QString& n : names)
        listing.paths.append(dir.filePath(n));
    return listing;
}

} // namespace

FolderListing folder_paths(const QString& text) {
    const QString chosen = field_folder(text);
    // A lone surrogate has no file name: any encoding of it would name another folder.
    if (chosen.isEmpty() || is_undecodable_name(chosen) || !QFileInfo(chosen).isDir())
        throw Failure(QStringLiteral("Choose a valid source folder."));
    return listing_of(resolved(chosen));
}

QString shown_argument(const QString& argument) {
    QString shown;
    for (qsizetype i = 0; i < argument.size(); ++i) {
        const QChar c = argument[i];
        const bool paired =
            (c.isHighSurrogate() && i + 1 < argument.size() && argument[i + 1].isLowSurrogate()) ||
            (c.isLowSurrogate() && i > 0 && argument[i - 1].isHighSurrogate());
        if (c.isSurrogate() && !paired)
            shown += QStringLiteral("\\x") +
                     QString::number(c.unicode() & 0xFF, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

QString undecodable_argument_text(const QString& argument) {
    return QStringLiteral("Cannot open %1: its name is not valid UTF-8; rename it to open it.")
        .arg(shown_argument(argument));
}

QString argument_folder(const QString& argument) {
    if (argument.isEmpty())
        throw Failure(QStringLiteral("No folder given; pass the folder that holds the WAV files."));
    if (is_undecodable_name(argument)) throw Failure(undecodable_argument_text(argument));
    const QFileInfo info(argument);
    if (!info.exists())
        throw Failure(QStringLiteral("No such folder: %1; pass the folder that holds the WAV files.")
                          .arg(QDir::toNativeSeparators(argument)));
    if (!info.isDir())
        throw Failure(QStringLiteral("Not a folder: %1; pass the folder that holds the WAV files.")
                          .arg(QDir::toNativeSeparators(argument)));
    return resolved(argument);
}

FolderListing argument_folder_paths(const QString& argument) {
    return listing_of(argument_folder(argument));
}

} // namespace pelmora
