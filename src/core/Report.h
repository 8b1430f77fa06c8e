#pragma once

#include "ProjectRewriter.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace quillfen {

// The outcome of archiving one project. The runner fills it in as it goes; its text is what lands in
// "Archive report.txt", in the combined run report and beside a watched item that needs attention.
struct ProjectReport {
    enum class Status { done, doneWithWarnings, failed, cancelled };

    ProjectReport(QString projectName, QString projectPath);
    // The report of a project that a cancel kept from starting: cancelled, nothing done, and an upload
    // that did not happen when the run was to upload.
    static ProjectReport notStarted(QString projectName, QString projectPath, bool uploadRequested);

    QUuid id;
    QString projectName;
    QString projectPath;
    std::optional<QString> archivePath;
    std::optional<QString> zipPath;
    Status status = Status::done;
    std::optional<QString> error;
    int fileCount = 0;
    qint64 totalBytes = 0;
    QStringList proxies;
    QStringList linkedFiles;
    QStringList missing;
    QStringList oversize;
    // Sources that changed each time they were read, so their copies may mix old and new bytes.
    QStringList changedWhileCopying;
    QList<ArchiveVerifier::Problem> offline;
    QStringList notes;
    QStringList fonts;
    int relinked = 0;
    bool uploadRequested = false;
    bool uploaded = false;
    bool uploadVerified = false;
    std::optional<QString> uploadMessage;
    std::optional<QString> driveLink;
    QDateTime started;
    std::optional<QDateTime> finished;

    // "done", "doneWithWarnings", "failed", "cancelled".
    static QString statusText(Status status);

    // Something the user should look at, judged from what was recorded; the status is not consulted.
    bool hasWarnings() const;
    // Every line, the last one included, ends with "\n".
    QString text() const;
    // A dated header, an empty line, then every report's text separated by empty lines.
    static QString combinedText(const QList<ProjectReport>& reports);
    // A byte count as the user reads sizes everywhere: decimal units (1 kB = 1,000 bytes), user's locale.
    static QString sizeText(qint64 bytes);
};

} // namespace quillfen
