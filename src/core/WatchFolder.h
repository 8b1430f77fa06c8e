#pragma once

#include "Log.h"
#include "Report.h"
#include "RunSettings.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace quillfen {

class ArchiveRunner;

// One project folder or loose project file put directly into the watch folder.
struct WatchItem {
    // The watch folder path exactly as given, "/", the entry's name (not standardised).
    QString path;

    QString name() const;
    bool isLooseProject() const;
    // A loose project's name without its extension, a folder's name as it is.
    QString displayName() const;

    friend bool operator==(const WatchItem& a, const WatchItem& b) { return a.path == b.path; }
};

inline size_t qHash(const WatchItem& item, size_t seed = 0) {
    return qHash(item.path, seed);
}

// The size-and-date summary of an item: while any of it changes, the item is still arriving.
struct Fingerprint {
    qint64 files = 0;
    qint64 bytes = 0;
    // Latest modification time of the item and everything below it, in seconds since 1970 (UTC).
    double newest = 0;
    // Something in it looks like a copy or a download still in progress.
    bool busy = false;

    friend bool operator==(const Fingerprint& a, const Fingerprint& b) {
        return a.files == b.files && a.bytes == b.bytes && a.newest == b.newest && a.busy == b.busy;
    }
};

// Everything of the watch folder that touches the file system. Nothing here keeps state between calls.
namespace WatchFolder {

inline const QString doneFolder = QStringLiteral("Done");
inline const QString attentionFolder = QStringLiteral("Needs attention");
inline constexpr double defaultSettleSeconds = 45.0;
inline const QStringList partialSuffixes = {QStringLiteral(".download"), QStringLiteral(".crdownload"),
                                            QStringLiteral(".part"), QStringLiteral(".partial"),
                                            QStringLiteral(".icloud")};
// 1984-01-24 08:00:00 UTC: the creation date a file manager stamps on a file it is still copying.
inline constexpr double finderBusyDate = 443779200.0;
// A file named like a copy or a download in progress (`partialSuffixes`) is taken for one only while it
// has been written to within this many seconds: a download that stopped for good, or a leftover of one,
// then counts like any other file instead of holding its item back for ever. Longer than the settle time,
// since a download may pause for a while and go on.
inline constexpr double partialGraceSeconds = 600.0;

// `home` + "/Desktop/To archive".
QString defaultPath(const QString& home);

// Creates the folder and any missing parents; throws FileError when that fails.
void prepare(const QString& path);

// The items directly inside the watch folder, in file-manager order. Never throws: an unreadable or
// missing folder has no items.
QList<WatchItem> candidates(const QString& in, const QStringList& excluding);

// Nothing when no item exists at the path. Reads attributes only, never contents.
std::optional<Fingerprint> fingerprint(const QString& path);

// Whether a creation date (seconds since 1970) is the one that marks a file still being copied.
bool isBusyCreationDate(double seconds);

// Moves the item into the subfolder `into` of the watch folder `of` under the first free name and returns
// its new path. Throws FileError when the subfolder cannot be made or the move fails; the item then stays.
QString move(const QString& path, const QString& into, const QString& of);

// Renames the file `from` to `to` (encoded file names) without ever replacing anything at `to`: returns 0,
// EEXIST when something is there, or the errno of the rename.
int renameNoReplace(const QByteArray& from, const QByteArray& to);

// The first of "<name>", "<base> 2<.ext>", "<base> 3<.ext>", ... in the folder at which nothing exists.
QString uniqueDestination(const QString& name, const QString& in);

} // namespace WatchFolder

// Remembers each item's last fingerprint and since when it has stayed the same, and tells which items
// have stopped changing. Reads no clock: the caller passes the time of each look.
class SettleTracker {
public:
    // An item of one look, with its fingerprint, or nothing when it vanished before it was fingerprinted.
    using Observation = std::pair<WatchItem, std::optional<Fingerprint>>;

