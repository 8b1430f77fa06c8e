import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillfen

// The settings window's content: the project-reading options, the Google Drive sign-in, and, folded away,
// the user's own Google OAuth client. The secret is typed here and stored in the keyring; it is never
// read back into the field.
Pane {
    id: view
    objectName: "settingsView"

    // Qt Quick Controls 6.4 keep a built-in light palette of their own; the controls here take the
    // desktop's colours instead, so that a dark desktop theme reads right.
    palette.window: Theme.palette.window
    palette.windowText: Theme.palette.windowText
    palette.base: Theme.palette.base
    palette.alternateBase: Theme.palette.alternateBase
    palette.text: Theme.palette.text
    palette.button: Theme.palette.button
    palette.buttonText: Theme.palette.buttonText
    palette.light: Theme.palette.light
    palette.midlight: Theme.palette.midlight
    palette.mid: Theme.palette.mid
    palette.dark: Theme.palette.dark
    palette.shadow: Theme.palette.shadow
    palette.disabled.windowText: disabledColors.windowText
    palette.disabled.text: disabledColors.text
    palette.disabled.buttonText: disabledColors.buttonText

    SystemPalette {
        id: disabledColors
        colorGroup: SystemPalette.Disabled
    }

    // The client secret being typed; empty each time the view is made.
    property string secret: ""
    // Whether the client-ID group is open; closed each time the view is made.
    property bool showAdvanced: false

    // The Auto-Save option as this view last saw it, so only a real change rescans. Taken once, not
    // bound: a binding would follow the change before the handler below could compare.
    property bool seenSkipAutoSave
    Component.onCompleted: seenSkipAutoSave = AppState.skipAutoSave

    function saveSecret() {
        OptionsSupport.saveClientSecret(secret)
    }

    // The window is kept when it closes; the next opening must look like a new view: nothing typed in
    // the secret field (it must not outlive the window either) and the client group folded.
    function startAfresh() {
        secret = ""
        secretField.clear()
        showAdvanced = false
    }

    implicitWidth: 460
    padding: 0
    topPadding: 8
    bottomPadding: 8
    background: Rectangle {
        color: Theme.windowBackground
    }

    // The rows follow the Auto-Save option: projects under Auto-Save folders appear or disappear.
    Connections {
        target: AppState
        function onSkipAutoSaveChanged() {
            if (AppState.skipAutoSave === view.seenSkipAutoSave)
                return
            view.seenSkipAutoSave = AppState.skipAutoSave
            if (view.visible)
                AppState.rescanAll()
        }
    }

    component SectionHeader: Label {
        Layout.leftMargin: 28
        Layout.topMargin: 10
        Layout.bottomMargin: 2
        font: Theme.subheadline
        color: Theme.secondary
    }

    component Group: Rectangle {
        default property alias rows: groupColumn.data
        Layout.fillWidth: true
        Layout.leftMargin: 20
        Layout.rightMargin: 20
        implicitHeight: groupColumn.implicitHeight
        radius: 8
        color: Theme.withOpacity(Theme.primary, 0.04)
        border.width: 1
        border.color: Theme.withOpacity(Theme.primary, 0.08)
        ColumnLayout {
            id: groupColumn
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 0
        }
    }

    // A row of a group: its label leading, its switch at the trailing edge. The switch is named by
    // the label for assistive tools.
    component SwitchRow: RowLayout {
        property alias text: rowLabel.text
        property alias toggle: rowSwitch
        property alias switchName: rowSwitch.objectName
        Layout.fillWidth: true
        Layout.leftMargin: 12
        Layout.rightMargin: 8
        Layout.topMargin: 7
        Layout.bottomMargin: 7
        spacing: 8
        Label {
            id: rowLabel
            Layout.fillWidth: true
            font: Theme.body
            color: Theme.primary
            elide: Text.ElideRight
        }
        Switch {
            id: rowSwitch
            Accessible.name: rowLabel.text
            padding: 0
        }
    }

    component GroupDivider: Rectangle {
        Layout.fillWidth: true
        Layout.leftMargin: 12
        implicitHeight: 1
        color: Theme.withOpacity(Theme.primary, 0.12)
    }

    contentItem: ColumnLayout {
        spacing: 6

        SectionHeader {
            text: "Projects"
        }
        Group {
            SwitchRow {
                switchName: "skipAutoSaveSwitch"
                text: "Skip Premiere's Auto-Save folders"
                toggle.checked: AppState.skipAutoSave
                toggle.onToggled: AppState.skipAutoSave = toggle.checked
            }
            GroupDivider {}
            SwitchRow {
                switchName: "includeProxiesSwitch"
                text: "Include proxies when a project has them"
                toggle.checked: AppState.includeProxies
                toggle.onToggled: AppState.includeProxies = toggle.checked
            }
        }

        SectionHeader {
            text: "Google Drive"
        }
        Group {
            objectName: "driveGroup"
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 8
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                spacing: 8
                // A sign-in started here must say that it waits, and offer its way out, also while
                // uploading is off and the main window shows no Drive row.
                ActivitySpinner {
                    objectName: "settingsSigningInSpinner"
                    running: AppState.signingIn
                }
                Label {
                    objectName: "signInStateText"
                    Layout.fillWidth: true
                    text: AppState.signingIn ? "Finish signing in in your browser..."
                                             : AppState.signedIn ? "Signed in to Google Drive" : "Not signed in"
                    wrapMode: Text.Wrap
                    font: Theme.body
                    color: Theme.primary
                }
                Button {
                    objectName: "signOutButton"
                    visible: AppState.signedIn && !AppState.signingIn
                    text: "Sign Out"
                    onClicked: AppState.signOut()
                }
                Button {
                    objectName: "settingsSignInButton"
                    visible: !AppState.signedIn && !AppState.signingIn
                    text: "Sign in with Google"
                    onClicked: AppState.signIn()
                }
                Button {
                    objectName: "settingsCancelSignInButton"
                    visible: AppState.signingIn
                    text: "Cancel"
                    onClicked: AppState.cancelSignIn()
                }
            }
            // A sign-in started here that fails must say why here: with uploading off the main window
            // shows no Drive row.
            DriveErrorLine {
                objectName: "settingsDriveErrorLine"
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                Layout.bottomMargin: 8
            }
            SignInAddress {
                objectName: "settingsSignInAddressLine"
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                Layout.bottomMargin: 8
            }
            GroupDivider {}
            ColumnLayout {
                Layout.fillWidth: true
                Layout.margins: 8
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                spacing: 6

                AbstractButton {
                    id: disclosure
                    objectName: "clientIDDisclosure"
                    Layout.fillWidth: true
                    checkable: true
                    checked: view.showAdvanced
                    onToggled: view.showAdvanced = checked
                    contentItem: RowLayout {
                        spacing: 6
                        SymbolIcon {
                            name: "chevron.right"
                            size: Math.round(Theme.symbolSize(Theme.body) * 0.8)
                            color: Theme.secondary
                            rotation: view.showAdvanced ? 90 : 0
                            Behavior on rotation {
                                enabled: !Accessibility.reduceMotion
                                NumberAnimation {
                                    duration: 150
                                }
                            }
                        }
                        Label {
                            Layout.fillWidth: true
                            text: "Your own Google client ID (optional)"
                            font: Theme.body
                            color: Theme.primary
                        }
                    }
                    background: Item {}
                }

                ColumnLayout {
                    objectName: "clientIDGroup"
                    visible: view.showAdvanced
                    Layout.fillWidth: true
                    Layout.topMargin: 0
                    Layout.leftMargin: 17
                    spacing: 8

                    Label {
                        Layout.fillWidth: true
                        text: "Only needed if Google limits uploads. Create a Desktop OAuth client in Google Cloud and paste it here, then sign out and in again. See the README."
                        wrapMode: Text.Wrap
                        font: Theme.caption
                        color: Theme.secondary
                    }

                    Label {
                        Layout.topMargin: 2
                        text: "Client ID"
                        font: Theme.body
                        color: Theme.primary
                    }
                    TextField {
                        objectName: "clientIDField"
                        Layout.fillWidth: true
                        text: AppState.googleClientID
                        selectByMouse: true
                        onTextEdited: AppState.googleClientID = text
                        // A long ID shows its beginning while the field is not being edited.
                        Component.onCompleted: cursorPosition = 0
                        onActiveFocusChanged: if (!activeFocus)
                                                  cursorPosition = 0
                    }

                    Label {
                        Layout.topMargin: 2
                        text: "Client secret (kept in the keyring)"
                        font: Theme.body
                        color: Theme.primary
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        TextField {
                            id: secretField
                            objectName: "clientSecretField"
                            Layout.fillWidth: true
                            echoMode: TextInput.Password
                            passwordCharacter: "•"
                            text: view.secret
                            onTextEdited: view.secret = text
                            // Return saves, also when empty: that removes a stored secret.
                            onAccepted: view.saveSecret()
                        }
                        Button {
                            objectName: "saveSecretButton"
                            text: "Save Secret"
                            enabled: view.secret !== ""
                            onClicked: view.saveSecret()
                        }
                    }
                }
            }
        }
    }
}
