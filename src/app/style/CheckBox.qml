import QtQuick
import QtQuick.Controls.impl
import QtQuick.Controls.Fusion as Fusion
import Quillfen

// A check box whose box reads on light and dark windows: an edge of 3:1 at least while off, filled with
// the accent while on, and plainly grey while disabled.
Fusion.CheckBox {
    id: control

    font: Theme.body

    indicator: Rectangle {
        objectName: "checkIndicator"
        readonly property bool on: control.checkState !== Qt.Unchecked
        implicitWidth: 16
        implicitHeight: 16
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: 3
        color: on && control.enabled ? Theme.accent : Theme.controlBackground
        border.width: 1
        border.color: !control.enabled ? Theme.disabledEdge : on ? Theme.accent : Theme.controlEdge

        ColorImage {
            anchors.centerIn: parent
            color: control.enabled ? (Theme.dark ? Theme.windowBackground : "white") : Theme.disabledText
            source: "qrc:/qt-project.org/imports/QtQuick/Controls/Fusion/images/checkmark.png"
            visible: control.checkState === Qt.Checked
        }
        Rectangle {
            anchors.centerIn: parent
            width: 8
            height: 2
            color: control.enabled ? (Theme.dark ? Theme.windowBackground : "white") : Theme.disabledText
            visible: control.checkState === Qt.PartiallyChecked
        }
        // The keyboard focus ring.
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: 5
            color: "transparent"
            border.width: 2
            border.color: Theme.withOpacity(Theme.accent, 0.6)
            visible: control.visualFocus
        }
    }

    contentItem: Text {
        leftPadding: control.indicator && !control.mirrored ? control.indicator.width + control.spacing : 0
        rightPadding: control.indicator && control.mirrored ? control.indicator.width + control.spacing : 0
        text: control.text
        font: control.font
        color: control.enabled ? Theme.primary : Theme.disabledText
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
}
