import QtQuick
import Quillfen

// A small coloured label for one fact about a report: the text in the colour, on a capsule of the same
// colour at 12 %.
Item {
    id: chip
    objectName: "chip"

    property string text
    property color color: Theme.secondary

    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 6

    Rectangle {
        objectName: "chipBackground"
        anchors.fill: parent
        radius: height / 2
        color: Theme.withOpacity(chip.color, 0.12)
    }
    Text {
        id: label
        objectName: "chipText"
        Accessible.name: text
        anchors.centerIn: parent
        text: chip.text
        font: Theme.weighted(Theme.caption, Font.Medium)
        color: chip.color
    }
}
