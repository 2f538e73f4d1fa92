#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

namespace pelmora {

// One name for a file however it was reached: the canonical path (links, "." and ".."
// resolved) while the file exists, else the absolute path.
QString resolved(const QString& path);

// Whether a file name names a WAV recording: a ".wav" suffix in any case after a
// non-empty stem.
bool is_wav_name(const QString& name);

// The regular WAV files (or links to them) directly inside a folder, in the directory's
// own order, from one pass over it.
struct WavNames {
    // The names the system gives in UTF-8.
    QStringList decodable;
    // Names the system cannot give in UTF-8. Qt's listing leaves them out, which would
    // make a folder look complete without them. Listed with every stray byte kept as a
    // lone surrogate (U+DC80 to U+DCFF), which no valid name decodes to, they become rows
    // that fail with a sentence and are never opened through that text, which could name
    // another file. Always empty on Windows, whose names are UTF-16.
    QStringList undecodable;
};
WavNames list_wav_names(const QString& folder);

// list_wav_names(folder).undecodable.
QStringList undecodable_wav_names(const QString& folder);

// Whether `path` holds such a stray byte (a lone surrogate) and so names no file as text.
bool is_undecodable_name(const QString& path);

// The names of the regular WAV files (or links to them) directly inside `folder` that
// the system gives in UTF-8, in name order.
QStringList wav_names(const QDir& folder);

struct FolderListing {
    QString folder;    // resolved absolute folder
    QStringList paths; // WAV files directly inside it, numeric-stem order
};

// Lists the WAV files directly inside the folder named by `text` (surrounding white
// space ignored): recordings with all-digit stems first by their number, then every
// other file by its lower-cased name. Fails with a sentence when the text names no
// folder or the folder holds no WAV file.
FolderListing folder_paths(const QString& text);

// The ordering alone, on file names; stable for names that compare equal.
void sort_numeric_stem(QStringList& names);

} // namespace pelmora
