// Google Drive sign-in and the login item.
#include "AppState.h"

#include "Desktop.h"
#include "Keychain.h"

#include <QPointer>

namespace quillfen {

namespace {

// Leading and trailing spaces and tabs only: a line break pasted into a client ID is not whitespace here.
QString trimmedSpaces(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto isSpace = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && isSpace(text.at(begin)))
        ++begin;
    while (end > begin && isSpace(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

std::optional<QString> noneWhenEmpty(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

void AppState::setEngine(std::shared_ptr<DriveEngine> engine) {
    m_engine = std::move(engine);
    if (m_engine)
        m_engine->setLog(m_log);
    emit derivedChanged();
}

bool AppState::hasEngine() {
    return engine()->hasEngine();
}

void AppState::refreshDrive() {
    setSignedIn(engine()->isSignedIn());
    if (!engine()->hasEngine())
        setDriveError(QStringLiteral("The engine is missing from the app. Please reinstall Quillfen."));
    emit derivedChanged();
}

void AppState::signIn() {
    if (m_signingIn)
        return;
    setSigningIn(true);
    setDriveError(std::nullopt);
    setSignInAddress(std::nullopt);
    m_signInCancel = std::make_shared<CancelFlag>();

    const std::optional<QString> clientID = noneWhenEmpty(trimmedSpaces(m_googleClientID));
    const std::optional<QString> clientSecret =
        noneWhenEmpty(trimmedSpaces(Keychain::get(QStringLiteral("googleClientSecret")).value_or(QString())));
    const std::shared_ptr<DriveEngine> driveEngine = engine();
    const std::shared_ptr<CancelFlag> cancel = m_signInCancel;
    const Handle back = handle();

    runLongTask([back, driveEngine, clientID, clientSecret, cancel] {
        // The browser is opened on the main thread; the engine's reader goes straight back to its output.
        // The window shows the address whatever the desktop answers: an opener can report success and
        // show nothing (xdg-open with no browser set up), and the engine waits for a browser either way.
        const auto openURL = [back](const QUrl& address) {
            back.post([address](AppState& state) {
                if (!state.m_signingIn)
                    return;
                const bool opened = state.m_desktop->openUrl(address);
                if (opened)
                    state.m_log->add(QStringLiteral("Opened the Google sign-in page in the browser"));
                else
                    state.m_log->add(QStringLiteral("No browser could be opened for the Google sign-in; "
                                                    "the window shows its address to copy"));
                state.setSignInAddress(address.toString(QUrl::FullyEncoded), opened);
            });
        };
        std::optional<QString> failure;
        bool succeeded = false;
        try {
            driveEngine->signIn(clientID, clientSecret, cancel, openURL);
            succeeded = true;
        } catch (const CancelledError&) {
        } catch (const Error& error) {
            failure = error.description();
        } catch (const std::exception& error) {
            failure = QString::fromLocal8Bit(error.what());
        }
        back.post([succeeded, failure, driveEngine](AppState& self) {
            AppState* state = &self;
            state->setSigningIn(false);
            state->setSignInAddress(std::nullopt);
            if (succeeded) {
                state->setSignedIn(true);
                state->m_desktop->activateApplication();
            } else {
                state->setSignedIn(driveEngine->isSignedIn());
                if (failure)
                    state->setDriveError(failure);
            }
            emit state->derivedChanged();
        });
    });
}

void AppState::cancelSignIn() {
    m_signInCancel->cancel();
}

void AppState::copySignInAddress() {
    if (m_signInAddress)
        m_desktop->setClipboardText(*m_signInAddress);
}

void AppState::setSignInAddress(const std::optional<QString>& value, bool browserOpened) {
    browserOpened = browserOpened && value.has_value();
    if (m_signInAddress == value && m_signInBrowserOpened == browserOpened)
        return;
    m_signInAddress = value;
    m_signInBrowserOpened = browserOpened;
    emit signInAddressChanged();
}

QVariant AppState::signInAddressVariant() const {
    return m_signInAddress ? QVariant(*m_signInAddress) : QVariant();
}

void AppState::signOut() {
    engine()->signOut();
    setSignedIn(false);
    setDriveFolderID(QString());
    setDriveFolderName(QString());
    emit derivedChanged();
}

void AppState::setDriveFolder(const std::optional<DriveFolder>& folder) {
    setDriveFolderID(folder ? folder->id : QString());
    setDriveFolderName(folder ? folder->name : QString());
}

void AppState::setDriveFolder(const QString& id, const QString& name) {
    setDriveFolder(DriveFolder{id, name});
}

void AppState::open(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return;
    shared()->desktop()->openUrl(url);
}

void AppState::setOpenAtLogin(bool value) {
    setLoginNotice(std::nullopt);
    try {
        m_desktop->setLoginItem(value);
    } catch (const std::exception& error) {
        const auto* ownError = dynamic_cast<const Error*>(&error);
        m_log->add(QStringLiteral("Open at login: ") +
                   (ownError ? ownError->description() : QString::fromLocal8Bit(error.what())));
        setLoginNotice(QStringLiteral(
            "The desktop did not allow it. Check that ~/.config/autostart can be written, then try again."));
    }
    // An autostart entry is either there or not; nothing waits for the user's approval, so the
    // approval notice has no case here.
    setOpenAtLoginValue(m_desktop->loginItemEnabled());
}

void AppState::revealInFileManager(const QString& path) {
    // The desktop may answer after the state is gone (it waits for the file manager on the bus).
    const QPointer<AppState> self(this);
    m_desktop->revealInFileManager({path}, [self, path] {
        if (!self)
            return;
        // The path on the clipboard is a way forward: paste it into a terminal or another program.
        self->m_desktop->setClipboardText(path);
        self->flash(QStringLiteral("No file manager to show it in: ") + path, 8000);
    });
}

} // namespace quillfen
