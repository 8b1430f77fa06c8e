import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: mainWindow
    objectName: "mainWindow"
    title: "Quillfen"
    width: 780
    height: 700
    visible: true
}
