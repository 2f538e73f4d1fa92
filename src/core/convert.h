#pragma once

// Working copies: every audio file of a folder that libsndfile reads (any WAV encoding,
// RF64, W64, AIFF, FLAC, Ogg, MP3 …) becomes a 16-bit PCM WAV file with the canonical
// header in another folder, which the rest of the program reads as it reads any
// recording. Other formats stop here; nothing behind this module sees them.

#include "core/files.h"
#include "core/folder_listing.h"
#include "core/types.h"
#include "core/worker.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <variant>
#include <vector>

namespace pelmora {

class FolderHandle;

// Frames decoded, reduced and written at a time: memory does not grow with a recording.
inline constexpr qint64 CONVERT_BLOCK_FRAMES = 16384;
// The rates --rate accepts.
inline constexpr int MIN_CONVERT_RATE = 1000;
inline constexpr int MAX_CONVERT_RATE = 768000;

struct ConvertOptions {
    int rate = 0;      // the copies' rate in Hz; 0 keeps each source's own
    bool mono = false; // one channel, the mean of the source's channels
};

// What a source holds, from its header.
struct SourceFormat {
    QString container; // "WAV", "RF64", "FLAC", "MP3", "Ogg Vorbis" …
    QString encoding;  // "24-bit", "32-bit float", "µ-law" …; empty for a lossy codec
    int rate = 0;
    int channels = 0;
    qint64 frames = 0; // as the header says (an estimate for MP3)
    // Every decoded sample is a 16-bit value already (16-bit and 8-bit PCM, A-law, µ-law,
    // ADPCM): copied exactly when neither the rate nor the channels change.
    bool exact = false;

    // "FLAC, 24-bit, 48,000 Hz, 2 channels"
    QString description() const;
    // How the app names the sort of file Pelmora cannot read directly: "24-bit WAV",
    // "32-bit float WAV", "RF64 WAV", "FLAC", "MP3".
    QString kind() const;
};

// Opens `path` (a regular file, never waited on) and reads its header. Fails with a
// sentence.
SourceFormat read_source_format(const QString& path);

// One finished conversion.
struct Converted {
    QString name;   // the source's file name
    QString output; // the copy's path
    QString from;   // SourceFormat::description of the source
    int rate = 0;
    int channels = 0;
    qint64 frames = 0;  // frames written
    qint64 clipped = 0; // float samples beyond full scale, clipped
    // The copy was there already and was left as it was; nothing was read.
    bool kept = false;
};

// Converts `source` into the file `output_name` of `dest`, through a temporary file
// named in one step; a file of that name already there is kept. Fails with a sentence
// (Cancelled when `stop` is raised part way), leaving nothing in `dest`.
Converted convert_file(const QString& source, const FolderHandle& dest, const QString& output_name,
                       const ConvertOptions& options, const StopFlag* stop = nullptr);

// The files of a folder conversion, before anything is written.
struct ConvertPlan {
    struct Item {
        QString path;        // the source
        QString output_name; // its stem + ".wav"
        QString clash;       // the sentence when another source gives the same name
    };
    QString source;          // resolved
    QString dest;            // absolute, resolved as far as it exists
    std::vector<Item> items; // numeric-stem order
    SkippedEntries skipped;  // subfolders
};

// Lists the audio files directly inside SOURCE (any suffix libsndfile reads, in any letter
// case) and checks DEST. Fails with a sentence when SOURCE is no folder or holds no audio
// file, or DEST is SOURCE.
ConvertPlan plan_conversion(const QString& source_text, const QString& dest_text);

// Makes DEST when it is missing, opens it and holds its lock for the run, removing what a
// killed run left. Fails with a sentence carrying the system's reason.
std::shared_ptr<FolderHandle> open_convert_folder(const ConvertPlan& plan);

// Converts the plan's files on `jobs` threads; `done(i, result)` comes on the calling
// thread in file order. Results are the conversion or the failure's sentence ("a.wav and
// a.flac would both become a.wav …" for a clash). Files not yet started when `stop` is
// raised are left out.
using ConvertResult = std::variant<Converted, QString>;
void convert_folder(const ConvertPlan& plan, const FolderHandle& dest, const ConvertOptions& options,
                    int jobs, const StopFlag& stop,
                    const std::function<void(qsizetype, ConvertResult&&)>& done,
                    OrderedProgress* progress = nullptr);

// "12 recordings are 24-bit WAV and 3 are FLAC; Pelmora works on 16-bit PCM WAV." from
// (kind, count) pairs in the order to name them; empty when there are none.
QString convertible_notice(const std::vector<std::pair<QString, int>>& kinds);

// The kinds of the recordings of `folder` that Pelmora cannot read directly but the
// converter can, most common first: the WAV files in `refused` (whose analysis failed;
// a 16-bit one among them is damaged, not another format, and not counted) and the audio
// files of other types. Reads headers only.
std::vector<std::pair<QString, int>> convertible_kinds(const QString& folder, const QStringList& refused);

// The same from what is already known of the folder: the audio files of other types its
// listing passed over, counted by kind in that listing's one pass (`skipped`), so the
// folder is not listed again. For a worker: a folder may hold tens of thousands of refused
// files, each a header to read.
std::vector<std::pair<QString, int>> convertible_kinds(const QStringList& refused,
                                                       const SkippedEntries& skipped);

} // namespace pelmora
