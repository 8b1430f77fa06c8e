// The manual archive run, its reports and the log copy.
#include "AppState.h"

namespace quillfen {

bool AppState::canStart() const { return false; }
std::optional<QString> AppState::startHint() const { return std::nullopt; }
std::optional<QUrl> AppState::defaultOutput() const { return std::nullopt; }
std::optional<QUrl> AppState::effectiveOutput() const { return std::nullopt; }
QString AppState::outputDescription() const { return {}; }
void AppState::chooseOutputPanel() {}
void AppState::resetOutput() {}
void AppState::start() {}
void AppState::cancelRun() {}
void AppState::done() {}
void AppState::copyReport() {}
void AppState::saveReport() {}
void AppState::copyLog() {}
void AppState::finish(const QList<ProjectReport>&, const QMap<QString, QStringList>&) {}
void AppState::finish(const QList<ProjectReport>&, const QUrl&) {}
void AppState::flash(const QString&) {}

} // namespace quillfen
