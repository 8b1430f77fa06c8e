import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillfen

// While a sign-in waits: the address to open in a browser, with a way to copy it. It is there even when
// the desktop says the browser opened, as an opener can say so and show nothing. Shown in the Drive row
// and in the settings, whichever started the sign-in.
RowLayout {
    id: line
    objectName: "signInAddressLine"

    // Whether there is an address to offer: a sign-in waits and the engine has handed out its page.
    readonly property bool offered: AppState.signingIn && AppState.signInAddress !== undefined
                                    && AppState.signInAddress !== null && AppState.signInAddress !== ""

    visible: offered
    spacing: 8

    ColumnLayout {
        // The address wraps at the line's width instead of widening the window.
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        spacing: 2
        Label {
            objectName: "signInAddressPrompt"
            Layout.fillWidth: true
            text: AppState.signInBrowserOpened ? "If no browser opened, open this address to sign in:"
                                               : "Open this address in a browser to sign in:"
            wrapMode: Text.Wrap
            font: Theme.callout
            color: Theme.secondary
        }
        TextEdit {
            objectName: "signInAddressText"
            Layout.fillWidth: true
            text: AppState.signInAddress ?? ""
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            font: Theme.callout
            color: Theme.primary
            selectionColor: Theme.palette.highlight
            selectedTextColor: Theme.palette.highlightedText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
    Button {
        objectName: "copySignInAddressButton"
        Layout.alignment: Qt.AlignTop
        text: "Copy"
        onClicked: AppState.copySignInAddress()
    }
}
