#pragma once

#include "DriveEngine.h"
#include "FontScanner.h"
#include "Log.h"
#include "ProjectGroups.h"
#include "Report.h"
#include "RunSettings.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quillfen {

// Takes projects from their project files to finished archive folders, zipped and uploaded when asked,
// one report per project. Nothing escapes it: every failure of a project ends up in that project's report.
// One runner serves one manual run or one watched item.
class ArchiveRunner {
public:
    // What one project reports as it goes: the step, how far into it, and a file name or the like.
    using StepHandler =
        std::function<void(RunProgress::Step step, double fraction, const std::optional<QString>& detail)>;
    using ProgressHandler = std::function<void(const RunProgress& progress)>;
    using FinishedHandler = std::function<void(const ProjectReport& report)>;

    // The report and the fonts list inside every archive folder.
    static inline const QString reportFileName = QStringLiteral("Archive report.txt");
    static inline const QString fontsFileName = QStringLiteral("Fonts used.txt");

    // `engine` is given only when the run may list Drive folders or upload.
    explicit ArchiveRunner(std::shared_ptr<RunLog> log, std::shared_ptr<DriveEngine> engine = nullptr);

    std::shared_ptr<RunLog> log() const { return m_log; }
    std::shared_ptr<DriveEngine> engine() const { return m_engine; }
    // Handed to the font scanner; empty means the scanner asks the system's font catalogue itself.
    const FontScanner::Lookup& fontLookup() const { return m_fontLookup; }
    void setFontLookup(FontScanner::Lookup lookup) { m_fontLookup = std::move(lookup); }

    // Jobs with archive names that are free on this computer and, when uploading to a Drive folder the
    // engine can list, in that folder too. A listing that fails only costs the check against Drive.
    QList<ArchiveJob> makeJobs(const QList<ProjectGroups::Pair>& projects,
                               const std::optional<QString>& customOutput, const RunSettings& settings,
                               bool reuseSameSource, const std::shared_ptr<CancelFlag>& cancel) const;

    // Archives the jobs one after the other, each into its own output folder (the settings' outputDir is
    // not used). Once the flag is set, every job left is reported cancelled without being touched. The
    // last progress report (step done) always comes. `progress` is also called on the engine's output
    // thread while uploading.
    QList<ProjectReport> run(const QList<ArchiveJob>& jobs, const RunSettings& settings,
                             const std::shared_ptr<CancelFlag>& cancel, const ProgressHandler& progress,
                             const FinishedHandler& finished = nullptr) const;

    // Archives one project under the settings' outputDir. Never throws; blocks until the project is done,
    // failed or cancelled. `step` is also called on the engine's output thread while uploading. The archive
    // it leaves reads unfinished (so the next run of the project completes it in the same folder) until
    // finishArchive is called with its report, once everything that belongs to the project's run is over.
    ProjectReport archive(const QString& projectAt, const QString& archiveName, const RunSettings& settings,
                          const std::shared_ptr<CancelFlag>& cancel, const StepHandler& step) const;

    // Marks the archive of a project that ended done (with or without warnings) finished; any other
    // report's archive stays unfinished, to be completed by the project's next run. run() calls it after
    // each project; a caller of archive() calls it when the rest of its own work for the project is done.
    void finishArchive(const ProjectReport& report) const;

    // Fails with EngineError::failed when the volume that holds `at` (or its nearest existing parent) has
    // less than `needed` bytes available. A volume that gives no figure passes.
    void checkFreeSpace(qint64 needed, const QString& at) const;

private:
    std::shared_ptr<RunLog> m_log;
    std::shared_ptr<DriveEngine> m_engine;
    FontScanner::Lookup m_fontLookup;
};

} // namespace quillfen
