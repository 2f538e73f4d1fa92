#include "wav_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <QtEndian>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pelmora {

namespace {

struct Format {
    quint16 tag = 0;
    quint16 channels = 0;
    quint32 rate = 0;
    quint16 bits = 0;
};

constexpr quint16 TAG_PCM = 0x0001;
constexpr quint32 MAX_RATE = 1'000'000;
constexpr quint16 TAG_EXTENSIBLE = 0xFFFE;

// The GUID tail that every KSDATAFORMAT_SUBTYPE_* shares; the first two bytes are the
// plain format tag the sub-format stands for.
constexpr unsigned char SUBTYPE_TAIL[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                            0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

[[noreturn]] void fail(const char* text) { throw Failure(QString::fromUtf8(text)); }

Format parse_format(const QByteArray& body) {
    // body holds at least 16 bytes
    const auto* p = reinterpret_cast<const uchar*>(body.constData());
    Format f;
    f.tag = qFromLittleEndian<quint16>(p);
    f.channels = qFromLittleEndian<quint16>(p + 2);
    f.rate = qFromLittleEndian<quint32>(p + 4);
    f.bits = qFromLittleEndian<quint16>(p + 14);
    if (f.tag == TAG_EXTENSIBLE) {
        if (body.size() < 40) fail("The WAV file’s extensible format description is incomplete.");
        const quint16 sub_tag = qFromLittleEndian<quint16>(p + 24);
        if (sub_tag != TAG_PCM || std::memcmp(p + 26, SUBTYPE_TAIL, sizeof SUBTYPE_TAIL) != 0)
            fail("Unsupported WAV encoding; only uncompressed PCM can be read.");
    } else if (f.tag != TAG_PCM) {
        fail("Unsupported WAV encoding; only uncompressed PCM can be read.");
    }
    return f;
}

} // namespace

void open_regular_file(QFile& file, const QString& path) {
#ifndef Q_OS_WIN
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
#else
    const QFileInfo info(path);
    if (info.isDir()) fail("Cannot open the recording; check that it exists and is readable.");
    if (info.exists() && !info.isFile()) fail("The recording is not a regular file; it was not read.");
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        fail("Cannot open the recording; check that it exists and is readable.");
#endif
}

SampleBuffer read_wav(const QString& path) {
    QFile file;
    open_regular_file(file, path);
    const qint64 file_size = file.size();

    char riff[12];
    if (file.read(riff, 12) != 12 || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        fail("The file is not a RIFF/WAVE recording.");

    bool have_format = false;
    Format format;
    qint64 pos = 12;
    for (;;) {
        char header[8];
        const qint64 got = file.read(header, 8);
        if (got < 0) fail("Cannot read the recording.");
        if (got == 0) {
            if (!have_format) fail("The WAV file has no format chunk.");
            fail("The WAV file has no data chunk.");
        }
        if (got < 8) fail("The WAV file ends inside a chunk header.");
        pos += 8;
        const quint32 size = qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(header + 4));

        if (!have_format && std::memcmp(header, "fmt ", 4) == 0) {
            if (size < 16) fail("The WAV file’s format chunk is too short.");
            const QByteArray body = file.read(qint64(std::min<quint32>(size, 40)));
            if (body.size() < 16) fail("The WAV file ends inside its format chunk.");
            format = parse_format(body);
            have_format = true;
        } else if (have_format && std::memcmp(header, "data", 4) == 0) {
            // The first data chunk after the format chunk holds the samples.
            const int width = (int(format.bits) + 7) / 8;
            if (width != 2) fail("Requires uncompressed 16-bit PCM WAV; file was not converted.");
            if (format.channels == 0) fail("The WAV file declares no audio channels.");
            // Speech is never recorded above a few hundred kHz; a larger figure is a
            // damaged header, and taking it at its word would make every analysis frame
            // (20 ms of it) gigabytes long.
            if (format.rate == 0 || format.rate > MAX_RATE)
                fail("The WAV file declares an invalid sample rate.");
            if (format.rate < quint32(MIN_RATE))
                fail("The WAV file declares a sample rate below 1,000 Hz, too low for a speech recording.");

            const qint64 frame_bytes = qint64(format.channels) * 2;
            const qint64 frames = qint64(size) / frame_bytes;
            const qint64 needed = frames * frame_bytes;
            if (file_size - pos < needed) fail("Incomplete WAV data.");
            if (frames == 0) fail("Empty recording.");

            SampleBuffer buffer;
            buffer.rate = int(format.rate);
            buffer.channels = int(format.channels);
            buffer.samples.resize(std::size_t(frames * format.channels));
            auto* dst = reinterpret_cast<char*>(buffer.samples.data());
            if (file.read(dst, needed) != needed) fail("Incomplete WAV data.");
            if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) {
                for (auto& s : buffer.samples) s = qFromLittleEndian(s);
            }
            return buffer;
        }

        // Skip this chunk (and the pad byte after an odd size). The format body may
        // have been read partly; seek from the chunk start.
        const qint64 next = pos + qint64(size) + (size & 1u);
        if (next >= file_size) {
            if (!have_format) fail("The WAV file has no format chunk.");
            fail("The WAV file has no data chunk.");
        }
        if (!file.seek(next)) fail("Cannot read the recording.");
        pos = next;
    }
}

} // namespace pelmora

