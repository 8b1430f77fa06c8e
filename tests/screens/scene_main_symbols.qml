import QtQuick
import QtTest
import Quillfen

// Every symbol of the table, named, in the secondary and the accent colour: a blank cell is a symbol
// the icon theme could not draw.
TestCase {
    id: scene
    name: "SceneMainSymbols"
    visible: true
    when: windowShown
    width: 620
    height: 560

    Rectangle {
        id: sheet
        width: 620
        height: grid.height + 24
        color: Theme.windowBackground
        Grid {
            id: grid
            x: 12
            y: 12
            columns: 3
            columnSpacing: 8
            rowSpacing: 6
            Repeater {
                model: Symbols.names()
                Row {
                    required property string modelData
                    width: 192
                    spacing: 6
                    SymbolIcon { name: modelData; size: 22; color: Theme.primary }
                    SymbolIcon { name: modelData; size: 16; color: Theme.accent; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 140
                        text: modelData
                        elide: Text.ElideMiddle
                        font: Theme.caption
                        color: Theme.secondary
                    }
                }
            }
        }
    }

    function test_symbols() {
        wait(50)
        if (screenshotDir.length > 0)
            grabImage(sheet).save(screenshotDir + "/main-symbols" + screenshotSuffix + ".png")
    }
}
