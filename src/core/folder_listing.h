#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace pelmora {

// One name for a file however it was reached: the canonical path (links, "." and ".."
// resolved) while the file exists, else the absolute path.
QString resolved(const QString& path);

// Whether a file name names a WAV recording: a ".wav" suffix in any case after a
// non-empty stem.
bool is_wav_name(const QString& name);

// The kind of audio file a name names when it is one the converter reads but the folder
// listing passes over ("FLAC", "MP3", "Ogg", "Opus", "AIFF", "W64", "CAF"), by its suffix in
// any case; empty for a WAV name and for every other file.
QString other_audio_kind(const QString& name);

// What a folder listing passes over: audio files of other types by kind, and subfolders.
// Hidden entries and Pelmora's own "output" folder are not counted.
struct SkippedEntries {
    std::map<QString, int> audio; // kind -> files
    int subfolders = 0;
    bool empty() const { return audio.empty() && subfolders == 0; }
};

// "3 FLAC files and 2 subfolders were not read.", or empty when nothing was passed over.
QString not_read_sentence(const SkippedEntries& skipped);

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
    // What the same pass saw and left out.
    SkippedEntries skipped;
};
WavNames list_wav_names(const QString& folder);

// The same pass, handing each WAV name to `each` (with whether the system gave it in
// UTF-8) instead of keeping a list of them; gives what it left out.
SkippedEntries visit_wav_names(const QString& folder,
                               const std::function<void(const QString& name, bool decodable)>& each);

// list_wav_names(folder).undecodable.
QStringList undecodable_wav_names(const QString& folder);

// Whether `path` holds such a stray byte (a lone surrogate) and so names no file as text.
bool is_undecodable_name(const QString& path);

// The names of the regular WAV files (or links to them) directly inside `folder` that
// the system gives in UTF-8, in name order.
QStringList wav_names(const QDir& folder);

// The paths of a folder's recordings, kept compactly: the folder once and every name in
// one shared run of text, so that a listing of a million files costs little more than
// their names. Each path is made when asked for (folder, "/", name). The names are kept
// as UTF-16 exactly as listed, lone surrogates of undecodable names included.
class PathList {
  public:
    PathList() = default;
    // The names in the given order (indices into `names`), or as they come when it is empty.
    PathList(const QString& folder, const QStringList& names, const std::vector<std::uint32_t>& order = {});
    // The same from names kept one after another in `names`, name k ending at ends[k].
    PathList(const QString& folder, const QString& names, const std::vector<std::uint32_t>& ends,
             const std::vector<std::uint32_t>& order);

    qsizetype size() const { return qsizetype(ends_.size()); }
    bool isEmpty() const { return ends_.empty(); }
    QString name(qsizetype i) const;
    QString operator[](qsizetype i) const;
    // Every path as a list, for callers that keep one.
    QStringList toList() const;
    operator QStringList() const { return toList(); }

    class const_iterator {
      public:
        const_iterator(const PathList* list, qsizetype i) : list_(list), i_(i) {}
        QString operator*() const { return (*list_)[i_]; }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator!=(const const_iterator& o) const { return i_ != o.i_; }

      private:
        const PathList* list_;
        qsizetype i_;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

  private:
    QString prefix_;                  // the folder and a slash
    QString names_;                   // every name, one after another
    std::vector<std::uint32_t> ends_; // where each name ends in names_
};

struct FolderListing {
    QString folder; // resolved absolute folder
    PathList paths; // WAV files directly inside it, numeric-stem order
    SkippedEntries skipped;
};

// The path a typed folder field means: the text as written when it names a folder
// (a folder may really end in a space), otherwise without its surrounding white space,
// which is then most likely a slip of the keyboard.
QString field_folder(const QString& text);

// Lists the WAV files directly inside the folder named by the field text `text` (see
// field_folder): recordings with all-digit stems first by their number, then every
// other file by its lower-cased name. Fails with a sentence when the text names no
// folder or the folder holds no WAV file (what was passed over then comes from
// list_wav_names(folder).skipped).
FolderListing folder_paths(const QString& text);

// The same listing for a folder given on a command line, taken exactly as given: never
// trimmed, and never read through a lossy text form. Fails with a sentence for the
// command line: a missing path, a file where the folder was wanted, a name that is not
// valid UTF-8 (see command_arguments), a folder without WAV files.
FolderListing argument_folder_paths(const QString& argument);

// The resolved folder of such an argument, whether or not it holds WAV files; fails with
// the same sentences.
QString argument_folder(const QString& argument);

// A path given on a command line as the user can read it back: a stray byte that is
// not UTF-8 is shown as \xNN.
QString shown_argument(const QString& argument);

// The sentence for a path given on a command line whose bytes are not valid UTF-8:
// nothing can open it through Qt, and no other text may stand in for it.
QString undecodable_argument_text(const QString& argument);

// The program's arguments, without the program name, each exactly as its bytes: valid
// UTF-8 decoded, every other byte kept as a lone surrogate (see WavNames), so that an
// argument is never trimmed or turned into the name of another file. On Windows the
// command line's own UTF-16 text.
QStringList command_arguments(int argc, char** argv);

// The ordering alone, on file names; stable for names that compare equal.
void sort_numeric_stem(QStringList& names);

} // namespace pelmora
