#include "FileCopier.h"

#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace quillfen::FileCopier {

namespace {

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

QString fromNative(const QByteArray& path) {
    return QFile::decodeName(path);
}

std::filesystem::path fsPath(const QByteArray& path) {
    return std::filesystem::path(path.toStdString());
}

// Owns one file descriptor; close() reports the error a delayed write may only show there.
class Descriptor {
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { close(); }

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    int close() {
        if (m_fd < 0)
            return 0;
        const int result = ::close(m_fd);
        m_fd = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

int openRetrying(const QByteArray& path, int flags, mode_t mode = 0) {
    int fd;
    do
        fd = ::open(path.constData(), flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Opens a file to copy from. A pipe or a device is no media file: a pipe could keep the copy waiting for
// a writer forever and a device like /dev/zero never ends, so both are refused. The open itself must not
// wait on a pipe either; a regular file goes back to blocking reads once it is known to be one.
int openSource(const QByteArray& path, struct stat* info) {
    const int fd = openRetrying(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    int error = 0;
    int flags = 0;
    if (::fstat(fd, info) != 0)
        error = errno;
    else if (!S_ISREG(info->st_mode))
        error = EOPNOTSUPP;
    else if ((flags = ::fcntl(fd, F_GETFL)) < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        error = errno;
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Gives every folder at and below the path its owner's full access, so their contents can be removed.
// Links are not followed: only what lies under the path itself is touched.
void makeFoldersRemovable(const QByteArray& path) {
    struct stat info;
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return;
    if ((info.st_mode & S_IRWXU) != S_IRWXU)
        ::chmod(path.constData(), (info.st_mode & 07777) | S_IRWXU);
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(path.constData()), ::closedir);
    if (!folder)
        return;
    while (const struct dirent* entry = ::readdir(folder.get())) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            makeFoldersRemovable(path + '/' + name);
    }
}

// Removes whatever lies at the path (a folder with everything in it, a link itself, not its target).
// Folders keep the permissions of their source, so a copy of a read-only folder is read-only too and
// its contents could not be removed; when that stops the removal, the folders are opened up and it is
// tried once more.
std::error_code removeItem(const QByteArray& path) {
    std::error_code error;
    std::filesystem::remove_all(fsPath(path), error);
    if (error != std::errc::permission_denied)
        return error;
    makeFoldersRemovable(path);
    error.clear();
    std::filesystem::remove_all(fsPath(path), error);
    return error;
}

bool sameInstant(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

qint64 nanoseconds(const struct timespec& time) {
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Resolutions seen on copies made by this process, per volume: file systems behind FUSE or a network
// protocol do not say by their type how finely they keep times.
std::mutex learnedLock;
QHash<dev_t, qint64> learnedResolutions;

// After a copy has been given its source's times: remembers what its file system made of them.
void learnTimeResolution(const struct stat& source, const QByteArray& copy) {
    struct stat made;
    if (::lstat(copy.constData(), &made) != 0 || sameInstant(source.st_mtim, made.st_mtim))
        return;
    const qint64 shown = resolutionShownBy(nanoseconds(source.st_mtim), nanoseconds(made.st_mtim));
    if (shown <= 0)
        return;
    const std::lock_guard guard(learnedLock);
    qint64& known = learnedResolutions[made.st_dev];
    known = std::max(known, shown);
}

// Whether an earlier copy still stands for its source by its modification time.
bool unchangedTime(const struct stat& source, const struct stat& copy, const QString& folder) {
    if (sameInstant(source.st_mtim, copy.st_mtim))
        return true;
    return sameModificationTime(nanoseconds(source.st_mtim), nanoseconds(copy.st_mtim),
                                timeResolution(folder));
}

// Gives the copy the access and modification times the source had when it was opened. Taking them before
// the data is read means a source changed during the copy looks newer than the copy next time, so the
// copy is made again instead of being skipped.
int setTimes(int fd, const struct stat& source) {
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    return ::futimens(fd, times) == 0 ? 0 : errno;
}

int writeAll(int fd, const char* data, qint64 length, off_t* offset = nullptr) {
    while (length > 0) {
        const ssize_t written =
            offset ? ::pwrite(fd, data, size_t(length), *offset) : ::write(fd, data, size_t(length));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += written;
        length -= written;
        if (offset)
            *offset += written;
    }
    return 0;
}

// Fills the buffer up to its size or the end of the file; the count read, or -errno.
qint64 readFull(int fd, char* buffer, qint64 capacity) {
    qint64 filled = 0;
    while (filled < capacity) {
        const ssize_t got = ::read(fd, buffer + filled, size_t(capacity - filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -errno;
        }
        if (got == 0)
            break;
        filled += got;
    }
    return filled;
}

struct DataError {
    int code = 0;
    bool whileReading = false;
};

// Moves the file data by the fastest means the two file systems allow: a shared-extent clone, then an
// in-kernel copy, then plain reads and writes for whatever is left.
DataError copyData(int in, int out) {
    if (::ioctl(out, FICLONE, in) == 0)
        return {};

    off_t inOffset = 0;
    off_t outOffset = 0;
    for (;;) {
        const ssize_t moved = ::copy_file_range(in, &inOffset, out, &outOffset, size_t(1) << 30, 0);
        if (moved > 0)
            continue;
        if (moved == 0)
            break;
        if (errno == EINTR)
            continue;
        // Not supported between these two files: the plain loop below takes over from where this stopped.
        if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL || errno == ETXTBSY)
            break;
        // The kernel does not say which side failed; a full or read-only target is by far the likelier.
        return {errno, errno == EIO};
    }

    // Some file systems report the end early to the in-kernel copy; read on until the real end.
    constexpr qint64 bufferSize = 1 << 20;
    const std::unique_ptr<char[]> buffer(new char[bufferSize]);
    for (;;) {
        ssize_t got = ::pread(in, buffer.get(), bufferSize, inOffset);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return {errno, true};
        }
        if (got == 0)
            return {};
        inOffset += got;
        if (const int error = writeAll(out, buffer.get(), got, &outOffset))
            return {error, false};
    }
}

// Moves the file chunk by chunk. The bytes go from the source's page cache to the target's inside the
// kernel where it can; otherwise through one buffer of a chunk, reused for the whole file. Either way the
// memory in use stays at most one chunk however long the file is.
class ChunkMover {
public:
    ChunkMover(int in, int out)
        : m_in(in)
        , m_out(out) {}

    // The count moved (less than asked only at the end of the source), or -1 with the error set.
    qint64 move(qint64 length) {
        qint64 moved = 0;
        while (m_inKernel && moved < length) {
            const ssize_t sent = ::sendfile(m_out, m_in, nullptr, size_t(length - moved));
            if (sent > 0) {
                moved += sent;
                continue;
            }
            if (sent == 0)
                return moved;
            if (errno == EINTR || errno == EAGAIN)
                continue;
            if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
                m_inKernel = false;
                break;
            }
            return failure(errno, errno == ENOSPC || errno == EFBIG || errno == EDQUOT || errno == EROFS);
        }
        if (moved == length)
            return moved;

        if (!m_buffer)
            m_buffer.reset(new char[chunkSize]);
        const qint64 got = readFull(m_in, m_buffer.get(), std::min(length - moved, chunkSize));
        if (got < 0)
            return failure(int(-got), false);
        if (const int error = writeAll(m_out, m_buffer.get(), got))
            return failure(error, true);
        return moved + got;
    }

    int errorCode() const { return m_error; }
    bool failedWriting() const { return m_writing; }

private:
    qint64 failure(int code, bool writing) {
        m_error = code;
        m_writing = writing;
        return -1;
    }

    int m_in;
    int m_out;
    bool m_inKernel = true;
    std::unique_ptr<char[]> m_buffer;
    int m_error = 0;
    bool m_writing = false;
};

[[noreturn]] void fail(int code, const char* what, const QByteArray& path) {
    throw FileError::fromErrno(code, QString::fromLatin1(what), fromNative(path));
}

// Copies one regular file to a new file `target`, keeping its permissions and times.
void copyRegularFile(const QByteArray& source, const QByteArray& target) {
    struct stat info;
    Descriptor in(openSource(source, &info));
    if (!in.isOpen())
        fail(errno, "Couldn't read", source);

    Descriptor out(openRetrying(target, O_WRONLY | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR));
    if (!out.isOpen())
        fail(errno, "Couldn't write", target);
    const DataError error = copyData(in.get(), out.get());
    if (error.code != 0)
        fail(error.code, error.whileReading ? "Couldn't read" : "Couldn't write",
             error.whileReading ? source : target);
    if (::fchmod(out.get(), info.st_mode & 07777) != 0)
        fail(errno, "Couldn't set the permissions of", target);
    if (const int code = setTimes(out.get(), info))
        fail(code, "Couldn't set the dates of", target);
    if (const int code = out.close())
        fail(code, "Couldn't write", target);
}

void copyTree(const QByteArray& source, const QByteArray& target);

// Copies one item found inside a folder, as what it is: links stay links.
void copyEntry(const QByteArray& source, const QByteArray& target) {
    struct stat info;
    if (::lstat(source.constData(), &info) != 0)
        fail(errno, "Couldn't read", source);
    if (S_ISDIR(info.st_mode)) {
        copyTree(source, target);
    } else if (S_ISREG(info.st_mode)) {
        copyRegularFile(source, target);
    } else if (S_ISLNK(info.st_mode)) {
        QByteArray link(qsizetype(info.st_size > 0 ? info.st_size : PATH_MAX) + 1, Qt::Uninitialized);
        const ssize_t length = ::readlink(source.constData(), link.data(), size_t(link.size()));
        if (length < 0)
            fail(errno, "Couldn't read", source);
        link.truncate(length);
        if (::symlink(link.constData(), target.constData()) != 0)
            fail(errno, "Couldn't write", target);
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        ::utimensat(AT_FDCWD, target.constData(), times, AT_SYMLINK_NOFOLLOW);
    } else {
        // Pipes, sockets and devices hold no media; reading a pipe would block the run.
        fail(EOPNOTSUPP, "Couldn't copy", source);
    }
}

// Copies a folder with everything below it to a new folder `target`.
void copyTree(const QByteArray& source, const QByteArray& target) {
    struct stat info;
    if (::stat(source.constData(), &info) != 0)
        fail(errno, "Couldn't read", source);
    // Owner access while filling it; the source's permissions are set once its contents are in.
    if (::mkdir(target.constData(), S_IRWXU) != 0)
        fail(errno, "Couldn't create the folder", target);

    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(source.constData()), ::closedir);
    if (!folder)
        fail(errno, "Couldn't read", source);
    for (;;) {
        errno = 0;
        const struct dirent* entry = ::readdir(folder.get());
        if (!entry) {
            if (errno != 0)
                fail(errno, "Couldn't read", source);
            break;
        }
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        copyEntry(source + '/' + name, target + '/' + name);
    }

    if (::chmod(target.constData(), info.st_mode & 07777) != 0)
        fail(errno, "Couldn't set the permissions of", target);
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (::utimensat(AT_FDCWD, target.constData(), times, 0) != 0)
        fail(errno, "Couldn't set the dates of", target);
}

// The same-volume road (and every folder): the whole item is built under the ".partial" name and only
// then takes the final one.
void plainCopy(const QByteArray& source, const QByteArray& destination, bool isFolder) {
    const QByteArray partial = destination + native(partialSuffix);
    removeItem(partial);
    try {
        if (isFolder)
            copyTree(source, partial);
        else
            copyRegularFile(source, partial);
        if (::rename(partial.constData(), destination.constData()) != 0)
            fail(errno, "Couldn't move", destination);
    } catch (...) {
        removeItem(partial);
        throw;
    }
}

} // namespace

bool sameVolume(const QString& a, const QString& b) {
    struct stat first;
    struct stat second;
    if (a.isEmpty() || b.isEmpty() || ::stat(native(a).constData(), &first) != 0 ||
        ::stat(native(b).constData(), &second) != 0)
        return false;
    return first.st_dev == second.st_dev;
}

qint64 knownTimeResolution(qint64 fileSystemType) {
    constexpr qint64 hfs = 0x4244;
    constexpr qint64 hfsPlus = 0x482b;
    constexpr qint64 ntfs = 0x5346544e;
    switch (fileSystemType) {
    case MSDOS_SUPER_MAGIC:
        return 2'000'000'000;
    case EXFAT_SUPER_MAGIC:
        return 10'000'000;
    case hfs:
    case hfsPlus:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
        return 1'000'000'000;
    case ntfs:
        return 100;
    default:
        return 0;
    }
}

qint64 resolutionShownBy(qint64 sourceTime, qint64 copyTime) {
    if (sourceTime == copyTime)
        return 0;
    static constexpr std::array<qint64, 6> steps = {100,        1'000,         1'000'000,
                                                    10'000'000, 1'000'000'000, 2'000'000'000};
    const qint64 difference = sourceTime > copyTime ? sourceTime - copyTime : copyTime - sourceTime;
    for (const qint64 step : steps) {
        // The copy's time must sit on the step too: a time that merely lies near its source's, because the
        // source changed while it was copied, says nothing about the file system.
        if (copyTime % step == 0 && difference < step)
            return step;
    }
    return 0;
}

qint64 timeResolution(const QString& path) {
    const QByteArray folder = native(path);
    struct statfs volume;
    const qint64 known =
        ::statfs(folder.constData(), &volume) == 0 ? knownTimeResolution(qint64(volume.f_type)) : 0;
    struct stat info;
    if (::stat(folder.constData(), &info) != 0)
        return known;
    const std::lock_guard guard(learnedLock);
    return std::max(known, learnedResolutions.value(info.st_dev));
}

bool sameModificationTime(qint64 sourceTime, qint64 copyTime, qint64 resolution) {
    if (resolution <= 0)
        return sourceTime == copyTime;
    const qint64 difference = sourceTime > copyTime ? sourceTime - copyTime : copyTime - sourceTime;
    return difference < resolution;
}

void copy(const QString& source, const QString& to, const CancelFlag& cancel, const Progress& progress) {
    if (to.isEmpty())
        throw FileError::fromErrno(ENOENT, QStringLiteral("Couldn't write"), to);
    // The path functions take absolute paths; a relative one is read from the working folder.
    const auto isRelative = [](const QString& path) {
        return !path.isEmpty() && !path.startsWith(QLatin1Char('/'));
    };
    if (isRelative(source) || isRelative(to)) {
        copy(isRelative(source) ? QDir::current().absoluteFilePath(source) : source,
             isRelative(to) ? QDir::current().absoluteFilePath(to) : to, cancel, progress);
        return;
    }

    const QByteArray sourcePath = native(source);
    const QByteArray destination = native(to);
    const QString parent = PathUtil::parent(to);

    std::error_code created;
    std::filesystem::create_directories(fsPath(native(parent)), created);
    if (created)
        throw FileError::fromErrno(created.value(), QStringLiteral("Couldn't create the folder"), parent);

    struct stat sourceInfo;
    const bool sourceReadable = ::stat(sourcePath.constData(), &sourceInfo) == 0;
    const bool isFolder = sourceReadable && S_ISDIR(sourceInfo.st_mode);
    struct stat destinationInfo;
    // A dangling link at the destination still counts as something in the way.
    const bool destinationExists = ::lstat(destination.constData(), &destinationInfo) == 0;

    if (destinationExists && !isFolder && sourceReadable && sourceInfo.st_size == destinationInfo.st_size &&
        unchangedTime(sourceInfo, destinationInfo, parent)) {
        if (progress)
            progress(sourceInfo.st_size);
        return;
    }

    if (destinationExists) {
        if (const std::error_code removed = removeItem(destination))
            throw FileError::fromErrno(removed.value(), QStringLiteral("Couldn't remove"), to);
    }

    if (!isFolder && !sameVolume(source, parent)) {
        chunkedCopy(source, to, cancel, progress);
        learnTimeResolution(sourceInfo, destination);
        return;
    }

    plainCopy(sourcePath, destination, isFolder);
    if (!isFolder)
        learnTimeResolution(sourceInfo, destination);
    if (progress)
        progress(PathUtil::totalSize(to));
}

void chunkedCopy(const QString& source, const QString& destination, const CancelFlag& cancel,
                 const Progress& progress) {
    const QByteArray sourcePath = native(source);
    const QByteArray target = native(destination);
    const QByteArray partial = native(destination + partialSuffix);

    // A stale file from an earlier attempt; if it cannot go, creating the new one below says why.
    removeItem(partial);

    Descriptor out(openRetrying(partial, O_WRONLY | O_CREAT | O_TRUNC, 0666));
    if (!out.isOpen())
        throw FileError::fromErrno(errno, QStringLiteral("Couldn't write"), destination);

    // Every failure from here on leaves no ".partial" file behind.
    try {
        struct stat sourceInfo;
        Descriptor in(openSource(sourcePath, &sourceInfo));
        if (!in.isOpen())
            throw FileError::fromErrno(errno, QStringLiteral("Couldn't read"), source);
        ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

        if (cancel.isCancelled())
            throw CancelledError();

        ChunkMover mover(in.get(), out.get());
        qint64 done = 0;
        for (;;) {
            const qint64 got = mover.move(chunkSize);
            if (got < 0)
                throw FileError::fromErrno(mover.errorCode(),
                                           QStringLiteral("Couldn't ") + (mover.failedWriting()
                                                                              ? QStringLiteral("write")
                                                                              : QStringLiteral("read")),
                                           mover.failedWriting() ? destination : source);
            if (got == 0)
                break;
            done += got;
            if (progress)
                progress(done);
            if (cancel.isCancelled())
                throw CancelledError();
        }
        in.close();

        // The dates go on before the file takes its name, so the final name never shows other dates.
        setTimes(out.get(), sourceInfo);
        // Some file systems only report a failed write when the file is closed.
        if (const int error = out.close())
            throw FileError::fromErrno(error, QStringLiteral("Couldn't write"), destination);
    } catch (...) {
        out.close();
        ::unlink(partial.constData());
        throw;
    }

    if (::rename(partial.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(partial.constData());
        throw FileError::fromErrno(error, QStringLiteral("Couldn't move"), destination);
    }
}

} // namespace quillfen::FileCopier
