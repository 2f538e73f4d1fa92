// The POSIX side of the file system: descriptors, so that a checked folder or file
// cannot be swapped for another between the check and the write.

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

void open_regular_file(QFile& file, const QString& path) {
    // Opening a FIFO for reading waits for a writer, so the file is opened without
    // waiting, checked, and only then switched back to ordinary blocking reads.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A name the system cannot hand back in UTF-8 was listed under a stand-in
        // character and cannot be opened under it.
        if (errno == ENOENT && path.contains(QChar::ReplacementCharacter))
            fail("The file name is not valid UTF-8; rename the file to read it.");
        fail("Cannot open the recording; check that it exists and is readable.");
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        fail("Cannot open the recording; check that it exists and is readable.");
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        fail("The recording is not a regular file; it was not read.");
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        fail("Cannot open the recording; check that it exists and is readable.");
    }
}

void replace_file(const QString& from, const QString& to) {
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw Failure(errno_text(errno));
}

std::optional<FileIdentity> identity_of(const QString& path) {
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return FileIdentity{quint64(st.st_dev), quint64(st.st_ino)};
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

bool FolderHandle::entry_is_link(const QString& name) const {
    struct stat st;
    return ::fstatat(native_->fd, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(st.st_mode);
}

void FolderHandle::remove(const QString& name) const {
    if (::unlinkat(native_->fd, QFile::encodeName(name).constData(), 0) != 0 && errno != ENOENT)
        throw Failure(errno_text(errno));
}

void FolderHandle::write_atomically(const QString& name, const ContentWriter& write,
                                    const std::function<void()>& before_rename) const {
    const QByteArray target = QFile::encodeName(name);
    QByteArray temp_name;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temp_name = QFile::encodeName(temporary_name());
        fd = ::openat(native_->fd, temp_name.constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && (errno != EEXIST || attempt >= 100)) throw Failure(errno_text(errno));
    }
    bool renamed = false;
    // Removes the temporary file on every way out unless it became the destination.
    struct Cleanup {
        int dir, fd;
        const QByteArray& name;
        const bool& renamed;
        ~Cleanup() {
            if (fd >= 0) ::close(fd);
            if (!renamed) ::unlinkat(dir, name.constData(), 0);
        }
    } cleanup{native_->fd, fd, temp_name, renamed};

    // A replaced copy keeps the permissions of the file it replaces.
    struct stat existing;
    if (::fstatat(native_->fd, target.constData(), &existing, 0) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(fd, existing.st_mode & 07777);
    {
        QFile file;
        if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
            throw Failure(file.errorString());
        write(file);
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
    if (::renameat(native_->fd, temp_name.constData(), native_->fd, target.constData()) != 0)
        throw Failure(errno_text(errno));
    renamed = true;
}

QStringList undecodable_wav_names(const QString& folder) {
    QStringList names;
    DIR* d = ::opendir(QFile::encodeName(folder).constData());
    if (!d) return names;
    while (const dirent* e = ::readdir(d)) {
        const QByteArray bytes(e->d_name);
        const QString name = QFile::decodeName(bytes);
        if (QFile::encodeName(name) == bytes || !is_wav_name(name)) continue;
        struct stat st;
        if (::fstatat(::dirfd(d), e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode)) names.append(name);
    }
    ::closedir(d);
    return names;
}

} // namespace pelmora
