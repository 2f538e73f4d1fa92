// The POSIX side of the file system: descriptors, so that a checked folder or file
// cannot be swapped for another between the check and the write.

#include "core/files.h"
#include "core/folder_listing.h"
#include "core/types.h"
#include "core/wav_io.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

namespace pelmora {

struct FolderHandle::Native {
    int fd = -1;
};

namespace {

[[noreturn]] void fail(const char* text) {
    throw Failure(QString::fromUtf8(text));
}

// The system's text for errno, as a sentence.
QString errno_text(int e) {
    return QString::fromLocal8Bit(std::strerror(e)) + QLatin1Char('.');
}

// A fresh temporary name: ".pelmora-" + 12 random letters and digits + ".tmp".
QString temporary_name() {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString name = QStringLiteral(".pelmora-");
    for (int i = 0; i < 12; ++i)
        name.append(QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet) - 1)]));
    return name + QStringLiteral(".tmp");
}

} // namespace

qint64 open_regular_file(QFile& file, const QString& path) {
    // Opening a FIFO for reading waits for a writer, so the file is opened without
    // waiting, checked, and only then switched back to ordinary blocking reads.
    // A name the system cannot hand back in UTF-8 was listed with its stray bytes kept as
    // lone surrogates (undecodable_wav_names). Never opened: any text encoding of it
    // could name another file.
    if (is_undecodable_name(path))
        fail(QT_TRANSLATE_NOOP("pelmora::Core",
                               "The file name is not valid UTF-8; rename the file to read it."));
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        fail(QT_TRANSLATE_NOOP("pelmora::Core",
                               "Cannot open the recording; check that it exists and is readable."));
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        fail(QT_TRANSLATE_NOOP("pelmora::Core",
                               "Cannot open the recording; check that it exists and is readable."));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        fail(QT_TRANSLATE_NOOP("pelmora::Core", "The recording is not a regular file; it was not read."));
    }
    // O_NONBLOCK stays: reads of a regular file wait for the disk whatever the flag says,
    // and two more system calls per file to clear it would buy nothing.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        fail(QT_TRANSLATE_NOOP("pelmora::Core",
                               "Cannot open the recording; check that it exists and is readable."));
    }
    return qint64(st.st_size);
}

void replace_file(const QString& from, const QString& to) {
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw Failure(errno_text(errno));
}

SmallFile read_small_file(const QString& path, qint64 limit) {
    SmallFile out;
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        // What stands at the name, without following it: the open's own error does not
        // tell a link from a socket or a missing file on every system.
        struct stat st;
        if (::lstat(name.constData(), &st) != 0)
            out.status = errno == ENOENT ? SmallFile::Status::Missing : SmallFile::Status::Unreadable;
        else if (S_ISLNK(st.st_mode))
            out.status = SmallFile::Status::Link;
        else if (!S_ISREG(st.st_mode))
            out.status = SmallFile::Status::NotRegular;
        else
            out.status = SmallFile::Status::Unreadable;
        if (out.status == SmallFile::Status::Unreadable)
            out.reason = QString::fromLocal8Bit(std::strerror(e));
        return out;
    }
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } close_fd{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        out.status = SmallFile::Status::Unreadable;
        out.reason = QString::fromLocal8Bit(std::strerror(errno));
        return out;
    }
    if (!S_ISREG(st.st_mode)) {
        out.status = SmallFile::Status::NotRegular;
        return out;
    }
    if (st.st_size > limit) {
        out.status = SmallFile::Status::TooLarge;
        return out;
    }
    // The file may grow while it is read: never more than the limit and one byte, which
    // tells that it went over.
    QByteArray bytes(qsizetype(std::min<qint64>(st.st_size, limit) + 1), Qt::Uninitialized);
    qint64 got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got > limit) {
                out.status = SmallFile::Status::TooLarge;
                return out;
            }
            bytes.resize(qsizetype(std::min<qint64>(limit + 1, got * 2 + 4096)));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, std::size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            out.status = SmallFile::Status::Unreadable;
            out.reason = QString::fromLocal8Bit(std::strerror(errno));
            return out;
        }
        if (n == 0) break;
        got += n;
    }
    if (got > limit) {
        out.status = SmallFile::Status::TooLarge;
        return out;
    }
    bytes.truncate(qsizetype(got));
    out.status = SmallFile::Status::Read;
    out.bytes = std::move(bytes);
    return out;
}

