import QtQuick
import QtTest
import Quillfen

TestCase {
    name: "StateReachable"

    function test_stateIsReachable() {
        compare(AppState.phase, "idle")
        compare(AppState.scanning, false)
        verify(AppState.projects !== null)
    }
}
