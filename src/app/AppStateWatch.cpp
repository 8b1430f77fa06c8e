// Watch-folder driving: the timer, the looks, the queue and the watch runs.
#include "AppState.h"

namespace quillfen {

void AppState::startWatching() {}
void AppState::stopWatching() {}
void AppState::lookAtWatchFolder() {}
void AppState::pumpWatch() {}
std::optional<QString> AppState::watchBlocked() const { return std::nullopt; }
QUrl AppState::watchOutput() const { return {}; }
QUrl AppState::watchDefaultOutput() const { return {}; }
QString AppState::progressTitle() const { return {}; }
void AppState::chooseWatchFolderPanel() {}
void AppState::watchLooked(const QList<SettleTracker::Observation>&) {}
void AppState::runWatchItem(const WatchItem&) {}
void AppState::watchItemFinished(const WatchOutcome&, const QUrl&) {}

} // namespace quillfen
