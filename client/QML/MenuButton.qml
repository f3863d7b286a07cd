import QtQuick 2.15

// One button of a participant row's options menu, with its tool tip.
Item {
    id: button
    property string icon: ""
    property string tip: ""
    property int tipWidth: 90
    property int tipDx: 0
    property bool tipLast: false
    signal clicked()
    width: 26
    height: 20
    objectName: "menuButton"
    Image {
        anchors.centerIn: parent
        source: "/Images/images/" + button.icon
    }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onEntered: root.showToolTip(button, button.tip, button.tipWidth, button.tipDx, -19, button.tipLast)
        onExited: root.hideToolTip()
        onClicked: button.clicked()
    }
}
