import QtQuick 2.15

// A 4-pixel bar along a flickable's right edge, shown only when its content
// is taller than the view.
Item {
    id: bar
    property Flickable flickable
    width: 4
    anchors.right: flickable ? flickable.right : undefined
    anchors.rightMargin: 2
    y: 0
    height: flickable ? flickable.height : 0
    visible: flickable && flickable.contentHeight > flickable.height
    readonly property real range: flickable ? Math.max(1, flickable.contentHeight - flickable.height) : 1

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(179 / 255, 170 / 255, 196 / 255, 0.2)
        antialiasing: true
        MouseArea {
            anchors.fill: parent
            onClicked: flickable.contentY = mouse.y / bar.height * bar.range
        }
    }
    Rectangle {
        id: handle
        width: parent.width
        color: "#b3aac4"
        height: flickable ? Math.max(20, flickable.visibleArea.heightRatio * bar.height) : 20
        y: drag.drag.active || drag.pressed ? y
           : (flickable ? flickable.contentY * (bar.height - height) / bar.range : 0)
        onYChanged: if (drag.drag.active || drag.pressed)
                        flickable.contentY = y * bar.range / Math.max(1, bar.height - height)
        MouseArea {
            id: drag
            anchors.fill: parent
            preventStealing: true
            drag.target: handle
            drag.axis: Drag.YAxis
            drag.minimumY: 0
            drag.maximumY: bar.height - handle.height
        }
    }
}
