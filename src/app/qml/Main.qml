import QtQuick
import QtQuick.Controls
import Quillfen

ApplicationWindow {
    id: mainWindow
    objectName: "mainWindow"
    title: "Quillfen"
    width: 780
    height: 700
    visible: true

    MainView {
        anchors.fill: parent
    }
}