bool move_without_replacing(const QString& from, const QString& to) {
    const QByteArray f = QFile::encodeName(from), t = QFile::encodeName(to);
#if defined(__APPLE__)
    if (::renamex_np(f.constData(), t.constData(), RENAME_EXCL) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != ENOTSUP) throw Failure(errno_text(errno));
#elif defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    // File systems without the flag say so; they still make a second name in one step.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) throw Failure(errno_text(errno));
#endif
    // A second name made in one step (never over an existing entry; a link is linked as
    // itself), then the first one removed.
    if (::linkat(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), 0) != 0) {
        if (errno == EEXIST) return false;
        throw Failure(errno_text(errno));
    }
    if (::unlink(f.constData()) != 0) {
        const int e = errno;
        ::unlink(t.constData());
        throw Failure(errno_text(e));
    }
    return true;
}

std::optional<FileIdentity> identity_of(const QString& path) {
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return FileIdentity{quint64(st.st_dev), quint64(st.st_ino)};
}

std::optional<FileIdentity> identity_of(const QFile& file) {
    struct stat st;
    if (file.handle() < 0 || ::fstat(file.handle(), &st) != 0) return std::nullopt;
    return FileIdentity{quint64(st.st_dev), quint64(st.st_ino)};
}

void copy_file_bytes(QFile& from, qint64 size, QFileDevice& to) {
    const int in = from.handle(), out = to.handle();
    off_t at = 0;
#ifdef __linux__
    // In the kernel: no pass of the bytes through this process, and a file system that
    // shares blocks between copies may share them.
    while (at < size) {
        const ssize_t n = ::copy_file_range(in, &at, out, nullptr, std::size_t(size - at), 0);
        if (n > 0) continue;
        if (n == 0) throw Failure(QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Core", "Incomplete WAV data.")));
        // Not offered between these files (another file system, an old kernel): copied
        // through a buffer from where the kernel left off.
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) break;
        if (errno == EINTR) continue;
        throw Failure(errno_text(errno));
    }
#endif
    std::vector<char> block(std::size_t(std::min<qint64>(size - at, qint64(1) << 20)));
    while (at < size) {
        const ssize_t n =
            ::pread(in, block.data(), std::min<std::size_t>(block.size(), std::size_t(size - at)), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Failure(errno_text(errno));
        if (n == 0) throw Failure(QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Core", "Incomplete WAV data.")));
        write_fully(to, block.data(), n);
        at += n;
    }
    (void)out;
}

FolderHandle::FolderHandle(const QString& path, bool refuse_link)
    : path_(QFileInfo(path).absoluteFilePath()), native_(std::make_unique<Native>()) {
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (refuse_link) flags |= O_NOFOLLOW;
    native_->fd = ::open(QFile::encodeName(path_).constData(), flags);
    if (native_->fd < 0) throw Failure(errno_text(errno));
}

FolderHandle::~FolderHandle() {
    if (native_->fd >= 0) ::close(native_->fd);
}

bool FolderHandle::still_at_path() const {
    struct stat at_path, open;
    if (::lstat(QFile::encodeName(path_).constData(), &at_path) != 0 || ::fstat(native_->fd, &open) != 0)
        return false;
    return S_ISDIR(at_path.st_mode) && at_path.st_dev == open.st_dev && at_path.st_ino == open.st_ino;
}

bool FolderHandle::try_lock() {
    return ::flock(native_->fd, LOCK_EX | LOCK_NB) == 0;
}

std::optional<FileIdentity> FolderHandle::entry_identity(const QString& name) const {
    struct stat st;
    if (::fstatat(native_->fd, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return FileIdentity{quint64(st.st_dev), quint64(st.st_ino)};
}

std::optional<FolderHandle::Entry> FolderHandle::entry(const QString& name) const {
    struct stat st;
    if (::fstatat(native_->fd, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return Entry{FileIdentity{quint64(st.st_dev), quint64(st.st_ino)}, S_ISLNK(st.st_mode)};
}

bool FolderHandle::entry_is_link(const QString& name) const {
    struct stat st;
    return ::fstatat(native_->fd, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(st.st_mode);
}

void FolderHandle::remove(const QString& name) const {
    if (::unlinkat(native_->fd, QFile::encodeName(name).constData(), 0) != 0 && errno != ENOENT)
        throw Failure(errno_text(errno));
}

namespace {

bool is_temporary_name(const char* name) {
    const std::size_t n = std::strlen(name);
    return n > 13 && std::strncmp(name, ".pelmora-", 9) == 0 && std::strcmp(name + n - 4, ".tmp") == 0;
}

// A file without a name in the folder (O_TMPFILE), which a kill, a crash or a power cut
// can never leave behind; -1 where the file system or the kernel does not offer one, or
// where it could not be given a name afterwards (no /proc), so that the caller falls back
// to a named temporary file.
// Whether /proc/self/fd was there when last looked at: it does not come and go while the
// process runs, so it is looked at once rather than once per file written.
std::atomic<int> proc_fd_state{0}; // 0 not known yet, 1 there, -1 missing

int open_unnamed(int dir) {
#ifdef O_TMPFILE
    const int fd = ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    if (proc_fd_state.load(std::memory_order_relaxed) == 0) {
        const std::string proc = "/proc/self/fd/" + std::to_string(fd);
        proc_fd_state.store(::access(proc.c_str(), F_OK) == 0 ? 1 : -1, std::memory_order_relaxed);
    }
    if (proc_fd_state.load(std::memory_order_relaxed) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
#else
    (void)dir;
    return -1;
#endif
}

// Gives the unnamed file `fd` the new name `name` in `dir`.
bool link_unnamed(int fd, int dir, const char* name) {
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, proc.c_str(), dir, name, AT_SYMLINK_FOLLOW) == 0;
}

} // namespace

void FolderHandle::sweep_temporaries() const {
    // Listed through a second descriptor of the open folder: the path may name another
    // folder by now, and closing the listing must not close the handle.
    const int listing_fd = ::openat(native_->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing_fd < 0) return;
    DIR* d = ::fdopendir(listing_fd);
    if (!d) {
        ::close(listing_fd);
        return;
    }
    std::vector<QByteArray> stale;
    while (const dirent* e = ::readdir(d))
        if (is_temporary_name(e->d_name)) stale.emplace_back(e->d_name);
    ::closedir(d);
    for (const QByteArray& name : stale) {
        struct stat st;
        // Only files: a folder or a link of that name is somebody else's.
        if (::fstatat(native_->fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(native_->fd, name.constData(), 0);
    }
}

void FolderHandle::check_writable() const {
    int fd = open_unnamed(native_->fd);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    // Where files without a name are not offered, a named one is made and removed.
    for (int attempt = 0; fd < 0; ++attempt) {
        const QByteArray name = QFile::encodeName(temporary_name());
        fd = ::openat(native_->fd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0600);
        if (fd >= 0) {
            ::close(fd);
            ::unlinkat(native_->fd, name.constData(), 0);
            return;
        }
        if (errno != EEXIST || attempt >= 100) throw Failure(errno_text(errno));
    }
}

namespace {

// The body of FolderHandle::write_atomically (`replace`) and FolderHandle::write_new (not
// `replace`: false, with nothing written, when the target exists). `absent`: the caller
// just found no file of that name.
bool write_in_folder(int dir, const QString& name, const ContentWriter& write,
                     const std::function<void()>& before_rename, bool replace, bool absent) {
    const QByteArray target = QFile::encodeName(name);
    // Preferably the content is written into a file without a name, which is linked in
    // under a temporary name only once complete and renamed onto the target at once: an
    // interrupted write leaves nothing. Where the file system cannot do that, the
    // temporary file is named from the start; the export sweeps such leftovers out of the
    // output folder it holds (FolderHandle::sweep_temporaries).
    int fd = open_unnamed(dir);
    const bool unnamed = fd >= 0;
    QByteArray temp_name;
    for (int attempt = 0; fd < 0; ++attempt) {
        temp_name = QFile::encodeName(temporary_name());
        fd = ::openat(dir, temp_name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && (errno != EEXIST || attempt >= 100)) throw Failure(errno_text(errno));
    }
    bool named = !unnamed;
    bool renamed = false;
    // Removes the temporary file on every way out unless it became the destination.
    struct Cleanup {
        int dir, fd;
        const QByteArray& name;
        const bool& named;
        const bool& renamed;
        ~Cleanup() {
            if (fd >= 0) ::close(fd);
            if (named && !renamed) ::unlinkat(dir, name.constData(), 0);
        }
    } cleanup{dir, fd, temp_name, named, renamed};

    // A replaced copy keeps the permissions of the file it replaces.
    struct stat existing;
    if (!absent && ::fstatat(dir, target.constData(), &existing, 0) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(fd, existing.st_mode & 07777);
    {
        QFile file;
        if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
            throw Failure(file.errorString());
        write(file);
    }
    if (unnamed && absent) {
        // Nothing had the name a moment ago: the complete file takes it in one step. Where
        // something has it by now, that file is replaced below as any other.
        if (before_rename) before_rename();
        if (link_unnamed(fd, dir, target.constData())) {
            if (::close(fd) != 0) {
                const int e = errno;
                cleanup.fd = -1;
                ::unlinkat(dir, target.constData(), 0);
                throw Failure(errno_text(e));
            }
            cleanup.fd = -1;
            renamed = true;
            return true;
        }
        if (errno != EEXIST) throw Failure(errno_text(errno));
    }
    if (unnamed) {
        // Named only now, when complete; the name exists for the moment before the rename.
        for (int attempt = 0; !named; ++attempt) {
            temp_name = QFile::encodeName(temporary_name());
            named = link_unnamed(fd, dir, temp_name.constData());
            if (!named && (errno != EEXIST || attempt >= 100)) throw Failure(errno_text(errno));
        }
    }
    // No fsync: the rename already guarantees that readers see the old file or the whole
    // new one, and an exported copy lost to a power cut is made again from the untouched
    // source by exporting again; flushing every copy to disk would triple export time.
    if (::close(fd) != 0) {
        cleanup.fd = -1;
        throw Failure(errno_text(errno));
    }
    cleanup.fd = -1;
    if (before_rename) before_rename();
    if (replace) {
        if (::renameat(dir, temp_name.constData(), dir, target.constData()) != 0)
            throw Failure(errno_text(errno));
        renamed = true;
        return true;
    }
    // A second name for the complete file appears in one step, or not at all when the
    // target exists; the temporary name then goes with the cleanup.
    if (::linkat(dir, temp_name.constData(), dir, target.constData(), 0) == 0) return true;
    if (errno == EEXIST) return false;
#ifdef RENAME_NOREPLACE
    // File systems without hard links: a rename that refuses to replace.
    if (::renameat2(dir, temp_name.constData(), dir, target.constData(), RENAME_NOREPLACE) == 0) {
        renamed = true;
        return true;
    }
    if (errno == EEXIST) return false;
#endif
    throw Failure(errno_text(errno));
}

} // namespace

void FolderHandle::write_atomically(const QString& name, const ContentWriter& write,
                                    const std::function<void()>& before_rename, bool absent) const {
    write_in_folder(native_->fd, name, write, before_rename, true, absent);
}

bool FolderHandle::write_new(const QString& name, const ContentWriter& write) const {
    return write_in_folder(native_->fd, name, write, {}, false, false);
}

namespace {

// The name with every byte that is not part of a valid UTF-8 sequence kept as a lone
// low surrogate (U+DC80 to U+DCFF), as Python's "surrogateescape" does. Decoding valid
// UTF-8 never gives a lone surrogate, so such a name can never equal a real file's.
QString escaped_name(const QByteArray& bytes) {
    QString name;
    const auto byte = [&](qsizetype i) { return i < bytes.size() ? quint8(bytes[i]) : quint8(0); };
    const auto tail = [](quint8 b) { return b >= 0x80 && b <= 0xBF; };
    for (qsizetype i = 0; i < bytes.size();) {
        const quint8 b0 = byte(i);
        int length = 0;
        char32_t code = 0;
        if (b0 < 0x80) {
            length = 1;
            code = b0;
        } else if (b0 >= 0xC2 && b0 <= 0xDF && tail(byte(i + 1))) {
            length = 2;
            code = char32_t(b0 & 0x1F) << 6 | (byte(i + 1) & 0x3F);
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            const quint8 b1 = byte(i + 1);
            const bool first_ok = b0 == 0xE0   ? (b1 >= 0xA0 && b1 <= 0xBF)
                                  : b0 == 0xED ? (b1 >= 0x80 && b1 <= 0x9F)
                                               : tail(b1);
            if (first_ok && tail(byte(i + 2))) {
                length = 3;
                code = char32_t(b0 & 0x0F) << 12 | char32_t(b1 & 0x3F) << 6 | (byte(i + 2) & 0x3F);
            }
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            const quint8 b1 = byte(i + 1);
            const bool first_ok = b0 == 0xF0   ? (b1 >= 0x90 && b1 <= 0xBF)
                                  : b0 == 0xF4 ? (b1 >= 0x80 && b1 <= 0x8F)
                                               : tail(b1);
            if (first_ok && tail(byte(i + 2)) && tail(byte(i + 3))) {
                length = 4;
                code = char32_t(b0 & 0x07) << 18 | char32_t(b1 & 0x3F) << 12 |
                       char32_t(byte(i + 2) & 0x3F) << 6 | (byte(i + 3) & 0x3F);
            }
        }
        if (length == 0) {
            name.append(QChar(char16_t(0xDC00 | b0)));
            ++i;
        } else {
            name.append(QString::fromUcs4(&code, 1));
            i += length;
        }
    }
    return name;
}

// Counts an entry the listing leaves out when it is audio of another type or a subfolder.
void count_skipped(SkippedEntries& skipped, DIR* d, const dirent* e, const QString& name) {
    if (name.startsWith(QLatin1Char('.'))) return;
    bool folder = e->d_type == DT_DIR;
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
        struct stat st;
        folder = ::fstatat(::dirfd(d), e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    if (folder) {
        // The export's own folder holds copies, not sources.
        if (name != QLatin1String("output")) ++skipped.subfolders;
        return;
    }
    const QString kind = other_audio_kind(name);
    if (!kind.isEmpty()) ++skipped.audio[kind];
}

} // namespace

QStringList command_arguments(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(escaped_name(QByteArray(argv[i])));
    return args;
}

bool is_undecodable_name(const QString& path) {
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path[i];
        if (c.isLowSurrogate() && (i == 0 || !path[i - 1].isHighSurrogate())) return true;
        if (c.isHighSurrogate() && (i + 1 == path.size() || !path[i + 1].isLowSurrogate())) return true;
    }
    return false;
}

SkippedEntries visit_wav_names(const QString& folder,
                               const std::function<void(const QString& name, bool decodable)>& each) {
    SkippedEntries skipped;
    DIR* d = ::opendir(QFile::encodeName(folder).constData());
    if (!d) return skipped;
    while (const dirent* e = ::readdir(d)) {
        const QByteArray bytes(e->d_name);
        const QString decoded = QFile::decodeName(bytes);
        const bool decodable = QFile::encodeName(decoded) == bytes;
        const QString name = decodable ? decoded : escaped_name(bytes);
        if (!is_wav_name(name)) {
            count_skipped(skipped, d, e, name);
            continue;
        }
        // The directory says what most entries are; a link counts only when it leads to a
        // regular file, and an entry of unknown type is asked about.
        bool regular = e->d_type == DT_REG;
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            struct stat st;
            regular = ::fstatat(::dirfd(d), e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
        }
        if (regular)
            each(name, decodable);
        else
            count_skipped(skipped, d, e, name); // a folder named like a recording
    }
    ::closedir(d);
    return skipped;
}

WavNames list_wav_names(const QString& folder) {
    WavNames names;
    names.skipped = visit_wav_names(folder, [&names](const QString& name, bool decodable) {
        (decodable ? names.decodable : names.undecodable).append(name);
    });
    return names;
}

} // namespace pelmora
