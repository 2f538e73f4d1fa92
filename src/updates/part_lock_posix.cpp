// Download locks on POSIX systems: flock(), which every instance of the program on the
// machine sees, and which the system drops when the process ends however it ends, so a
// killed download's file becomes removable at once.

#include "updates/updates.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {

namespace {

bool same_file(int fd, const QString& path) {
    struct stat open, named;
    return ::fstat(fd, &open) == 0 && ::lstat(QFile::encodeName(path).constData(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

} // namespace

PartLock::PartLock(int handle, const QString& path) {
    // A descriptor of its own (sharing the open file, and so the lock), which lives on
    // after the file itself is closed for the final sync and rename.
    fd_ = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) return;
    // A sweep that opened the file just before the lock was taken may have removed it:
    // then the name no longer leads here and the caller starts over with a new file.
    held_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0 && same_file(fd_, path);
}

PartLock::~PartLock() {
    if (fd_ >= 0) ::close(fd_);
}

void remove_unless_locked(const QString& path) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    // Locked by a download under way in another instance: its file, not a leftover.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && same_file(fd, path))
        ::unlink(QFile::encodeName(path).constData());
    ::close(fd);
}

} // namespace pelmora
