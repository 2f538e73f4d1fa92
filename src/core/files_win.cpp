// The Windows side of the file system: paths through Qt and the Windows API; the
// export lock is a lock file in the folder.

#include "core/files.h"
#include "core/folder_listing.h"
#include "core/types.h"
#include "core/wav_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryFile>

#include <windows.h>

#include <shellapi.h>

#include <algorithm>

namespace pelmora {

// Kept out of the header so that only this file needs QLockFile. A handle starts with no lock in
// it; try_lock fills it in.
struct FolderHandle::Native {
    std::unique_ptr<QLockFile> lock;
};

namespace {

// The messages passed in are only marked for translation by QT_TRANSLATE_NOOP, so the Failure
// carries the untranslated source text.
[[noreturn]] void fail(const char* text) {
    throw Failure(QString::fromUtf8(text));
}

} // namespace

// On success the file is left open for reading and its size in bytes is returned; every failure
// throws.
qint64 open_regular_file(QFile& file, const QString& path) {
    const QFileInfo info(path);
    if (info.isDir())
        fail(QT_TRANSLATE_NOOP("pelmora::Core",
                               "Cannot open the recording; check that it exists and is readable."));
    // isFile() is also false for a missing path, so exists() is asked first. A missing recording
    // falls through to open() and gets the "cannot open" message instead.
    if (info.exists() && !info.isFile())
        fail(QT_TRANSLATE_NOOP("pelmora::Core", "The recording is not a regular file; it was not read."));
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QT_TRANSLATE_NOOP("pelmora::Core",
                               "Cannot open the recording; check that it exists and is readable."));
    return file.size();
}

void replace_file(const QString& from, const QString& to) {
    // The cast holds because wchar_t is 16 bits wide on Windows, and the converted strings live
    // until the call returns. Without MOVEFILE_COPY_ALLOWED a move to another volume fails rather
    // than turning into a copy.
    if (!MoveFileExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(from).utf16()),
                     reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(to).utf16()),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw Failure(QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Core", "Cannot replace the file.")));
}

// Reports its outcome through the status and does not throw for a missing, linked or oversized
// file. A missing file returns with the status a fresh SmallFile has.
SmallFile read_small_file(const QString& path, qint64 limit) {
    SmallFile out;
    const QFileInfo info(path);
    // Has to come before exists(), which follows links and would report a dangling one as missing.
    if (info.isSymLink() || info.isJunction()) {
        out.status = SmallFile::Status::Link;
        return out;
    }
    if (!info.exists()) return out;
    if (!info.isFile()) {
        out.status = SmallFile::Status::NotRegular;
        return out;
    }
    if (info.size() > limit) {
        out.status = SmallFile::Status::TooLarge;
        return out;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.status = SmallFile::Status::Unreadable;
        out.reason = file.errorString();
        return out;
    }
    // One byte more than allowed is requested, to notice a file that grew after the size check.
    // With a limit of 100, getting 101 bytes means TooLarge, while exactly 100 is accepted.
    QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit) {
        out.status = SmallFile::Status::TooLarge;
        return out;
    }
    out.status = SmallFile::Status::Read;
    out.bytes = std::move(bytes);
    return out;
}

// False means only that the target name is taken; any other failure throws.
bool move_without_replacing(const QString& from, const QString& to) {
    // Without MOVEFILE_REPLACE_EXISTING an existing name is kept, and without
    // MOVEFILE_COPY_ALLOWED nothing is ever copied.
    if (MoveFileExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(from).utf16()),
                    reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(to).utf16()), 0))
        return true;
    const DWORD e = GetLastError();
    if (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS) return false;
    throw Failure(QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Core", "Cannot move the file.")));
}

std::optional<FileIdentity> identity_of(const QString& path) {
    // Access 0 asks for metadata only, so the file need not be readable, and full sharing keeps
    // this from disturbing other users of it. FILE_FLAG_BACKUP_SEMANTICS is what lets a folder be
    // opened. Links are followed, so the identity is that of the target.
    HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!ok) return std::nullopt;
    // The two 32-bit halves form one 64-bit index: high 1 and low 2 give 4294967298. The index is
    // unique only within a volume, hence the serial number beside it.
    return FileIdentity{info.dwVolumeSerialNumber,
                        (quint64(info.nFileIndexHigh) << 32) | quint64(info.nFileIndexLow)};
}

