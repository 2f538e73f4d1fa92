#pragma once

// The platform's file contract: what the rest of the program may ask of the file system,
// and the guarantees it gets (never blocking on a FIFO or device, never following a link
// where that could send a write elsewhere, whole-file replacement in one step). One
// implementation per platform (files_posix.cpp, files_win.cpp), chosen by CMake. Any
// thread may call these; a FolderHandle is used by one thread at a time.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QFile;
class QFileDevice;

namespace pelmora {

// Opens `path` for reading when it is a regular file (a link to one counts). Never
// blocks: a FIFO, device or socket is refused rather than waited on. Fails with a
// sentence. Returns the file's size, as found when it was checked.
qint64 open_regular_file(QFile& file, const QString& path);

// Device and file number of a file, to tell one file from another whatever its names.
struct FileIdentity {
    quint64 device = 0, node = 0;
    bool operator==(const FileIdentity&) const = default;
};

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
