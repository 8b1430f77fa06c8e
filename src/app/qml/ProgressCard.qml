import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillfen
import "Texts.js" as Texts

// The live progress of a run, manual or from the watch folder: the title, the project being archived, a
// bar for the whole run, the current step (with its percentage for the long ones), the detail, and a
// button that cancels the run.
ColumnLayout {
    id: card
    objectName: "progressCard"

    // The run's progress as the state publishes it (null before the first report).
    property var progress: AppState.progress
    property string title: AppState.progressTitle

    readonly property bool hasProgress: progress !== null && progress !== undefined
    readonly property bool hasDetail: hasProgress && progress.detail !== null && progress.detail !== undefined
    readonly property bool showsPercentage: hasProgress && Texts.stepShowsPercentage(progress.step)

    spacing: 8

    // The title and the Cancel button stand on one text baseline.
    RowLayout {
        Layout.fillWidth: true
        Text {
            objectName: "progressTitle"
            Accessible.name: text
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignBaseline
            text: card.title
            font: Theme.caption
            color: Theme.secondary
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        CircleButton {
            objectName: "cancelButton"
            systemName: "xmark"
            help: "Cancel"
            size: 22
            Layout.alignment: Qt.AlignBaseline
            // Sets the run's cancel flag and notes "Cancel pressed" in the log; the card stays until the
            // run has stopped.
            action: function () {
                AppState.cancelRun()
            }
        }
    }
    Text {
        objectName: "progressProjectName"
        Accessible.name: text
        Layout.fillWidth: true
        // A space keeps the line's height before the first report.
        text: card.hasProgress ? card.progress.projectName : " "
        font: Theme.headline
        color: Theme.primary
        elide: Text.ElideMiddle
        maximumLineCount: 1
    }
    ProgressBar {
        id: bar
        objectName: "progressBar"
        Layout.fillWidth: true
        from: 0
        to: 1
        value: Texts.runFraction(card.progress)
        palette.highlight: Theme.accentFill
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 6
        Text {
            objectName: "progressStep"
            Accessible.name: text
            text: card.hasProgress ? card.progress.stepText : ""
            font: Theme.weighted(Theme.caption, Font.Medium)
            color: Theme.primary
        }
        Text {
            objectName: "progressPercentage"
            visible: card.showsPercentage
            text: card.showsPercentage ? Texts.percentage(card.progress.stepFraction) : ""
            font: Theme.weighted(Theme.caption, Font.Medium)
            color: Theme.primary
        }
        Item {
            Layout.fillWidth: true
        }
    }
    Text {
        objectName: "progressDetail"
        Layout.fillWidth: true
        visible: card.hasDetail
        text: card.hasDetail ? card.progress.detail : ""
        font: Theme.caption
        color: Theme.secondary
        elide: Text.ElideMiddle
        maximumLineCount: 1
    }
}
