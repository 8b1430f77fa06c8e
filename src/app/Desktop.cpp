// The Linux desktop behind the state's desktop calls.
#include "Desktop.h"

#include "LoginItem.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>

namespace quillfen {

namespace {

class LinuxDesktop final : public Desktop {
public:
    QList<QUrl> runOpenPanel(const OpenPanel&) override { return {}; }
    std::optional<QUrl> runSavePanel(const QString&, const QStringList&) override { return std::nullopt; }
    void setClipboardText(const QString&) override {}
    bool openUrl(const QUrl&) override { return false; }
    void revealInFileManager(const QStringList&) override {}
    void activateApplication() override {
        // The window the user worked in last comes first; a window manager may still refuse focus and mark
        // the window as demanding attention instead.
        QWindow* front = QGuiApplication::focusWindow();
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (!window->isVisible() || window->type() == Qt::Popup || window->type() == Qt::ToolTip)
                continue;
            if (!front)
                front = window;
            if (window != front)
                window->raise();
        }
        if (front) {
            front->raise();
            front->requestActivate();
        }
    }
    void requestAttention() override {}
    int beginActivity(const QString&) override { return 0; }
    void endActivity(int) override {}
    bool loginItemEnabled() override { return LoginItem::isEnabled(); }
    void setLoginItem(bool enabled) override {
        LoginItem::setEnabled(enabled, QCoreApplication::applicationFilePath());
    }
    bool confirmQuitWhileRunning() override {
        QMessageBox alert;
        alert.setIcon(QMessageBox::Warning);
        alert.setWindowTitle(QGuiApplication::applicationDisplayName());
        alert.setText(QStringLiteral("Archiving is still running"));
        alert.setInformativeText(QStringLiteral(
            "If you quit now, the current project stops. Files already copied stay where they are."));
        QPushButton* keep = alert.addButton(QStringLiteral("Keep Running"), QMessageBox::RejectRole);
        QPushButton* quit = alert.addButton(QStringLiteral("Quit"), QMessageBox::DestructiveRole);
        keep->setObjectName(QStringLiteral("keepRunningButton"));
        quit->setObjectName(QStringLiteral("quitButton"));
        alert.setDefaultButton(keep);
        alert.setEscapeButton(keep);
        alert.exec();
        return alert.clickedButton() == quit;
    }
};

} // namespace

Desktop* systemDesktop() {
    static LinuxDesktop desktop;
    return &desktop;
}

} // namespace quillfen
