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

// The ordering's key of a name, as views into the name itself: nothing is allocated for
// the all-digit names a recording folder mostly holds.
struct SortKey {
    bool numeric = false;
    QStringView digits;    // numeric stem without leading zeros ("" for zero)
    qsizetype folded = -1; // non-numeric: index of the lower-cased full name
};

SortKey key_for(const QString& name, std::vector<QString>& folded) {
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
        key.digits = stem.mid(z);
    } else {
        key.folded = qsizetype(folded.size());
        folded.push_back(name.toLower());
    }
    return key;
}

// The numeric-stem order of `names` as indices into it, stable for names that compare
// equal. Numbers of any length compare by their digits: shorter is smaller, then digit by
// digit; every other name by its lower-cased text, after all the numbers.
std::vector<std::uint32_t> numeric_stem_order(const QStringList& names) {
    std::vector<QString> folded;
    std::vector<SortKey> keys;
    keys.reserve(std::size_t(names.size()));
    for (const QString& n : names)
        keys.push_back(key_for(n, folded));
    std::vector<std::uint32_t> order(std::size_t(names.size()));
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = std::uint32_t(i);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
        const SortKey& a = keys[x];
        const SortKey& b = keys[y];
        if (a.numeric != b.numeric) return a.numeric;
        if (a.numeric) {
            if (a.digits.size() != b.digits.size()) return a.digits.size() < b.digits.size();
            return a.digits < b.digits;
        }
        return folded[std::size_t(a.folded)] < folded[std::size_t(b.folded)];
    });
    return order;
}

// The same ordering for names kept one after another in `names` (name k ends at
// ends[k]), without a string per name: numeric stems are compared where they lie. Names
// equal under the ordering keep the order of their text, as sorting the names first and
// then ordering them stably gives; names of one folder are never equal as text, so
// this is one sort.
std::vector<std::uint32_t> numeric_stem_order(const QString& names, const std::vector<std::uint32_t>& ends) {
    struct RunKey {
        std::uint32_t from = 0; // numeric: digits without leading zeros; else: the name
        std::uint32_t size = 0;
        std::int32_t folded = -1; // non-numeric: index of the lower-cased name
    };
    const auto name_at = [&](std::size_t k) {
        const qsizetype from = k == 0 ? 0 : qsizetype(ends[k - 1]);
        return QStringView(names).mid(from, qsizetype(ends[k]) - from);
    };
    std::vector<QString> folded;
    std::vector<RunKey> keys(ends.size());
    for (std::size_t k = 0; k < ends.size(); ++k) {
        const QStringView name = name_at(k);
        const qsizetype offset = k == 0 ? 0 : qsizetype(ends[k - 1]);
        const qsizetype i = name.lastIndexOf(QLatin1Char('.'));
        const qsizetype dot = (i > 0 && i < name.size() - 1) ? i : -1;
        const QStringView stem = dot > 0 ? name.left(dot) : name;
        const bool numeric = !stem.isEmpty() && std::all_of(stem.begin(), stem.end(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        });
        if (numeric) {
            qsizetype z = 0;
            while (z < stem.size() && stem[z] == QLatin1Char('0'))
                ++z;
            keys[k] = {std::uint32_t(offset + z), std::uint32_t(stem.size() - z), -1};
        } else {
            keys[k] = {std::uint32_t(offset), std::uint32_t(name.size()), std::int32_t(folded.size())};
            folded.push_back(name.toString().toLower());
        }
    }
    std::vector<std::uint32_t> order(ends.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = std::uint32_t(i);
    const QStringView all(names);
    std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
        const RunKey& a = keys[x];
        const RunKey& b = keys[y];
        const bool an = a.folded < 0, bn = b.folded < 0;
        if (an != bn) return an;
        if (an) {
            if (a.size != b.size) return a.size < b.size;
            const int c = all.mid(a.from, a.size).compare(all.mid(b.from, b.size));
            if (c != 0) return c < 0;
        } else {
            const QString& fa = folded[std::size_t(a.folded)];
            const QString& fb = folded[std::size_t(b.folded)];
            if (fa != fb) return fa < fb;
        }
        return name_at(x) < name_at(y);
    });
    return order;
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
    const std::vector<std::uint32_t> order = numeric_stem_order(names);
    QStringList sorted;
    sorted.reserve(names.size());
    for (std::uint32_t i : order)
        sorted.append(names[qsizetype(i)]);
    names = std::move(sorted);
}

QString field_folder(const QString& text) {
    if (!text.trimmed().isEmpty() && text != text.trimmed() && !is_undecodable_name(text) &&
        QFileInfo(text).isDir())
        return text;
    return text.trimmed();
}

namespace {

FolderListing listing_of(const QString& folder) {
    FolderListing listing;
    // The names go straight into one run of text: a folder of a million files is never
    // held as a million strings, not even while it is sorted.
    QString names;
    std::vector<std::uint32_t> ends;
    listing.skipped = visit_wav_names(folder, [&](const QString& name, bool) {
        names += name;
        ends.push_back(std::uint32_t(names.size()));
    });
    if (ends.empty())
        throw Failure(QStringLiteral(
            QT_TRANSLATE_NOOP("pelmora::Core", "No WAV files found directly in this folder.")));
    listing.folder = folder;
    const std::vector<std::uint32_t> order = numeric_stem_order(names, ends);
    listing.paths = PathList(folder, names, ends, order);
    return listing;
}

} // namespace

PathList::PathList(const QString& folder, const QStringList& names, const std::vector<std::uint32_t>& order) {
    // As QDir::filePath joins them: no second slash after a root folder.
    prefix_ = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    qsizetype total = 0;
    for (const QString& n : names)
        total += n.size();
    names_.reserve(total);
    ends_.reserve(std::size_t(names.size()));
    for (qsizetype k = 0; k < names.size(); ++k) {
        names_ += names[order.empty() ? k : qsizetype(order[std::size_t(k)])];
        ends_.push_back(std::uint32_t(names_.size()));
    }
}

PathList::PathList(const QString& folder, const QString& names, const std::vector<std::uint32_t>& ends,
                   const std::vector<std::uint32_t>& order) {
    prefix_ = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    names_.reserve(names.size());
    ends_.reserve(ends.size());
    for (const std::uint32_t k : order) {
        const qsizetype from = k == 0 ? 0 : qsizetype(ends[k - 1]);
        names_ += QStringView(names).mid(from, qsizetype(ends[k]) - from);
        ends_.push_back(std::uint32_t(names_.size()));
    }
}

QString PathList::name(qsizetype i) const {
    const qsizetype from = i == 0 ? 0 : qsizetype(ends_[std::size_t(i - 1)]);
    return names_.mid(from, qsizetype(ends_[std::size_t(i)]) - from);
}

QString PathList::operator[](qsizetype i) const {
    return prefix_ + name(i);
}

QStringList PathList::toList() const {
    QStringList out;
    out.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        out.append((*this)[i]);
    return out;
}

FolderListing folder_paths(const QString& text) {
    const QString chosen = field_folder(text);
    // A lone surrogate has no file name: any encoding of it would name another folder.
    if (chosen.isEmpty() || is_undecodable_name(chosen) || !QFileInfo(chosen).isDir())
        throw Failure(QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Core", "Choose a valid source folder.")));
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
