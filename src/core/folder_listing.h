#pragma once

#include <QString>
#include <QStringList>

namespace pelmora {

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
