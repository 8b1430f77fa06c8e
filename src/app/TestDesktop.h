#pragma once

#include "Desktop.h"

#include <QHash>
#include <QStringList>

#include <functional>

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
    // Summary and body of each attention request, and of each notification.
    QList<QStringList> attentionTexts;
    QList<QStringList> notifications;
    QStringList activities; // reasons, in order
    int activeActivities = 0;
    // Runs as an activity begins: a manual run has its cancel flag by then and has not started its work,
    // so a cancel here lands before its first project.
    std::function<void()> whenActivityBegins;

    bool loginEnabled = false;
    // When set, setLoginItem throws with this text.
    std::optional<QString> loginFailure;
    bool quitAnswer = false;
    int quitQuestions = 0;
    // Runs while the quit question is up, as the user would take time to answer.
    std::function<void()> whileAsking;

    QList<QUrl> runOpenPanel(const OpenPanel& panel) override;
    std::optional<QUrl> runSavePanel(const QString& name, const QStringList& nameFilters) override;
    void setClipboardText(const QString& text) override { clipboard = text; }
    bool openUrl(const QUrl& url) override;
    void revealInFileManager(const QStringList& paths, std::function<void()> noFileManager) override;
    void activateApplication() override { ++activations; }
    void requestAttention(const QString& summary, const QString& body) override {
        ++attentionRequests;
        attentionTexts.append({summary, body});
    }
    void notify(const QString& summary, const QString& body) override {
        notifications.append({summary, body});
    }
    int beginActivity(const QString& reason) override;
    void endActivity(int token) override;
    bool loginItemEnabled() override { return loginEnabled; }
    void setLoginItem(bool enabled) override;
    bool confirmQuitWhileRunning() override;
};

} // namespace quillfen
