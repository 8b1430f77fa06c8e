/*
 * Stands in for desktop calls: each one appends its arguments to a public list or counter for the
 * test to inspect. Its answers come from queues and flags the test filled beforehand.
 */
#include "TestDesktop.h"

#include "Error.h"

namespace quillfen {

QList<QUrl> TestDesktop::runOpenPanel(const OpenPanel& panel) {
    openPanels.append(panel);
    // Once the prepared answers run out, every further panel counts as cancelled.
    return openAnswers.isEmpty() ? QList<QUrl>() : openAnswers.takeFirst();
}

std::optional<QUrl> TestDesktop::runSavePanel(const QString& name, const QStringList&) {
    savePanelNames.append(name);
    return saveAnswers.isEmpty() ? std::nullopt : saveAnswers.takeFirst();
}

bool TestDesktop::openUrl(const QUrl& url) {
    openedUrls.append(url);
    return !openUrlFails;
}

void TestDesktop::revealInFileManager(const QStringList& paths, std::function<void()> whenNone) {
    revealed.append(paths);
    if (noFileManager && whenNone)
        whenNone();
}

int TestDesktop::beginActivity(const QString& reason) {
    activities.append(reason);
    ++activeActivities;
    if (whenActivityBegins)
        whenActivityBegins();
    // The token is the number of activities begun so far, so the first is 1; endActivity ignores
    // it and only lowers the active count.
    return int(activities.size());
}

void TestDesktop::endActivity(int) { --activeActivities; }

void TestDesktop::setLoginItem(bool enabled) {
    // On failure loginEnabled keeps its earlier value.
    if (loginFailure)
        throw Error(*loginFailure);
    loginEnabled = enabled;
}

bool TestDesktop::confirmQuitWhileRunning() {
    ++quitQuestions;
    if (whileAsking)
        whileAsking();
    return quitAnswer;
}

} // namespace quillfen
