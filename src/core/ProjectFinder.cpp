#include "ProjectFinder.h"

#include "Paths.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QFile>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <vector>

namespace quillfen::ProjectFinder {

namespace {

const QLatin1String projectSuffix(".prproj");

// Only ASCII letters lowercase to the letters of ".prproj" (the one other character that lowercases to
// ASCII is the Kelvin sign), so a byte test of the end of the name gives the same answer as lowercasing
// the whole name. It lets the walk pass over the many media files without decoding their names.
bool hasProjectSuffix(const char* name, size_t length) {
    constexpr size_t suffixLength = 7;
    if (length < suffixLength)
        return false;
    const char* tail = name + length - suffixLength;
    for (size_t i = 0; i < suffixLength; ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != projectSuffix.data()[i])
            return false;
    }
    return true;
}

// An entry that the walk keeps after the skip rules: a folder to enter or a project file to collect.
struct Entry {
    QString name;
    QByteArray nativeName;
    bool isFolder = false;
};

class Walker {
public:
    explicit Walker(bool skipAutoSave)
        : m_collator(PathUtil::localizedStandardCollator())
        , m_skipAutoSave(skipAutoSave) {}

    void walk(const QString& folder, const QByteArray& nativeFolder) {
        std::vector<Entry> entries;
        if (!list(nativeFolder, entries))
            return;
        sort(entries);
        const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
        const QByteArray nativePrefix = nativeFolder.endsWith('/') ? nativeFolder : nativeFolder + '/';
        for (const Entry& entry : entries) {
            const QString path = prefix + entry.name;
            if (entry.isFolder)
                walk(path, nativePrefix + entry.nativeName);
            else
                m_found.append(path);
        }
    }

    QStringList found() const { return m_found; }

private:
    // Reads one folder. The skip rules do not depend on an entry's place in the order, so entries that
    // are skipped are dropped here and only folders and projects are sorted. False for an archive
    // folder; an unreadable folder gives no entries.
    bool list(const QByteArray& nativeFolder, std::vector<Entry>& entries) const {
        DIR* dir = ::opendir(nativeFolder.constData());
        if (!dir)
            return true;
        const QByteArray nativePrefix = nativeFolder.endsWith('/') ? nativeFolder : nativeFolder + '/';
        const QByteArray marker = QFile::encodeName(archiveMarker);
        bool isArchive = false;
        while (const dirent* item = ::readdir(dir)) {
            const char* name = item->d_name;
            if (name[0] == '.') {
                if (marker == name) {
                    isArchive = true;
                    break;
                }
                continue;
            }
            const size_t length = std::strlen(name);
            const bool project = hasProjectSuffix(name, length);
            bool isFolder = false;
            bool isLink = false;
            switch (item->d_type) {
            case DT_DIR:
                isFolder = true;
                break;
            case DT_LNK:
            case DT_UNKNOWN: {
                // The existence and folder tests follow links; whether the entry itself is a link is
                // read without following it.
                const QByteArray path = nativePrefix + QByteArray(name, qsizetype(length));
                struct stat target;
                if (::stat(path.constData(), &target) != 0)
                    continue;
                isFolder = S_ISDIR(target.st_mode);
                if (isFolder) {
                    struct stat own;
                    isLink = item->d_type == DT_LNK ||
                             (::lstat(path.constData(), &own) == 0 && S_ISLNK(own.st_mode));
                } else if (!project) {
                    continue;
                }
                break;
            }
            default: {
                if (!project)
                    continue;
                // The listing may be older than the file: a project that vanished since is left out.
                struct stat target;
                const QByteArray path = nativePrefix + QByteArray(name, qsizetype(length));
                if (::stat(path.constData(), &target) != 0)
                    continue;
                isFolder = S_ISDIR(target.st_mode);
                break;
            }
            }
            Entry entry{QFile::decodeName(QByteArray(name, qsizetype(length))),
                        QByteArray(name, qsizetype(length)), isFolder};
            if (isFolder && (isLink || skipsFolder(entry.name)))
                continue;
            if (!isFolder && !isProjectFile(entry.name))
                continue;
            entries.push_back(std::move(entry));
        }
        ::closedir(dir);
        if (isArchive)
            entries.clear();
        return !isArchive;
    }

    bool skipsFolder(const QString& name) const {
        if (PathUtil::extension(name) == QLatin1String("app"))
            return true;
        return m_skipAutoSave && skippedFolders.contains(PathUtil::foldCase(name));
    }

    // Stable, so names the collator holds equal keep their listing order. Large folders compare
    // precomputed sort keys, which is much cheaper than collating the same names again and again.
    void sort(std::vector<Entry>& entries) const {
        constexpr size_t keyThreshold = 64;
        if (entries.size() < 2)
            return;
        if (entries.size() < keyThreshold) {
            std::stable_sort(entries.begin(), entries.end(), [this](const Entry& a, const Entry& b) {
                return m_collator.compare(a.name, b.name) < 0;
            });
            return;
        }
        std::vector<QCollatorSortKey> keys;
        keys.reserve(entries.size());
        for (const Entry& entry : entries)
            keys.push_back(m_collator.sortKey(entry.name));
        std::vector<size_t> order(entries.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&keys](size_t a, size_t b) { return keys[a].compare(keys[b]) < 0; });
        std::vector<Entry> sorted;
        sorted.reserve(entries.size());
        for (size_t i : order)
            sorted.push_back(std::move(entries[i]));
        entries = std::move(sorted);
    }

    QCollator m_collator;
    bool m_skipAutoSave;
    QStringList m_found;
};

} // namespace

bool isProjectFile(const QString& path) {
    return PathUtil::foldCase(PathUtil::localName(path)).endsWith(projectSuffix);
}

QStringList find(const QString& in, bool skipAutoSave) {
    bool isFolder = false;
    if (!PathUtil::fileExists(in, &isFolder))
        return {};
    if (!isFolder)
        return isProjectFile(in) ? QStringList{in} : QStringList{};
    const QString top = PathUtil::standardize(in);
    Walker walker(skipAutoSave);
    walker.walk(top, QFile::encodeName(top));
    return walker.found();
}

} // namespace quillfen::ProjectFinder
