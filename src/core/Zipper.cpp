#include "Zipper.h"

#include "FileCopier.h"
#include "Paths.h"

#include <QDir>
#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillfen::Zipper {

namespace {

constexpr size_t blockSize = size_t(1) << 20;

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

QString shown(const QByteArray& path) {
    return QFile::decodeName(path);
}

QString reasonOf(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

ZipError fileFailure(const char* what, const QString& path, int code) {
    return ZipError(code, QStringLiteral("%1 “%2”: %3").arg(QString::fromLatin1(what), path, reasonOf(code)));
}

bool isUtf8(const QByteArray& bytes) {
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// libarchive flags a name outside ASCII as UTF-8 exactly when the character set of the writing thread's
// locale is UTF-8. Each header is written under the locale that makes that flag true for its name:
// a name that is not valid UTF-8 must not claim to be.
class NameLocale {
public:
    explicit NameLocale(bool utf8) {
        static const locale_t utf8Locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
        static const locale_t plainLocale = ::newlocale(LC_CTYPE_MASK, "C", locale_t(nullptr));
        const locale_t wanted = utf8 ? utf8Locale : plainLocale;
        if (wanted)
            m_previous = ::uselocale(wanted);
    }
    ~NameLocale() {
        if (m_previous)
            ::uselocale(m_previous);
    }
    NameLocale(const NameLocale&) = delete;
    NameLocale& operator=(const NameLocale&) = delete;

private:
    locale_t m_previous = locale_t(nullptr);
};

struct EntryDeleter {
    void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};
using Entry = std::unique_ptr<archive_entry, EntryDeleter>;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// One zip being written to an open file: entries are added depth first, each folder's own entry before
// what it holds, names in byte order so the same folder always gives the same zip.
class Writer {
public:
    Writer(int fd, const QString& zipPath, const CancelFlag& cancel)
        : m_fd(fd)
        , m_zipPath(zipPath)
        , m_cancel(cancel)
        , m_archive(archive_write_new())
        , m_buffer(new char[blockSize]) {
        if (!m_archive)
            throw ZipError(ENOMEM, reasonOf(ENOMEM));
        // Zip64 stays on (libarchive's default): a file over 4 GB, or an entry beyond 4 GB into the zip,
        // needs it. Without blocking, every write goes straight to the file.
        try {
            check(archive_write_set_format_zip(m_archive));
            check(archive_write_zip_set_compression_store(m_archive));
            check(archive_write_set_bytes_per_block(m_archive, 0));
            check(archive_write_open(m_archive, this, nullptr, &Writer::writeOut, nullptr));
        } catch (...) {
            // The destructor does not run for an object that was never made.
            archive_write_free(m_archive);
            throw;
        }
    }
    ~Writer() {
        // After a failure or a cancel the zip is thrown away, but only a close lets libarchive free
        // everything it holds for the file (archive_write_fail would skip that).
        if (!m_closed)
            archive_write_close(m_archive);
        archive_write_free(m_archive);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Adds the item at `path` under the entry name `name`, and everything below it.
    void add(const QByteArray& path, const QByteArray& name, const struct stat& info) {
        testCancel();
        if (S_ISDIR(info.st_mode))
            addFolder(path, name, info);
        else if (S_ISLNK(info.st_mode))
            addLink(path, name, info);
        else if (S_ISREG(info.st_mode))
            addFile(path, name);
        // Sockets, pipes and devices have no meaning in a zip; a pipe would even block the reading.
    }

    void close() {
        check(archive_write_close(m_archive));
        m_closed = true;
    }

private:
    static la_ssize_t writeOut(archive* archive, void* data, const void* buffer, size_t length) {
        auto* self = static_cast<Writer*>(data);
        const char* next = static_cast<const char*>(buffer);
        size_t left = length;
        while (left > 0) {
            const ssize_t written = ::write(self->m_fd, next, left);
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0) {
                self->m_writeError = errno;
                archive_set_error(archive, errno, "write failed");
                return -1;
            }
            next += written;
            left -= size_t(written);
        }
        return la_ssize_t(length);
    }

    // Turns a failed library call into the error the user reads: a failed write says what the file
    // system said, anything else what the zip writer said.
    void check(la_ssize_t result) {
        if (result >= ARCHIVE_OK)
            return;
        if (m_writeError != 0)
            throw fileFailure("Couldn't write", m_zipPath, m_writeError);
        const char* message = archive_error_string(m_archive);
        const int code = archive_errno(m_archive);
        throw ZipError(code, message ? QString::fromUtf8(message) : reasonOf(code));
    }

    void testCancel() const {
        if (m_cancel.isCancelled())
            throw CancelledError();
    }

    Entry entryFor(const QByteArray& name, const struct stat& info) const {
        Entry entry(archive_entry_new());
        if (!entry)
            throw ZipError(ENOMEM, reasonOf(ENOMEM));
        archive_entry_copy_pathname(entry.get(), name.constData());
        archive_entry_set_mode(entry.get(), info.st_mode);
        archive_entry_set_mtime(entry.get(), info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
        return entry;
    }

    void writeHeader(archive_entry* entry, const QByteArray& name) {
        const NameLocale locale(isUtf8(name));
        check(archive_write_header(m_archive, entry));
    }

    void addFolder(const QByteArray& path, const QByteArray& name, const struct stat& info) {
        // The writer ends a folder's name with "/".
        writeHeader(entryFor(name, info).get(), name);

        DIR* listing = ::opendir(path.constData());
        if (!listing)
            throw fileFailure("Couldn't read", shown(path), errno);
        std::vector<QByteArray> names;
        errno = 0;
        while (const dirent* item = ::readdir(listing)) {
            const QByteArray itemName(item->d_name);
            if (itemName != "." && itemName != "..")
                names.push_back(itemName);
            errno = 0;
        }
        const int listError = errno;
        ::closedir(listing);
        if (listError != 0)
            throw fileFailure("Couldn't read", shown(path), listError);
        std::sort(names.begin(), names.end());

        const QByteArray excluded = native(excludedSuffix);
        for (const QByteArray& itemName : names) {
            const QByteArray itemPath = path + '/' + itemName;
            struct stat itemInfo;
            if (::lstat(itemPath.constData(), &itemInfo) != 0)
                throw fileFailure("Couldn't read", shown(itemPath), errno);
            if (!S_ISDIR(itemInfo.st_mode) && itemName.endsWith(excluded))
                continue;
            add(itemPath, name + '/' + itemName, itemInfo);
        }
    }

    void addLink(const QByteArray& path, const QByteArray& name, const struct stat& info) {
        QByteArray target(qsizetype(std::max<off_t>(info.st_size, 64)) + 1, Qt::Uninitialized);
        ssize_t length = -1;
        for (;;) {
            length = ::readlink(path.constData(), target.data(), size_t(target.size()));
            if (length < 0)
                throw fileFailure("Couldn't read", shown(path), errno);
            if (length < target.size())
                break;
            target.resize(target.size() * 2);
        }
        target.truncate(length);
        Entry entry = entryFor(name, info);
        archive_entry_copy_symlink(entry.get(), target.constData());
        writeHeader(entry.get(), name);
    }

    void addFile(const QByteArray& path, const QByteArray& name) {
        // The size and mode of the file actually read, even if it was replaced since it was listed.
        FileDescriptor file(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (file.get() < 0)
            throw fileFailure("Couldn't read", shown(path), errno);
        struct stat info;
        if (::fstat(file.get(), &info) != 0)
            throw fileFailure("Couldn't read", shown(path), errno);
        ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        Entry entry = entryFor(name, info);
        archive_entry_set_size(entry.get(), info.st_size);
        writeHeader(entry.get(), name);

        // Never more than the size the header announced, so the entry stays whole if the file grows.
        off_t left = info.st_size;
        while (left > 0) {
            testCancel();
            const ssize_t got = ::read(file.get(), m_buffer.get(), size_t(std::min<off_t>(left, blockSize)));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throw fileFailure("Couldn't read", shown(path), errno);
            if (got == 0)
                break;
            check(archive_write_data(m_archive, m_buffer.get(), size_t(got)));
            left -= got;
        }
        check(archive_write_finish_entry(m_archive));
    }

    int m_fd;
    QString m_zipPath;
    const CancelFlag& m_cancel;
    archive* m_archive;
    std::unique_ptr<char[]> m_buffer;
    int m_writeError = 0;
    bool m_closed = false;
};

} // namespace

void zip(const QString& folderArgument, const QString& toArgument, const CancelFlag& cancel) {
    const auto absolute = [](const QString& path) {
        return path.isEmpty() ? path : QDir::current().absoluteFilePath(path);
    };
    const QString folder = absolute(folderArgument);
    const QString to = absolute(toArgument);
    const QByteArray zipPath = native(to);
    const QByteArray partial = zipPath + native(FileCopier::partialSuffix);

    // An older zip would otherwise stay behind when this one fails. A partial zip lying here was left by a
    // run that was stopped outright (a cancel or failure removes its own). Links are removed, never
    // followed.
    for (const QByteArray& stale : {zipPath, partial}) {
        struct stat existing;
        if (::lstat(stale.constData(), &existing) == 0 && ::unlink(stale.constData()) != 0)
            throw FileError::fromErrno(errno, QStringLiteral("Couldn't remove"), shown(stale));
    }
    if (cancel.isCancelled())
        throw CancelledError();

    const QByteArray folderPath = native(folder);
    struct stat info;
    if (::lstat(folderPath.constData(), &info) != 0)
        throw fileFailure("Couldn't read", folder, errno);
    // Split at "/" only: on this system a backslash is an ordinary character of a folder name.
    const QStringList components = PathUtil::components(folder);
    const QByteArray top = native(components.isEmpty() ? folder : components.last());

    FileDescriptor file(
        ::open(partial.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file.get() < 0)
        throw fileFailure("Couldn't write", to, errno);
    try {
        {
            Writer writer(file.get(), to, cancel);
            writer.add(folderPath, top, info);
            writer.close();
        }
        if (::close(file.release()) != 0)
            throw fileFailure("Couldn't write", to, errno);
        if (::rename(partial.constData(), zipPath.constData()) != 0)
            throw fileFailure("Couldn't write", to, errno);
    } catch (...) {
        ::unlink(partial.constData());
        throw;
    }
}

} // namespace quillfen::Zipper
