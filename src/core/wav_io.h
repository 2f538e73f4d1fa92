#pragma once

#include "core/types.h"

class QFile;
class QFileDevice;

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelmora {

// The lowest rate the reader takes. Speech is never recorded this slowly; a lower figure
// is a damaged header, and analysing at it would hold several times the recording in
// per-frame levels (an analysis frame of a few samples).
inline constexpr int MIN_RATE = 1000;

// Opens `path` for reading when it is a regular file (a link to one counts). Never
// blocks: a FIFO, device or socket is refused rather than waited on. Fails with a
// sentence. Returns the file's size, as found when it was checked.
qint64 open_regular_file(QFile& file, const QString& path);

// Reads a RIFF/WAVE file holding 16-bit PCM (plain or extensible) into memory.
// Fails with a sentence for every file it cannot take; never reads past the data the
// file holds and never allocates more than the file can fill.
SampleBuffer read_wav(const QString& path);

// What read_wav would give, from the headers alone: the same checks and sentences
// (short of a read that fails part way), in the time it takes to open the file.
struct WavShape {
    int rate = 0;
    int channels = 0;
    qint64 frames = 0;
};
WavShape read_wav_shape(const QString& path);

// A 16-bit PCM WAV recording opened for reading its samples in parts, so that a pass over
// an hour-long take holds a block at a time rather than the whole recording. Opening makes
// the same checks and fails with the same sentences as read_wav; a read that finds the
// file shorter than it was at opening fails with "Incomplete WAV data.".
class WavStream {
  public:
    explicit WavStream(const QString& path);
    ~WavStream();
    WavStream(const WavStream&) = delete;
    WavStream& operator=(const WavStream&) = delete;

    int rate() const { return shape_.rate; }
    int channels() const { return shape_.channels; }
    qint64 frames() const { return shape_.frames; }

    // Reads frames [first, first + count), interleaved by channel, into `out`, which holds
    // count * channels() samples. The range must lie inside the recording. Reading on from
    // where the last read ended needs no seek.
    void read(qint64 first, qint64 count, std::int16_t* out);
    // Frames [max(0, first), min(frames(), last)) as an interleaved copy; empty when the
    // range is.
    std::vector<std::int16_t> excerpt(qint64 first, qint64 last);

  private:
    std::unique_ptr<QFile> file_;
    WavShape shape_;
    qint64 data_offset_ = 0; // file position of frame 0
    qint64 position_ = 0;    // file position after the last read
};

// Device and file number of a file, to tell one file from another whatever its names.
struct FileIdentity {
    quint64 device = 0, node = 0;
    bool operator==(const FileIdentity&) const = default;
};

// A WAV recording opened once, for a copy that may be made of it byte for byte: the
// checks and sentences of read_wav on its headers, then reads of its samples anywhere
// and a copy of all its bytes from the same open file, so the file checked is the file
// copied. A small recording is read whole at once (one system call instead of a read
// per header); a large one is read in bounded blocks, or whole only when asked.
class WavSource {
  public:
    // Recordings up to this size are read whole when opened.
    static constexpr qint64 READ_AT_ONCE = 1 << 20;

    explicit WavSource(const QString& path);
    ~WavSource();
    WavSource(const WavSource&) = delete;
    WavSource& operator=(const WavSource&) = delete;

    const WavShape& shape() const { return shape_; }
    // Bytes of samples the recording holds.
    qint64 data_bytes() const { return shape_.frames * shape_.channels * 2; }
    std::optional<FileIdentity> identity() const;
    // The largest absolute sample of frames [start, end), as peak_of gives it, read in
    // blocks of bounded size.
    int peak(qint64 start, qint64 end);
    // Every sample, as read_wav gives them.
    SampleBuffer read_all();
    // Writes every byte of the file, headers and all chunks, into `to`.
    void copy_to(QFileDevice& to);

  private:
    void read_frames(qint64 first, qint64 count, std::int16_t* out);

    std::unique_ptr<QFile> file_;
    QByteArray whole_; // the whole file when small
    WavShape shape_;
    qint64 data_offset_ = 0;
    qint64 size_ = 0;
};

} // namespace pelmora

