#pragma once

#include "Desktop.h"

#include <QHash>
#include <QStringList>

namespace quillfen {

// A desktop for tests: records every call and answers panels with what the test prepared. It touches
// no real desktop, so no dialog, clipboard owner or browser can block a test.
class TestDesktop final : public Desktop {
public:
    // Answers of the next panels, taken first in first out; an empty answer means "cancelled".
    QList<QList<QUrl>> openAnswers;
    QList<std::optional<QUrl>> saveAnswers;
    QList<OpenPanel> openPanels;
    QStringList savePanelNames;

    QString clipboard;
    QList<QUrl> openedUrls;
    // When set, openUrl records the address and reports that nothing could open it (no browser).
    bool openUrlFails = false;
    QList<QStringList> revealed;
    // When set, reveals find no file manager and no folder handler.
    bool noFileManager = false;
    int activations = 0;
    int attentionRequests = 0;
    QStringList activities; // reasons, in order
    int activeActivities = 0;

    bool loginEnabled = false;
    // When set, setLoginItem throws with this text.
    std::optional<QString> loginFailure;
    bool quitAnswer = false;
    int quitQuestions = 0;

    QList<QUrl> runOpenPanel(const OpenPanel& panel) override;
    std::optional<QUrl> runSavePanel(const QString& name, const QStringList& nameFilters) override;
    void setClipboardText(const QString& text) override { clipboard = text; }
    bool openUrl(const QUrl& url) override;
    void revealInFileManager(const QStringList& paths, std::function<void()> noFileManager) override;
    void activateApplication() override { ++activations; }
    void requestAttention() override { ++attentionRequests; }
    int beginActivity(const QString& reason) override;
    void endActivity(int token) override;
    bool loginItemEnabled() override { return loginEnabled; }
    void setLoginItem(bool enabled) override;
    bool confirmQuitWhileRunning() override;
};

} // namespace quillfen
