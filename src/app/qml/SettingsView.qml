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

    // The client secret being typed; empty each time the view is made.
    property string secret: ""
    // Whether the client-ID group is open; closed each time the view is made.
    property bool showAdvanced: false

    // The Auto-Save option as this view last saw it, so only a real change rescans.
    property bool seenSkipAutoSave: AppState.skipAutoSave

    function saveSecret() {
        OptionsSupport.saveClientSecret(secret)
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
            Switch {
                objectName: "skipAutoSaveSwitch"
                Layout.fillWidth: true
                Layout.margins: 6
                Layout.leftMargin: 12
                text: "Skip Premiere's Auto-Save folders"
                checked: AppState.skipAutoSave
                onToggled: AppState.skipAutoSave = checked
            }
            GroupDivider {}
            Switch {
                objectName: "includeProxiesSwitch"
                Layout.fillWidth: true
                Layout.margins: 6
                Layout.leftMargin: 12
                text: "Include proxies when a project has them"
                checked: AppState.includeProxies
                onToggled: AppState.includeProxies = checked
            }
        }

        SectionHeader {
            text: "Google Drive"
        }
        Group {
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 8
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                spacing: 8
                Label {
                    objectName: "signInStateText"
                    Layout.fillWidth: true
                    text: AppState.signedIn ? "Signed in to Google Drive" : "Not signed in"
                    font: Theme.body
                    color: Theme.primary
                }
                Button {
                    objectName: "signOutButton"
                    visible: AppState.signedIn
                    text: "Sign Out"
                    onClicked: AppState.signOut()
                }
                Button {
                    objectName: "settingsSignInButton"
                    visible: !AppState.signedIn
                    text: "Sign in with Google"
                    enabled: !AppState.signingIn
                    onClicked: AppState.signIn()
                }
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
                            size: 11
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

                    GridLayout {
                        Layout.fillWidth: true
                        columns: 2
                        columnSpacing: 8
                        rowSpacing: 8

                        Label {
                            text: "Client ID"
                            font: Theme.body
                            color: Theme.primary
                            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                        }
                        TextField {
                            objectName: "clientIDField"
                            Layout.fillWidth: true
                            text: AppState.googleClientID
                            selectByMouse: true
                            onTextEdited: AppState.googleClientID = text
                        }

                        Label {
                            text: "Client secret (kept in the keyring)"
                            horizontalAlignment: Text.AlignRight
                            wrapMode: Text.WordWrap
                            Layout.maximumWidth: 130
                            font: Theme.body
                            color: Theme.primary
                            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                        }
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
                    }

                    Button {
                        objectName: "saveSecretButton"
                        Layout.alignment: Qt.AlignRight
                        text: "Save Secret"
                        enabled: view.secret !== ""
                        onClicked: view.saveSecret()
                    }
                }
            }
        }
    }
}