namespace pelmora {

// The canonical 44-byte header of a 16-bit PCM WAV file holding `frames` frames.
QByteArray canonical_wav_header(int rate, int channels, qint64 frames);

// Called with the open temporary file; writes the whole content or throws.
using ContentWriter = std::function<void(QFileDevice& file)>;

// Writes all `size` bytes, going on after a partial write so that a full disk reports
// the system's own words ("No space left on device") rather than an unknown error.
void write_fully(QFileDevice& file, const char* data, qint64 size);
inline void write_fully(QFileDevice& file, const QByteArray& bytes) {
    write_fully(file, bytes.constData(), bytes.size());
}

// Renames `from` onto `to` in one step, replacing any file there. Fails with the system's
// text.
void replace_file(const QString& from, const QString& to);

// A small file read whole, as an untrusted input: opened without waiting (a FIFO is never
// waited on), a link at its name never followed, only a regular file of at most `limit`
// bytes taken. The file is read on the caller's thread, so callers on the GUI thread hand
// it to a worker.
struct SmallFile {
    enum class Status { Read, Missing, Link, NotRegular, TooLarge, Unreadable };
    Status status = Status::Missing;
    QByteArray bytes; // the whole file when Read
    QString reason;   // the system's words when Unreadable, without a closing full stop
};
SmallFile read_small_file(const QString& path, qint64 limit);

// Renames `from` to `to` only when no entry of that name exists (a dangling link counts as
// one), and never by copying: a link at `from` is moved as the link. True when moved,
// false when `to` is taken; fails with the system's text otherwise.
bool move_without_replacing(const QString& from, const QString& to);

std::optional<FileIdentity> identity_of(const QString& path);
// The same for an open file.
std::optional<FileIdentity> identity_of(const QFile& file);
// Copies the `size` bytes of `from` from its start into `to`, in the kernel where the
// system can. Fails with the system's text.
void copy_file_bytes(QFile& from, qint64 size, QFileDevice& to);

// A folder opened once. Files are created, renamed and removed relative to that open
// folder, so replacing its path by a link or another folder afterwards cannot send
// them anywhere else. On Windows the folder is addressed by its path.
class FolderHandle {
  public:
    // Opens the folder; with `refuse_link` a link in its place is refused. Fails with the
    // system's text.
    FolderHandle(const QString& path, bool refuse_link);
    ~FolderHandle();
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    const QString& path() const { return path_; }
    // Whether the path still names this very folder (not a link, not another folder).
    bool still_at_path() const;
    // Takes the folder's exclusive lock without waiting; false when another holder has
    // it. The lock goes with the handle.
    bool try_lock();

    // The file `name` in the folder: its identity, without following a link.
    std::optional<FileIdentity> entry_identity(const QString& name) const;
    // Both at once, in one look: none when there is no entry `name`.
    struct Entry {
        FileIdentity identity;
        bool link = false;
    };
    std::optional<Entry> entry(const QString& name) const;
    bool entry_is_link(const QString& name) const;
    // Removes `name`; an absent file is fine. Fails with the system's text.
    void remove(const QString& name) const;
    // Removes the ".pelmora-*.tmp" files in the folder: the leftovers of writes that were
    // killed midway. Only for a holder of the folder's lock, when nobody else can be
    // writing one. Whatever cannot be removed stays.
    void sweep_temporaries() const;
    // Fails with the system's text ("Read-only file system", "Permission denied") when no
    // file can be created in the folder. Leaves nothing behind.
    void check_writable() const;
    // As write_atomically, for the file `name` of this folder. `absent` says the caller
    // just found no file of that name: the complete file then takes the name directly
    // where the system can, one step instead of a temporary name and a rename (and never
    // over a file that appeared meanwhile).
    void write_atomically(const QString& name, const ContentWriter& write,
                          const std::function<void()>& before_rename = {}, bool absent = false) const;
    // As write_atomically, but never replaces a file: when `name` exists (before or by the
    // time the complete file is named) nothing is written there and the result is false.
    bool write_new(const QString& name, const ContentWriter& write) const;

  private:
    QString path_;
    // The open folder on POSIX systems, the export lock file on Windows.
    struct Native;
    std::unique_ptr<Native> native_;
};

// Writes a file through a temporary file in the destination's folder that is renamed onto
// the destination in one step, so that readers see either the old file or the whole new
// one, and an existing destination stays as it was unless the rename took place. Not
// forced to disk. Where the system offers files without a name (Linux's O_TMPFILE) the
// content is written into one and named ".pelmora-….tmp" only once complete, just before
// the rename, so an interrupted write leaves nothing behind; elsewhere the temporary file
// has that name from the start, is removed on every failure the program lives through,
// but survives a kill, a crash or a power cut (the export sweeps such files from the
// output folder it holds). `before_rename` lets tests inject a fault at the last moment.
// Fails with the system's error text.
void write_atomically(const QString& destination, const ContentWriter& write,
                      const std::function<void()>& before_rename = {});

} // namespace pelmora
