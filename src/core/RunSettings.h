#pragma once

#include "ArchivePlanner.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace quillfen {

// What one archive run was asked to do. Every field is given when it is made, so a caller cannot forget
// one and silently run with a default.
struct RunSettings {
    RunSettings(QString outputDir, ArchiveOptions options, bool upload, std::optional<QString> driveParentID);

    QString outputDir;
    ArchiveOptions options;
    bool upload;
    // Absent or empty: no Drive folder was chosen.
    std::optional<QString> driveParentID;
};

// Where a run stands: which project of how many, which step and how far into it.
struct RunProgress {
    // The raw value of each step is the text shown for it.
    enum class Step { reading, copying, writing, verifying, zipping, uploading, done };
    // Every step, in the order a project goes through them.
    static inline const QList<Step> allSteps = {Step::reading,   Step::copying, Step::writing,
                                                Step::verifying, Step::zipping, Step::uploading,
                                                Step::done};

    int index = 0;
    int count = 0;
    QString projectName;
    Step step = Step::reading;
    // Not clamped: the runner's byte counts may overshoot a planned size.
    double stepFraction = 0.0;
    // A file name or the like; may be left out when a report is built field by field.
    std::optional<QString> detail = std::nullopt;

    // The fraction of the whole run, from 0 to at most 1.0.
    double overall() const;

    static QString rawValue(Step step);
    // Only an exact, case-sensitive match of a display text makes a step.
    static std::optional<Step> stepFromRawValue(const QString& rawValue);
};

// Steps hash by their display texts, as they compare.
inline size_t qHash(RunProgress::Step step, size_t seed = 0) {
    return qHash(RunProgress::rawValue(step), seed);
}

} // namespace quillfen