    explicit SettleTracker(double settleSeconds = WatchFolder::defaultSettleSeconds);

    double settleSeconds() const { return m_settleSeconds; }
    // The items still waiting, the longest-waiting first.
    const QList<WatchItem>& settling() const { return m_settling; }

    // Returns the items that became ready at this look, in observation order. Paths missing from the
    // observations are forgotten.
    QList<WatchItem> update(const QList<Observation>& observations, const QDateTime& now);

private:
    struct Seen {
        Fingerprint fp;
        QDateTime since;
    };

    double m_settleSeconds;
    QHash<QString, Seen> m_seen;
    QHash<QString, Fingerprint> m_handedOut;
    QList<WatchItem> m_settling;
};

// Settled items waiting to be archived, first in first out, and the one being archived.
class WatchQueue {
public:
    const QList<WatchItem>& items() const { return m_items; }
    const std::optional<WatchItem>& current() const { return m_current; }

    // False when the path is current or queued already.
    bool enqueue(const WatchItem& item);
    // The item that has just become current; nothing while one is current or when none waits.
    std::optional<WatchItem> next();
    void finishCurrent();
    // Drops every queued item with exactly this path; the current item is left alone.
    void remove(const QString& path);

private:
    QList<WatchItem> m_items;
    std::optional<WatchItem> m_current;
};

// What became of one watched item: its reports and where it is now.
struct WatchOutcome {
    WatchItem item;
    // One per archived project in job order, or the one failure report of an item without projects; after
    // a cancel, the reports finished so far followed by a cancelled report for each project not started.
    QList<ProjectReport> reports;
    // At least one report, and every one of them done.
    bool succeeded = false;
    // The run was cancelled and the item left where it was.
    bool cancelled = false;
    // The item's path after a successful move.
    std::optional<QString> movedTo;
    // Why the item could not be moved; it is then still in the watch folder.
    std::optional<QString> moveError;
    // The report file beside an item moved to "Needs attention".
    std::optional<QString> reportPath;
    // Why the report of an item that needs attention could not be written; the item then stays in the
    // watch folder, and every report of the item carries this text among its notes.
    std::optional<QString> reportError;
    // The item was no longer there when its turn came: nothing was archived or filed.
    bool vanished = false;
};

// Archives one watched item and files it into "Done" or "Needs attention".
namespace WatchProcessor {

using ProgressHandler = std::function<void(const RunProgress& progress)>;

inline const QString noProjectError = QStringLiteral("No Premiere project (.prproj) found in this item.");
// Logged after "Watch folder: " and the item's name when the item was gone by the time its turn came.
inline const QString vanishedLine =
    QStringLiteral(" is no longer in the watch folder, dropped from the queue");
// Follows the moved item's name without its extension.
inline const QString reportSuffix = QStringLiteral(" - Archive report.txt");

// Finds the item's projects, archives each with the runner under new archive names in the settings'
// output folder, then files the item; the archives read finished only once the item is filed. Never throws: a
// project's problems end up in its report, a failed move in `moveError`. Blocks; `progress` may be called on
// the runner's threads.
WatchOutcome process(const WatchItem& item, const QString& watchDir, const ArchiveRunner& runner,
                     const RunSettings& settings, bool skipAutoSave,
                     const std::shared_ptr<CancelFlag>& cancel, const ProgressHandler& progress);

// Files an item whose projects have been archived into these reports: left in place after a cancel (the
// flag set now or a cancelled report), else moved into "Done" when every report is done, otherwise into
// "Needs attention" with the combined report text beside it, written before the item moves (an item whose
// report cannot be written stays). Never throws; the lines go to `log`.
WatchOutcome file(const WatchItem& item, const QString& watchDir, const QList<ProjectReport>& reports,
                  const std::shared_ptr<RunLog>& log, const std::shared_ptr<CancelFlag>& cancel);

} // namespace WatchProcessor

} // namespace quillfen