// ---------------------------------------------------------------------------------------
// Writing


namespace pelmora {

QByteArray canonical_wav_header(int rate, int channels, qint64 frames) {
    const quint32 data_size = quint32(frames * channels * 2);
    QByteArray h;
    h.reserve(44);
    auto put16 = [&h](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        h.append(b, 2);
    };
    auto put32 = [&h](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        h.append(b, 4);
    };
    h.append("RIFF");
    put32(36 + data_size);
    h.append("WAVE");
    h.append("fmt ");
    put32(16);
    put16(1);
    put16(quint16(channels));
    put32(quint32(rate));
    put32(quint32(rate) * quint32(channels) * 2);
    put16(quint16(channels * 2));
    put16(16);
    h.append("data");
    put32(data_size);
    return h;
}

void write_fully(QFileDevice& file, const char* data, qint64 size) {
    while (size > 0) {
        // Qt reports a partial write as a short count without an error; the next write
        // of the rest fails with the reason.
        const qint64 n = file.write(data, size);
        if (n <= 0) {
            const QString text = file.errorString();
            throw Failure(text.endsWith(QLatin1Char('.')) ? text : text + QLatin1Char('.'));
        }
        data += n;
        size -= n;
    }
}

namespace {

#ifndef Q_OS_WIN
// The system's text for errno, as a sentence.
QString errno_text(int e) {
    return QString::fromLocal8Bit(std::strerror(e)) + QLatin1Char('.');
}
#endif

#ifndef Q_OS_WIN
// A fresh temporary name: ".pelmora-" + 12 random letters and digits + ".tmp".
QString temporary_name() {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString name = QStringLiteral(".pelmora-");
    for (int i = 0; i < 12; ++i)
        name.append(QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet) - 1)]));
    return name + QStringLiteral(".tmp");
}
#endif

} // namespace

void replace_file(const QString& from, const QString& to) {
#ifdef Q_OS_WIN
    if (!MoveFileExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(from).utf16()),
                     reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(to).utf16()),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw Failure(QStringLiteral("Cannot replace the file."));
#else
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw Failure(errno_text(errno));
#endif
}

std::optional<FileIdentity> identity_of(const QString& path) {
#ifndef Q_OS_WIN
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return FileIdentity{quint64(st.st_dev), quint64(st.st_ino)};
#else
    HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!ok) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        (quint64(info.nFileIndexHigh) << 32) | quint64(info.nFileIndexLow)};
#endif
}

#ifndef Q_OS_WIN

FolderHandle::FolderHandle(const QString& path, bool refuse_link)
    : path_(QFileInfo(path).absoluteFilePath()) {
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (refuse_link) flags |= O_NOFOLLOW;
    fd_ = ::open(QFile::encodeName(path_).constData(), flags);
    if (fd_ < 0) throw Failure(errno_text(errno));
}

FolderHandle::~FolderHandle() {
    if (fd_ >= 0) ::close(fd_);
}

