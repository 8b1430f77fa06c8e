// The Linux desktop behind the state's desktop calls.
#include "Desktop.h"

namespace quillfen {

namespace {

class LinuxDesktop final : public Desktop {
public:
    QList<QUrl> runOpenPanel(const OpenPanel&) override { return {}; }
    std::optional<QUrl> runSavePanel(const QString&, const QStringList&) override { return std::nullopt; }
    void setClipboardText(const QString&) override {}
    bool openUrl(const QUrl&) override { return false; }
    void revealInFileManager(const QStringList&) override {}
    void activateApplication() override {}
    void requestAttention() override {}
    int beginActivity(const QString&) override { return 0; }
    void endActivity(int) override {}
    bool loginItemEnabled() override { return false; }
    void setLoginItem(bool) override {}
    bool confirmQuitWhileRunning() override { return true; }
};

} // namespace

Desktop* systemDesktop() {
    static LinuxDesktop desktop;
    return &desktop;
}

} // namespace quillfen
