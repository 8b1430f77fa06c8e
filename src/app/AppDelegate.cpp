#include "AppDelegate.h"

#include "AppState.h"
#include "Desktop.h"

namespace quillfen {

AppDelegate::AppDelegate(AppState* state)
    : m_state(state) {}

void AppDelegate::applicationDidFinishLaunching() {
    m_state->refreshDrive();
    if (m_state->watchEnabled())
        m_state->startWatching();
}

bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed() const {
    return !m_state->watchEnabled();
}

bool AppDelegate::applicationShouldTerminate() {
    if (m_state->phase() != AppState::Phase::running)
        return true;
    // The alert's event loop would otherwise let the run finish, or the next watch item start, while the
    // user is still deciding; the hold lasts until the cancel is in place.
    const AppState::ResultHold hold(m_state);
    if (!m_state->desktop()->confirmQuitWhileRunning())
        return false;
    cancelRunForQuit();
    return true;
}

void AppDelegate::cancelRunForQuit() {
    m_state->prepareToEnd();
    m_state->cancelFlag()->cancel();
    m_state->log()->add(QStringLiteral("Cancel pressed"));
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    if (!hasVisibleWindows && m_state->openMainWindow)
        m_state->openMainWindow();
    return true;
}

void AppDelegate::openFiles(const QList<QUrl>& urls) {
    m_state->addSources(urls);
}

} // namespace quillfen