bool FolderHandle::still_at_path() const {
    struct stat at_path, open;
    if (::lstat(QFile::encodeName(path_).constData(), &at_path) != 0 || ::fstat(fd_, &open) != 0)
        return false;
    return S_ISDIR(at_path.st_mode) && at_path.st_dev == open.st_dev && at_path.st_ino == open.st_ino;
}

bool FolderHandle::try_lock() {
    return ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

std::optional<FileIdentity> FolderHandle::entry_identity(const QString& name) const {
    struct stat st;
    if (::fstatat(fd_, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return FileIdentity{quint64(st.st_dev), quint64(st.st_ino)};
}

bool FolderHandle::entry_is_link(const QString& name) const {
    struct stat st;
    return ::fstatat(fd_, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(st.st_mode);
}

void FolderHandle::remove(const QString& name) const {
    if (::unlinkat(fd_, QFile::encodeName(name).constData(), 0) != 0 && errno != ENOENT)
        throw Failure(errno_text(errno));
}

void FolderHandle::write_atomically(const QString& name, const ContentWriter& write,
                                    const std::function<void()>& before_rename) const {
    const QByteArray target = QFile::encodeName(name);
    QByteArray temp_name;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temp_name = QFile::encodeName(temporary_name());
        fd = ::openat(fd_, temp_name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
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
    } cleanup{fd_, fd, temp_name, renamed};

    // A replaced copy keeps the permissions of the file it replaces.
    struct stat existing;
    if (::fstatat(fd_, target.constData(), &existing, 0) == 0 && S_ISREG(existing.st_mode))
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
    if (::renameat(fd_, temp_name.constData(), fd_, target.constData()) != 0)
        throw Failure(errno_text(errno));
    renamed = true;
}

#else

FolderHandle::FolderHandle(const QString& path, bool refuse_link)
    : path_(QFileInfo(path).absoluteFilePath()) {
    const QFileInfo info(path_);
    if (refuse_link && info.isSymLink()) throw Failure(QStringLiteral("The folder is a link."));
    if (!info.isDir()) throw Failure(QStringLiteral("The folder does not exist."));
}

FolderHandle::~FolderHandle() = default;

bool FolderHandle::still_at_path() const {
    const QFileInfo info(path_);
    return info.isDir() && !info.isSymLink() && !info.isJunction();
}

bool FolderHandle::try_lock() {
    auto lock = std::make_unique<QLockFile>(QDir(path_).filePath(QStringLiteral(".pelmora-export.lock")));
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) return false;
    lock_ = std::move(lock);
    return true;
}

std::optional<FileIdentity> FolderHandle::entry_identity(const QString& name) const {
    return identity_of(QDir(path_).filePath(name));
}

bool FolderHandle::entry_is_link(const QString& name) const {
    return QFileInfo(QDir(path_).filePath(name)).isSymLink();
}

void FolderHandle::remove(const QString& name) const {
    QFile file(QDir(path_).filePath(name));
    if (file.exists() && !file.remove()) throw Failure(file.errorString());
}

void FolderHandle::write_atomically(const QString& name, const ContentWriter& write,
                                    const std::function<void()>& before_rename) const {
    const QString destination = QDir(path_).filePath(name);
    QTemporaryFile temp(QDir(path_).filePath(QStringLiteral(".pelmora-XXXXXX.tmp")));
    temp.setAutoRemove(true); // removed on every path out of here unless renamed away
    if (!temp.open()) throw Failure(temp.errorString());
    const QFileInfo info(destination);
    temp.setPermissions(info.exists()
                            ? QFile::permissions(destination)
                            : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    write(temp);
    if (!temp.flush()) throw Failure(temp.errorString());
    const QString temp_path = temp.fileName();
    temp.close();
    if (before_rename) before_rename();
    replace_file(temp_path, destination);
    temp.setAutoRemove(false); // it is the destination now
}

#endif

void write_atomically(const QString& destination, const ContentWriter& write,
                      const std::function<void()>& before_rename) {
    const QFileInfo info(destination);
    const FolderHandle folder(info.absolutePath(), false);
    folder.write_atomically(info.fileName(), write, before_rename);
}

} // namespace pelmora
