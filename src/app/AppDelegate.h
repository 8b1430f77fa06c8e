#pragma once

#include <QList>
#include <QUrl>

namespace quillfen {

class AppState;

// What the application does at the turning points of its life: launch, the last window closing, a quit
// request, a reopen and files handed to it. It holds no state; everything goes to the AppState.
class AppDelegate {
public:
    explicit AppDelegate(AppState* state);

    // Learns the Drive sign-in state, then starts watching when the watch folder was left on.
    void applicationDidFinishLaunching();
    // With the watch folder on, the application stays without windows.
    bool applicationShouldTerminateAfterLastWindowClosed() const;
    // The quit rule: true to end now. While a run goes on the user is asked first; "Quit" cancels the run
    // and logs "Cancel pressed".
    bool applicationShouldTerminate();
    // A reopen with no window visible brings the main window back through the state's stored action.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // Files and folders the desktop asks us to open, added like dropped ones.
    void openFiles(const QList<QUrl>& urls);

    // Cancels the current run for good, as the quit alert's "Quit" does; no further watch item starts.
    void cancelRunForQuit();

private:
    AppState* m_state;
};

} // namespace quillfen
