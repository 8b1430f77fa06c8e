import QtQuick

// Placeholder until the view is built.
Item {
    objectName: "settingsView"
    implicitWidth: 480
    implicitHeight: 320
}
