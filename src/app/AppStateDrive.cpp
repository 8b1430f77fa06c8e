// Google Drive sign-in and the login item.
#include "AppState.h"

namespace quillfen {

void AppState::refreshDrive() {}
void AppState::signIn() {}
void AppState::cancelSignIn() {}
void AppState::signOut() {}
void AppState::setDriveFolder(const std::optional<DriveFolder>&) {}
void AppState::setDriveFolder(const QString&, const QString&) {}
void AppState::clearDriveFolder() {}
void AppState::open(const QString&) {}
void AppState::setOpenAtLogin(bool) {}
bool AppState::hasEngine() { return false; }

} // namespace quillfen
