import QtQuick

// Placeholder until the view is built.
Item {
    objectName: "mainView"
    implicitWidth: 480
    implicitHeight: 320
}