// The path is made absolute at once, so a later change of the working directory does not redirect
// the handle.
FolderHandle::FolderHandle(const QString& path, bool refuse_link)
    : path_(QFileInfo(path).absoluteFilePath()), native_(std::make_unique<Native>()) {
    const QFileInfo info(path_);
    if (refuse_link && info.isSymLink())
        throw Failure(QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Core", "The folder is a link.")));
    if (!info.isDir())
        throw Failure(QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Core", "The folder does not exist.")));
}

// Defined here because the unique_ptr needs Native to be complete. Destroying it also releases a
// lock still held.
FolderHandle::~FolderHandle() = default;

bool FolderHandle::still_at_path() const {
    const QFileInfo info(path_);
    // isDir() follows links, so a link put in the folder's place would pass without the other two
    // tests.
    return info.isDir() && !info.isSymLink() && !info.isJunction();
}

bool FolderHandle::try_lock() {
    auto lock = std::make_unique<QLockFile>(QDir(path_).filePath(QStringLiteral(".pelmora-export.lock")));
    // With 0, age alone never makes a lock stale, so a long export keeps its lock.
    lock->setStaleLockTime(0);
    // Does not wait. The lock is stored only once it is held, so a failed attempt leaves native_
    // as it was.
    if (!lock->tryLock(0)) return false;
    native_->lock = std::move(lock);
    return true;
}

std::optional<FileIdentity> FolderHandle::entry_identity(const QString& name) const {
    return identity_of(QDir(path_).filePath(name));
}

// For a link the identity is the target's and the flag tells that it was reached through a link; a
// dangling link yields nothing.
std::optional<FolderHandle::Entry> FolderHandle::entry(const QString& name) const {
    const std::optional<FileIdentity> identity = entry_identity(name);
    if (!identity) return std::nullopt;
    return Entry{*identity, entry_is_link(name)};
}

std::optional<FileIdentity> identity_of(const QFile& file) {
    return identity_of(file.fileName());
}

void copy_file_bytes(QFile& from, qint64 size, QFileDevice& to) {
    if (!from.seek(0)) throw Failure(from.errorString());
    // At most 1 MiB at a time: a size of 2.5 MiB takes blocks of 1, 1 and 0.5 MiB if no read comes
    // up short. A size of 0 skips the loop.
    QByteArray block(int(std::min<qint64>(size, qint64(1) << 20)), Qt::Uninitialized);
    for (qint64 left = size; left > 0;) {
        const qint64 n = from.read(block.data(), std::min<qint64>(block.size(), left));
        if (n < 0) throw Failure(from.errorString());
        // The file ended before the promised size; without this the loop would never finish.
        if (n == 0) fail(QT_TRANSLATE_NOOP("pelmora::Core", "Incomplete WAV data."));
        write_fully(to, block.constData(), n);
        left -= n;
    }
}

bool FolderHandle::entry_is_link(const QString& name) const {
    return QFileInfo(QDir(path_).filePath(name)).isSymLink();
}

// A file that is already gone is not an error.
void FolderHandle::remove(const QString& name) const {
    QFile file(QDir(path_).filePath(name));
    if (file.exists() && !file.remove()) throw Failure(file.errorString());
}

void FolderHandle::sweep_temporaries() const {
    const QDir dir(path_);
    // The pattern matches the names made by check_writable, write_atomically and write_new, but
    // not the lock file, which ends in .lock. A file that cannot be removed is passed over.
    for (const QString& name :
         dir.entryList({QStringLiteral(".pelmora-*.tmp")}, QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(dir.filePath(name));
}

// Creates a real file, since permission flags alone do not settle the matter on Windows. The probe
// deletes itself on return.
void FolderHandle::check_writable() const {
    QTemporaryFile probe(QDir(path_).filePath(QStringLiteral(".pelmora-XXXXXX.tmp")));
    if (!probe.open()) throw Failure(probe.errorString());
}

void FolderHandle::write_atomically(const QString& name, const ContentWriter& write,
                                    const std::function<void()>& before_rename, bool) const {
    const QString destination = QDir(path_).filePath(name);
    // Placed in the destination's own folder so that the final rename stays on one volume.
    QTemporaryFile temp(QDir(path_).filePath(QStringLiteral(".pelmora-XXXXXX.tmp")));
    temp.setAutoRemove(true); // removed on every path out of here unless renamed away
    if (!temp.open()) throw Failure(temp.errorString());
    const QFileInfo info(destination);
    temp.setPermissions(info.exists()
                            ? QFile::permissions(destination)
                            : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    write(temp);
    // Buffered bytes can still fail to reach the file, and that must show before the old content
    // is replaced.
    if (!temp.flush()) throw Failure(temp.errorString());
    const QString temp_path = temp.fileName();
    temp.close();
    // The last chance to stop: if this throws, the destination is untouched and the temporary is
    // removed.
    if (before_rename) before_rename();
    replace_file(temp_path, destination);
    temp.setAutoRemove(false); // it is the destination now
}

bool FolderHandle::write_new(const QString& name, const ContentWriter& write) const {
    const QString destination = QDir(path_).filePath(name);
    // Only spares writing the content in vain; the move below decides.
    if (QFileInfo::exists(destination)) return false;
    QTemporaryFile temp(QDir(path_).filePath(QStringLiteral(".pelmora-XXXXXX.tmp")));
    temp.setAutoRemove(true); // removed on every path out of here unless renamed away
    if (!temp.open()) throw Failure(temp.errorString());
    write(temp);
    if (!temp.flush()) throw Failure(temp.errorString());
    const QString temp_path = temp.fileName();
    temp.close();
    // Without MOVEFILE_REPLACE_EXISTING the move refuses a file that appeared meanwhile.
    if (!MoveFileExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(temp_path).utf16()),
                     reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(destination).utf16()),
                     MOVEFILE_WRITE_THROUGH)) {
        if (GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS) return false;
        throw Failure(QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Core", "Cannot name the file.")));
    }
    temp.setAutoRemove(false); // it is the destination now
    return true;
}

QStringList command_arguments(int, char**) {
    // The narrow arguments are already converted, lossily, to the code page; the wide
    // command line holds what the user gave.
    QStringList args;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return args;
    // Starts at 1 to leave out the program name.
    for (int i = 1; i < count; ++i)
        args.append(QString::fromWCharArray(wide[i]));
    // The array and its strings are one allocation, so a single call frees them.
    LocalFree(wide);
    return args;
}

// File names here are UTF-16, which QString holds unchanged.
bool is_undecodable_name(const QString&) {
    return false;
}

WavNames list_wav_names(const QString& folder) {
    WavNames names;
    for (const QFileInfo& e : QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot |
                                                         QDir::Hidden | QDir::System)) {
        if (e.isDir()) {
            // Subfolders are counted, not entered: with "takes", "output" and a hidden folder the
            // count is 1.
            if (e.isHidden()) continue;
            // The export's own folder holds copies, not sources.
            if (e.fileName() != QLatin1String("output")) ++names.skipped.subfolders;
            continue;
        }
        if (!e.isFile()) continue; // a link counts only when it leads to a regular file
        // Hidden WAV files are listed too, whereas other hidden audio is left out of the skipped
        // counts.
        if (is_wav_name(e.fileName()))
            names.decodable.append(e.fileName());
        else if (const QString kind = other_audio_kind(e.fileName()); !kind.isEmpty() && !e.isHidden())
            ++names.skipped.audio[kind];
    }
    return names;
}

SkippedEntries visit_wav_names(const QString& folder,
                               const std::function<void(const QString& name, bool decodable)>& each) {
    // The listing is complete before the first call, so a callback that adds or removes files does
    // not affect the walk.
    WavNames names = list_wav_names(folder);
    for (const QString& name : names.decodable)
        each(name, true);
    return std::move(names.skipped);
}

} // namespace pelmora
