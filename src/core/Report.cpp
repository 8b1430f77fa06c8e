/*
 * Builds the plain-text report for one archived project, and a combined report with a dated header
 * for several. text() writes a title over a dash rule, a status line, paths, counts and upload
 * state, then one titled section for each non-empty list in a fixed order. Sizes are formatted
 * through sizeText and status through statusLine. A report's id and start time are set when it is
 * constructed.
 */
#include "Report.h"

#include <QLocale>
#include <QTextBoundaryFinder>

namespace quillfen {

namespace {

// What a reader sees as one character: "é" written as e plus a combining accent, or a flag made of two
// code points, must get one dash each, or the rule would overhang the name.
int perceivedLength(const QString& text) {
    // Counts the grapheme boundaries after the start: "ab" has boundaries at 1 and 2, giving 2,
    // while e plus a combining accent has only the boundary at its end, giving 1.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString statusLine(const ProjectReport& report) {
    switch (report.status) {
    case ProjectReport::Status::done:
        return QStringLiteral("Done");
    case ProjectReport::Status::doneWithWarnings:
        return QStringLiteral("Done, with things to check");
    case ProjectReport::Status::failed:
        // An empty error still gets its ": " so the line shows that a reason was recorded.
        return report.error ? QStringLiteral("Failed: ") + *report.error : QStringLiteral("Failed");
    case ProjectReport::Status::cancelled:
        return QStringLiteral("Cancelled");
    }
    // Reached only for a value outside the enum, which gives an empty status.
    return {};
}

void appendSection(QString& out, const QString& title, const QStringList& entries) {
    if (entries.isEmpty())
        return;
    // The text so far ends in a newline, so this puts a blank line before each section; e.g. three
    // entries give "\nProxies included (3):" followed by three "  - " lines.
    out += QStringLiteral("\n") + title + QStringLiteral(" (") + QString::number(entries.size()) +
           QStringLiteral("):\n");
    for (const QString& entry : entries)
        out += QStringLiteral("  - ") + entry + QLatin1Char('\n');
}

} // namespace

ProjectReport::ProjectReport(QString projectName, QString projectPath)
    : id(QUuid::createUuid())
    , projectName(std::move(projectName))
    , projectPath(std::move(projectPath))
    , started(QDateTime::currentDateTime()) {}

ProjectReport ProjectReport::notStarted(QString projectName, QString projectPath, bool uploadRequested) {
    ProjectReport report(std::move(projectName), std::move(projectPath));
    // A project that never ran reads as cancelled and keeps the upload request, so hasWarnings and
    // text still report that upload.
    report.status = Status::cancelled;
    report.uploadRequested = uploadRequested;
    return report;
}

// Fixed lower-camel names of the status values, unlike the sentences statusLine produces.
QString ProjectReport::statusText(Status status) {
    switch (status) {
    case Status::done:
        return QStringLiteral("done");
    case Status::doneWithWarnings:
        return QStringLiteral("doneWithWarnings");
    case Status::failed:
        return QStringLiteral("failed");
    case Status::cancelled:
        return QStringLiteral("cancelled");
    }
    return {};
}

bool ProjectReport::hasWarnings() const {
    // Any missing, oversize, offline or changed file counts; an upload counts only when it was
    // requested and then either did not happen or was not verified.
    if (!missing.isEmpty() || !oversize.isEmpty() || !offline.isEmpty() || !changedWhileCopying.isEmpty())
        return true;
    return uploadRequested && (!uploaded || !uploadVerified);
}

QString ProjectReport::text() const {
    QString out;
    const auto line = [&out](const QString& text) { out += text + QLatin1Char('\n'); };

    line(projectName);
    // The rule has at least 8 dashes, otherwise as many as the name has visible characters: "Edit"
    // gets 8 and a 12-character name gets 12.
    line(QString(std::max(perceivedLength(projectName), 8), QLatin1Char('-')));
    line(QStringLiteral("Status: ") + statusLine(*this));
    line(QStringLiteral("Project: ") + projectPath);
    if (archivePath)
        line(QStringLiteral("Archive: ") + *archivePath);
    if (zipPath)
        line(QStringLiteral("Zip: ") + *zipPath);
    line(QStringLiteral("Files: ") + QString::number(fileCount) + QStringLiteral(", ") +
         sizeText(totalBytes));
    line(QStringLiteral("Media paths pointed at the archive: ") + QString::number(relinked));

    if (!uploadRequested) {
        line(QStringLiteral("Uploaded to Google Drive: not requested"));
    } else {
        QString answer = QStringLiteral("no");
        // An upload that never happened reads "no"; one that happened but was not verified says
        // that the check failed.
        if (uploaded)
            answer = uploadVerified ? QStringLiteral("yes (checked: sizes and checksums match)")
                                    : QStringLiteral("yes (check FAILED)");
        line(QStringLiteral("Uploaded to Google Drive: ") + answer);
        if (uploadMessage)
            line(QStringLiteral("Upload: ") + *uploadMessage);
        if (driveLink)
            line(QStringLiteral("Drive folder: ") + *driveLink);
    }

    QStringList offlineEntries;
    for (const ArchiveVerifier::Problem& problem : offline)
        offlineEntries << problem.name + QStringLiteral(": ") + problem.reason + QStringLiteral(" [") +
                              problem.path + QLatin1Char(']');

    // Sections appear in this order and only when non-empty; offline entries read "name: reason
    // [path]".
    appendSection(out, QStringLiteral("Missing media (not found on this computer, stays offline)"), missing);
    appendSection(out, QStringLiteral("Left out because of the size limit"), oversize);
    appendSection(out, QStringLiteral("Would come up offline in the archive"), offlineEntries);
    appendSection(out,
                  QStringLiteral("Changed while being copied (archive again once they no longer change)"),
                  changedWhileCopying);
    appendSection(out, QStringLiteral("Proxies included"), proxies);
    appendSection(out, QStringLiteral("Linked After Effects, Photoshop and template files"), linkedFiles);
    appendSection(out, QStringLiteral("Fonts used (install on the editing computer)"), fonts);
    appendSection(out, QStringLiteral("Notes"), notes);
    return out;
}

QString ProjectReport::sizeText(qint64 bytes) {
    const QLocale locale;
    // The formatter knows only the plural, and "1 bytes" reads wrong.
    if (bytes == 1)
        return locale.toString(bytes) + QStringLiteral(" byte");
    // SI units in powers of 1000 with two decimals; only 1 is special-cased, while 0 and 2 go
    // through the formatter.
    return locale.formattedDataSize(bytes, 2, QLocale::DataSizeSIFormat);
}

QString ProjectReport::combinedText(const QList<ProjectReport>& reports) {
    const QLocale locale;
    const QDateTime now = QDateTime::currentDateTime();
    // The header uses this computer's locale and the current time, not any report's start time.
    QString out = QStringLiteral("Quillfen report, ") + locale.toString(now.date(), QLocale::LongFormat) +
                  QLatin1Char(' ') + locale.toString(now.time(), QLocale::ShortFormat) +
                  QStringLiteral("\n\n");
    QStringList texts;
    for (const ProjectReport& report : reports)
        texts << report.text();
    // Each report's text ends in a newline, so joining with another newline leaves one blank line
    // between reports.
    return out + texts.join(QLatin1Char('\n'));
}

} // namespace quillfen
