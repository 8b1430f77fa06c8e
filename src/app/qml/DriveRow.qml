import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillfen

// The options panel's Google Drive section: the upload switch, the sign-in state with the action that
// fits it, the chosen upload folder, and the last Drive error.
ColumnLayout {
    id: row
    objectName: "driveRow"

    property real labelWidth: 92
    // While true the folder picker is shown over the window.
    property bool browsing: false
    readonly property alias picker: picker

    // What the end of the first line shows, in order of precedence.
    readonly property string signInForm: !AppState.uploadToDrive ? "none"
                                         : AppState.signingIn ? "signingIn"
                                         : AppState.signedIn ? "signedIn" : "signInButton"

    spacing: 6

    RowLayout {
        Layout.fillWidth: true
        spacing: 10

        Label {
            objectName: "driveLabel"
            Layout.preferredWidth: row.labelWidth
            horizontalAlignment: Text.AlignRight
            text: "Google Drive"
            font: Theme.body
            color: enabled ? Theme.secondary : Theme.disabledText
        }

        Switch {
            objectName: "uploadSwitch"
            text: "Upload each archive"
            checked: AppState.uploadToDrive
            onToggled: AppState.uploadToDrive = checked
        }

        Item {
            Layout.fillWidth: true
        }

        RowLayout {
            objectName: "signingInForm"
            visible: row.signInForm === "signingIn"
            spacing: 8
            ActivitySpinner {
                objectName: "signingInSpinner"
                running: parent.visible
            }
            Label {
                text: "Finish signing in in your browser..."
                font: Theme.callout
                color: enabled ? Theme.secondary : Theme.disabledText
            }
            Button {
                objectName: "cancelSignInButton"
                text: "Cancel"
                onClicked: AppState.cancelSignIn()
            }
        }

        RowLayout {
            objectName: "signedInForm"
            visible: row.signInForm === "signedIn"
            spacing: 6
            SymbolIcon {
                name: "checkmark.circle.fill"
                size: Theme.symbolSize(Theme.body)
                color: enabled ? Theme.green : Theme.disabledText
            }
            Label {
                text: "Signed in"
                font: Theme.callout
                color: enabled ? Theme.secondary : Theme.disabledText
            }
        }

        Button {
            objectName: "signInButton"
            visible: row.signInForm === "signInButton"
            text: "Sign in with Google"
            onClicked: AppState.signIn()
            contentItem: RowLayout {
                spacing: 6
                SymbolIcon {
                    name: "person.crop.circle.badge.checkmark"
                    size: Theme.symbolSize(Theme.body)
                    color: enabled ? Theme.primary : Theme.disabledText
                }
                Label {
                    text: "Sign in with Google"
                    font: Theme.body
                    color: enabled ? Theme.primary : Theme.disabledText
                }
            }
        }
    }

    // Under the waiting form only: with uploading off the row shows no sign-in (the settings still do).
    SignInAddress {
        visible: row.signInForm === "signingIn" && offered
        Layout.leftMargin: row.labelWidth + 10
        Layout.fillWidth: true
    }

    RowLayout {
        objectName: "driveFolderLine"
        visible: AppState.uploadToDrive && AppState.signedIn
        Layout.fillWidth: true
        spacing: 10

        // Keeps the line under the switch.
        Item {
            Layout.preferredWidth: row.labelWidth
        }

        SymbolIcon {
            name: "folder.fill"
            size: Theme.symbolSize(Theme.body)
            color: enabled ? Theme.secondary : Theme.disabledText
        }

        Label {
            objectName: "driveFolderName"
            visible: AppState.driveFolderID !== ""
            Layout.fillWidth: false
            Layout.maximumWidth: 260
            text: AppState.driveFolderName !== "" ? AppState.driveFolderName : "Folder from link"
            elide: Text.ElideRight
            maximumLineCount: 1
            font: Theme.body
            color: enabled ? Theme.primary : Theme.disabledText
        }

        LinkButton {
            objectName: "openDriveFolderButton"
            visible: AppState.driveFolderID !== ""
            text: "Open"
            onClicked: AppState.open(OptionsSupport.folderLink(AppState.driveFolderID))
        }

        Label {
            objectName: "noDriveFolder"
            visible: AppState.driveFolderID === ""
            text: "No folder chosen"
            font: Theme.body
            color: enabled ? Theme.secondary : Theme.disabledText
        }

        Item {
            Layout.fillWidth: true
        }

        Button {
            objectName: "chooseDriveFolderButton"
            text: "Choose Folder..."
            onClicked: row.browsing = true
        }
    }

    Label {
        objectName: "driveFolderCaption"
        visible: AppState.uploadToDrive && AppState.signedIn
        Layout.leftMargin: row.labelWidth + 10
        text: "Each project gets its own folder inside it."
        font: Theme.caption
        color: enabled ? Theme.secondary : Theme.disabledText
    }

    DriveErrorLine {
        Layout.leftMargin: row.labelWidth + 10
        Layout.fillWidth: true
    }

    DriveFolderPicker {
        id: picker
        objectName: "driveFolderPicker"
        onClosed: row.browsing = false
    }

    onBrowsingChanged: {
        if (browsing)
            picker.open()
        else
            picker.close()
    }
}
