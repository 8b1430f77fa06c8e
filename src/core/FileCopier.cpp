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
#include <optional>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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
    Descriptor(Descriptor&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            close();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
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

int openAtRetrying(int folder, const QByteArray& name, int flags, mode_t mode = 0) {
    int fd;
    do
        fd = ::openat(folder, name.constData(), flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Opens a folder below an opened one in one call, failing when any name on the way is a link or leads
// out of it (ELOOP, EXDEV) or is missing (ENOENT), or when the kernel cannot (ENOSYS before Linux 5.6).
int openFolderBeneath(int folder, const QByteArray& relative) {
    struct open_how how = {};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd;
    // EAGAIN: a rename elsewhere raced the lookup.
    do
        fd = ::syscall(SYS_openat2, folder, relative.constData(), &how, sizeof how);
    while (fd < 0 && (errno == EINTR || errno == EAGAIN));
    return int(fd);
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

// The names in an opened folder, "." and ".." left out. Returns 0 or the errno value of the failed read.
int namesIn(int folder, QList<QByteArray>* names) {
    const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return errno;
    DIR* listing = ::fdopendir(copy);
    if (!listing) {
        const int error = errno;
        ::close(copy);
        return error;
    }
    ::rewinddir(listing);
    int error = 0;
    for (;;) {
        errno = 0;
        const struct dirent* entry = ::readdir(listing);
        if (!entry) {
            error = errno;
            break;
        }
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names->append(name);
    }
    ::closedir(listing);
    return error;
}

// Removes the entry `name` of an opened folder: a folder with everything in it, a link itself and never
// its target; nothing there is no error. Folders keep the permissions of their source, so a copy of a
// read-only folder is read-only too; each folder is given its owner's full access before it is emptied.
// Returns 0 or the errno value that stopped it.
int removeAt(int folder, const QByteArray& name) {
    struct stat info;
    if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    if (S_ISDIR(info.st_mode)) {
        if ((info.st_mode & S_IRWXU) != S_IRWXU)
            ::fchmodat(folder, name.constData(), (info.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW);
        Descriptor inner(openAtRetrying(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
        if (!inner.isOpen())
            return errno;
        QList<QByteArray> names;
        if (const int error = namesIn(inner.get(), &names))
            return error;
        for (const QByteArray& entry : std::as_const(names)) {
            if (const int error = removeAt(inner.get(), entry))
                return error;
        }
    }
    if (::unlinkat(folder, name.constData(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0) != 0 &&
        errno != ENOENT)
        return errno;
    return 0;
}

bool sameInstant(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether an open source still has the size, modification time and change time it had when it was
// opened. Anything written to it meanwhile moves the change time; a copy of it may then mix old and new
// bytes.
bool unchangedSince(int fd, const struct stat& opened) {
    struct stat now;
    return ::fstat(fd, &now) == 0 && now.st_size == opened.st_size &&
           now.st_mtim.tv_sec == opened.st_mtim.tv_sec && now.st_mtim.tv_nsec == opened.st_mtim.tv_nsec &&
           now.st_ctim.tv_sec == opened.st_ctim.tv_sec && now.st_ctim.tv_nsec == opened.st_ctim.tv_nsec;
}

void testCancel(const CancelFlag& cancel) {
    if (cancel.isCancelled())
        throw CancelledError();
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

// The archive waits for its files to reach the disk before it is done. Each file starts on its way there
// as soon as it is complete, so that the disk writes while the next files are copied instead of all at
// the end. Only a hint: whether it took is known when the archive is flushed.
void startWriteOut(int fd) {
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

struct DataError {
    int code = 0;
    bool whileReading = false;
};

// Adds up the bytes copied of one item, a file or every file of a folder, for the progress callback.
class ByteCount {
public:
    explicit ByteCount(const Progress& progress)
        : m_progress(&progress) {}

    void add(qint64 bytes) {
        m_done += bytes;
        if (*m_progress) {
            (*m_progress)(m_done);
            m_reported = m_done;
        }
    }
    // The last count handed to the callback, -1 before the first.
    qint64 reported() const { return m_reported; }

private:
    const Progress* m_progress;
    qint64 m_done = 0;
    qint64 m_reported = -1;
};

// Moves the file data by the fastest means the two file systems allow: a shared-extent clone, then an
// in-kernel copy, then plain reads and writes for whatever is left. A long file takes minutes even on
// one volume, so it goes in steps of sameVolumeChunkSize: the bytes done are counted and the cancel flag
// is tested before the first step and after every one.
DataError copyData(int in, int out, const CancelFlag& cancel, ByteCount& count) {
    testCancel(cancel);
    off_t inOffset = 0;
    off_t outOffset = 0;

    // A clone shares the data instead of copying it, but a file of many extents still takes a while;
    // range by range it shows its progress too. A range that ends at the end of the file may be of any
    // length, the others are whole multiples of every block size.
    struct stat info;
    if (::fstat(in, &info) == 0) {
        while (inOffset < info.st_size) {
            const off_t length = std::min<off_t>(sameVolumeChunkSize, info.st_size - inOffset);
            struct file_clone_range range = {};
            range.src_fd = in;
            range.src_offset = quint64(inOffset);
            range.src_length = quint64(length);
            range.dest_offset = quint64(outOffset);
            if (::ioctl(out, FICLONERANGE, &range) != 0)
                break;
            inOffset += length;
            outOffset += length;
            count.add(length);
            testCancel(cancel);
        }
    }

    for (;;) {
        const ssize_t moved =
            ::copy_file_range(in, &inOffset, out, &outOffset, size_t(sameVolumeChunkSize), 0);
        if (moved > 0) {
            count.add(moved);
            testCancel(cancel);
            continue;
        }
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
    qint64 uncounted = 0;
    for (;;) {
        ssize_t got = ::pread(in, buffer.get(), bufferSize, inOffset);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return {errno, true};
        }
        if (got == 0)
            break;
        inOffset += got;
        if (const int error = writeAll(out, buffer.get(), got, &outOffset))
            return {error, false};
        uncounted += got;
        if (uncounted >= sameVolumeChunkSize) {
            count.add(uncounted);
            uncounted = 0;
        }
        testCancel(cancel);
    }
    if (uncounted > 0)
        count.add(uncounted);
    return {};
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

// Copies one regular file to a new file `name` in the opened folder `folder` (`target` is its path, for
// messages), keeping its permissions and times. False when the source changed while it was read.
bool copyRegularFile(const QByteArray& source, int folder, const QByteArray& name, const QByteArray& target,
                     const CancelFlag& cancel, ByteCount& count) {
    struct stat info;
    Descriptor in(openSource(source, &info));
    if (!in.isOpen())
        fail(errno, "Couldn't read", source);

    Descriptor out(openAtRetrying(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, S_IRUSR | S_IWUSR));
    if (!out.isOpen())
        fail(errno, "Couldn't write", target);
    const DataError error = copyData(in.get(), out.get(), cancel, count);
    if (error.code != 0)
        fail(error.code, error.whileReading ? "Couldn't read" : "Couldn't write",
             error.whileReading ? source : target);
    const bool steady = unchangedSince(in.get(), info);
    startWriteOut(out.get());
    if (::fchmod(out.get(), info.st_mode & 07777) != 0)
        fail(errno, "Couldn't set the permissions of", target);
    if (const int code = setTimes(out.get(), info))
        fail(code, "Couldn't set the dates of", target);
    if (const int code = out.close())
        fail(code, "Couldn't write", target);
    return steady;
}

bool copyTree(const QByteArray& source, int folder, const QByteArray& name, const QByteArray& target,
              const CancelFlag& cancel, ByteCount& count);

// Copies one item found inside a folder, as what it is: links stay links. False when a file in it changed
// while it was read.
bool copyEntry(const QByteArray& source, int folder, const QByteArray& name, const QByteArray& target,
               const CancelFlag& cancel, ByteCount& count) {
    struct stat info;
    if (::lstat(source.constData(), &info) != 0)
        fail(errno, "Couldn't read", source);
    if (S_ISDIR(info.st_mode))
        return copyTree(source, folder, name, target, cancel, count);
    if (S_ISREG(info.st_mode))
        return copyRegularFile(source, folder, name, target, cancel, count);
    if (S_ISLNK(info.st_mode)) {
        QByteArray link(qsizetype(info.st_size > 0 ? info.st_size : PATH_MAX) + 1, Qt::Uninitialized);
        const ssize_t length = ::readlink(source.constData(), link.data(), size_t(link.size()));
        if (length < 0)
            fail(errno, "Couldn't read", source);
        link.truncate(length);
        if (::symlinkat(link.constData(), folder, name.constData()) != 0)
            fail(errno, "Couldn't write", target);
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        ::utimensat(folder, name.constData(), times, AT_SYMLINK_NOFOLLOW);
        return true;
    }
    // Pipes, sockets and devices hold no media; reading a pipe would block the run.
    fail(EOPNOTSUPP, "Couldn't copy", source);
}

// Copies a folder with everything below it to a new folder `name` in the opened folder `folder`.
bool copyTree(const QByteArray& source, int folder, const QByteArray& name, const QByteArray& target,
              const CancelFlag& cancel, ByteCount& count) {
    struct stat info;
    if (::stat(source.constData(), &info) != 0)
        fail(errno, "Couldn't read", source);
    // Owner access while filling it; the source's permissions are set once its contents are in.
    if (::mkdirat(folder, name.constData(), S_IRWXU) != 0)
        fail(errno, "Couldn't create the folder", target);
    const Descriptor created(openAtRetrying(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
    if (!created.isOpen())
        fail(errno, "Couldn't create the folder", target);

    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(source.constData()), ::closedir);
    if (!listing)
        fail(errno, "Couldn't read", source);
    bool steady = true;
    for (;;) {
        errno = 0;
        const struct dirent* entry = ::readdir(listing.get());
        if (!entry) {
            if (errno != 0)
                fail(errno, "Couldn't read", source);
            break;
        }
        const QByteArray entryName(entry->d_name);
        if (entryName == "." || entryName == "..")
            continue;
        steady =
            copyEntry(source + '/' + entryName, created.get(), entryName, target + '/' + entryName, cancel,
                      count) &&
            steady;
    }

    if (::fchmod(created.get(), info.st_mode & 07777) != 0)
        fail(errno, "Couldn't set the permissions of", target);
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (::futimens(created.get(), times) != 0)
        fail(errno, "Couldn't set the dates of", target);
    return steady;
}

// The same-volume road (and every folder): the whole item is built under the ".partial" name and only
// then takes the final one. When the source changed while it was read, the partial copy is thrown away
// unless `keepChanged` says this was the last try. False when the source changed.
bool plainCopy(const QByteArray& source, int folder, const QByteArray& name, const QByteArray& destination,
               bool isFolder, const CancelFlag& cancel, ByteCount& count, bool keepChanged) {
    const QByteArray partialName = name + native(partialSuffix);
    const QByteArray partial = destination + native(partialSuffix);
    removeAt(folder, partialName);
    try {
        const bool steady = isFolder ? copyTree(source, folder, partialName, partial, cancel, count)
                                     : copyRegularFile(source, folder, partialName, partial, cancel, count);
        if (!steady && !keepChanged) {
            removeAt(folder, partialName);
            return false;
        }
        if (::renameat(folder, partialName.constData(), folder, name.constData()) != 0)
            fail(errno, "Couldn't move", destination);
        return steady;
    } catch (...) {
        removeAt(folder, partialName);
        throw;
    }
}

// Opens the folder that receives `to`. Below `within` every folder is created and entered one name at a
// time without following links, so a link planted there can never send a copy elsewhere; above it, and
// without it, the folders are taken as the path names them (the user chose them, links and all).
Descriptor openDestinationFolder(const QString& to, const QString& within) {
    const QString parent = PathUtil::parent(to);
    if (within.isEmpty()) {
        std::error_code created;
        std::filesystem::create_directories(fsPath(native(parent)), created);
        if (created)
            throw FileError::fromErrno(created.value(), QStringLiteral("Couldn't create the folder"), parent);
        Descriptor folder(openRetrying(native(parent), O_RDONLY | O_DIRECTORY));
        if (!folder.isOpen())
            throw FileError::fromErrno(errno, QStringLiteral("Couldn't create the folder"), parent);
        return folder;
    }

    const QString top = PathUtil::standardize(within);
    const QString target = PathUtil::standardize(parent);
    if (top == QStringLiteral("/") || (target != top && !target.startsWith(top + QLatin1Char('/'))))
        throw FileError::fromErrno(EINVAL, QStringLiteral("Couldn't write"), to);
    const QString above = PathUtil::parent(top);
    std::error_code created;
    std::filesystem::create_directories(fsPath(native(above)), created);
    if (created)
        throw FileError::fromErrno(created.value(), QStringLiteral("Couldn't create the folder"), above);
    Descriptor folder(openRetrying(native(above), O_RDONLY | O_DIRECTORY));
    if (!folder.isOpen())
        throw FileError::fromErrno(errno, QStringLiteral("Couldn't create the folder"), above);

    // Usually every folder is there already: one call opens the last of them.
    const QStringList names = target.mid(above.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    Descriptor whole(openFolderBeneath(folder.get(), native(names.join(QLatin1Char('/')))));
    if (whole.isOpen())
        return whole;
    // Otherwise name by name, making what is missing and telling exactly which name is a link.
    QString reached = above == QStringLiteral("/") ? QString() : above;
    for (const QString& name : names) {
        reached += QLatin1Char('/') + name;
        const QByteArray entry = native(name);
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW;
        Descriptor next(openAtRetrying(folder.get(), entry, flags));
        if (!next.isOpen() && errno == ENOENT) {
            if (::mkdirat(folder.get(), entry.constData(), 0777) != 0 && errno != EEXIST)
                throw FileError::fromErrno(errno, QStringLiteral("Couldn't create the folder"), reached);
            next = Descriptor(openAtRetrying(folder.get(), entry, flags));
        }
        if (!next.isOpen()) {
            const int error = errno;
            struct stat info;
            if (::fstatat(folder.get(), entry.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(info.st_mode))
                throw linkError(reached);
            throw FileError::fromErrno(error, QStringLiteral("Couldn't create the folder"), reached);
        }
        folder = std::move(next);
    }
    return folder;
}

// The chunked road into an opened folder; see chunkedCopy. False when the source changed while it was
// read; its copy then takes the final name only when `keepChanged` says this was the last try.
bool chunkedCopyInto(const QString& source, int folder, const QByteArray& name, const QString& destination,
                     const CancelFlag& cancel, const Progress& progress, bool keepChanged);

void removePartialsBelow(int folder, const QString& path, const QString& relative,
                         const QSet<QString>& keep) {
    QList<QByteArray> names;
    if (const int error = namesIn(folder, &names))
        throw FileError::fromErrno(error, QStringLiteral("Couldn't read"), path);
    for (const QByteArray& entry : std::as_const(names)) {
        const QString name = fromNative(entry);
        const QString inside = relative.isEmpty() ? name : relative + QLatin1Char('/') + name;
        if (keep.contains(inside))
            continue;
        const QString entryPath = path + QLatin1Char('/') + name;
        if (name.endsWith(partialSuffix)) {
            if (const int error = removeAt(folder, entry))
                throw FileError::fromErrno(error, QStringLiteral("Couldn't remove"), entryPath);
            continue;
        }
        // Only real folders are entered: whatever a link points at is no part of the folder.
        const Descriptor inner(openAtRetrying(folder, entry, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
        if (inner.isOpen())
            removePartialsBelow(inner.get(), entryPath, inside, keep);
    }
}

} // namespace

FileError linkError(const QString& path) {
    return FileError(QStringLiteral("Found a symbolic link at “%1”. Nothing is written through links inside "
                                    "an archive folder: remove the link, then archive again.")
                         .arg(path),
                     ELOOP, path);
}

void removePartials(const QString& folder, const QSet<QString>& keep) {
    const Descriptor opened(openRetrying(native(folder), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
    if (!opened.isOpen()) {
        struct stat info;
        if (::lstat(native(folder).constData(), &info) == 0 && S_ISLNK(info.st_mode))
            throw linkError(folder);
        throw FileError::fromErrno(errno, QStringLiteral("Couldn't read"), folder);
    }
    removePartialsBelow(opened.get(), folder, QString(), keep);
}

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

Outcome copy(const QString& source, const QString& to, const CancelFlag& cancel, const Progress& progress,
             const QString& within) {
    if (to.isEmpty())
        throw FileError::fromErrno(ENOENT, QStringLiteral("Couldn't write"), to);
    // The path functions take absolute paths; a relative one is read from the working folder.
    const auto isRelative = [](const QString& path) {
        return !path.isEmpty() && !path.startsWith(QLatin1Char('/'));
    };
    if (isRelative(source) || isRelative(to) || isRelative(within)) {
        const auto absolute = [&](const QString& path) {
            return isRelative(path) ? QDir::current().absoluteFilePath(path) : path;
        };
        return copy(absolute(source), absolute(to), cancel, progress, absolute(within));
    }

    const QByteArray sourcePath = native(source);
    const QByteArray destination = native(to);
    const QString lastName = to.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    if (lastName.isEmpty() || lastName == QStringLiteral(".") || lastName == QStringLiteral(".."))
        throw FileError::fromErrno(EINVAL, QStringLiteral("Couldn't write"), to);
    const QByteArray name = native(lastName);

    const Descriptor folder = openDestinationFolder(to, within);

    struct stat sourceInfo;
    const bool sourceReadable = ::stat(sourcePath.constData(), &sourceInfo) == 0;
    const bool isFolder = sourceReadable && S_ISDIR(sourceInfo.st_mode);
    struct stat destinationInfo;
    // A dangling link at the destination still counts as something in the way.
    const bool destinationExists =
        ::fstatat(folder.get(), name.constData(), &destinationInfo, AT_SYMLINK_NOFOLLOW) == 0;
    // Inside an archive folder nobody but the copier puts anything at a media file's name.
    if (destinationExists && !within.isEmpty() && S_ISLNK(destinationInfo.st_mode))
        throw linkError(to);

    // Only a regular file can be an unchanged copy: a link's own size and date say nothing of its target.
    if (destinationExists && !isFolder && sourceReadable && S_ISREG(destinationInfo.st_mode) &&
        sourceInfo.st_size == destinationInfo.st_size &&
        unchangedTime(sourceInfo, destinationInfo, PathUtil::parent(to))) {
        if (progress)
            progress(sourceInfo.st_size);
        return Outcome::copied;
    }

    if (destinationExists) {
        if (const int removed = removeAt(folder.get(), name))
            throw FileError::fromErrno(removed, QStringLiteral("Couldn't remove"), to);
    }

    struct stat folderInfo;
    const bool chunked = !isFolder && (!sourceReadable || ::fstat(folder.get(), &folderInfo) != 0 ||
                                       folderInfo.st_dev != sourceInfo.st_dev);
    // A source written to while it is read gives a copy that may be neither the old file nor the new one,
    // and the user may delete the source once the archive is done. It is read once more; when it changes
    // again it is kept as read and the caller is told.
    bool steady = false;
    // A second try counts its bytes from 0 again, as the chunked road does.
    std::optional<ByteCount> count;
    for (int attempt = 1; attempt <= 2 && !steady; ++attempt) {
        const bool lastTry = attempt == 2;
        count.emplace(progress);
        steady = chunked ? chunkedCopyInto(source, folder.get(), name, to, cancel, progress, lastTry)
                         : plainCopy(sourcePath, folder.get(), name, destination, isFolder, cancel, *count,
                                     lastTry);
    }
    if (steady && !isFolder)
        learnTimeResolution(sourceInfo, destination);
    // The item's size as it stands, unless the last step already said so.
    if (!chunked && progress) {
        const qint64 total = PathUtil::totalSize(to);
        if (count->reported() != total)
            progress(total);
    }
    return steady ? Outcome::copied : Outcome::sourceChanged;
}

Outcome chunkedCopy(const QString& source, const QString& destination, const CancelFlag& cancel,
                    const Progress& progress) {
    const QString parent = PathUtil::parent(destination);
    const QString lastName = destination.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    const Descriptor folder(openRetrying(native(parent), O_RDONLY | O_DIRECTORY));
    if (!folder.isOpen() || lastName.isEmpty())
        throw FileError::fromErrno(folder.isOpen() ? EINVAL : errno, QStringLiteral("Couldn't write"),
                                   destination);
    return chunkedCopyInto(source, folder.get(), native(lastName), destination, cancel, progress, true)
               ? Outcome::copied
               : Outcome::sourceChanged;
}

namespace {

bool chunkedCopyInto(const QString& source, int folder, const QByteArray& name, const QString& destination,
                     const CancelFlag& cancel, const Progress& progress, bool keepChanged) {
    const QByteArray sourcePath = native(source);
    const QByteArray partial = name + native(partialSuffix);

    // A stale file from an earlier attempt; if it cannot go, creating the new one below says why.
    removeAt(folder, partial);

    Descriptor out(openAtRetrying(folder, partial, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666));
    if (!out.isOpen())
        throw FileError::fromErrno(errno, QStringLiteral("Couldn't write"), destination);

    // Every failure from here on leaves no ".partial" file behind.
    bool steady = false;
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
        steady = unchangedSince(in.get(), sourceInfo);
        in.close();
        startWriteOut(out.get());

        // The dates go on before the file takes its name, so the final name never shows other dates.
        setTimes(out.get(), sourceInfo);
        // Some file systems only report a failed write when the file is closed.
        if (const int error = out.close())
            throw FileError::fromErrno(error, QStringLiteral("Couldn't write"), destination);
    } catch (...) {
        out.close();
        ::unlinkat(folder, partial.constData(), 0);
        throw;
    }

    if (!steady && !keepChanged) {
        ::unlinkat(folder, partial.constData(), 0);
        return false;
    }
    if (::renameat(folder, partial.constData(), folder, name.constData()) != 0) {
        const int error = errno;
        ::unlinkat(folder, partial.constData(), 0);
        throw FileError::fromErrno(error, QStringLiteral("Couldn't move"), destination);
    }
    return steady;
}

} // namespace

} // namespace quillfen::FileCopier
