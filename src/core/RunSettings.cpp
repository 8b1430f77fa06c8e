/*
 * Builds run settings, and gives run progress its whole-run fraction and its step texts. A step's
 * display text doubles as its raw value, so stepFromRawValue inverts rawValue by scanning allSteps
 * in order.
 */
#include "RunSettings.h"

#include <algorithm>

namespace quillfen {

RunSettings::RunSettings(QString outputDir, ArchiveOptions options, bool upload,
                         std::optional<QString> driveParentID)
    : outputDir(std::move(outputDir))
    , options(std::move(options))
    , upload(upload)
    , driveParentID(std::move(driveParentID)) {}

double RunProgress::overall() const {
    if (count == 0)
        return 0.0;
    // Each earlier project counts as one whole: index 1 of 4 at stepFraction 0.5 gives 1.5 / 4 =
    // 0.375. An overshooting fraction is capped at 1.0.
    return std::min((static_cast<double>(index) + stepFraction) / count, 1.0);
}

QString RunProgress::rawValue(Step step) {
    switch (step) {
    case Step::reading:
        return QStringLiteral("Reading the project");
    case Step::copying:
        return QStringLiteral("Copying media");
    case Step::writing:
        return QStringLiteral("Writing the archived project");
    case Step::verifying:
        return QStringLiteral("Checking every media path");
    case Step::zipping:
        return QStringLiteral("Zipping");
    case Step::uploading:
        return QStringLiteral("Uploading to Google Drive");
    case Step::done:
        return QStringLiteral("Done");
    }
    // Reached only for a value outside the listed steps; it yields an empty text.
    return {};
}

std::optional<RunProgress::Step> RunProgress::stepFromRawValue(const QString& rawValue) {
    for (Step step : allSteps)
        if (RunProgress::rawValue(step) == rawValue)
            return step;
    return std::nullopt;
}

} // namespace quillfen
