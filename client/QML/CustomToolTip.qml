import QtQuick 2.15

Rectangle {
    id: tip
    property string text: ""
    property bool isLast: false
    property int imageWidth: width
    property int fadeInDelay: 100
    property int fadeOutDelay: 100
    width: 90
    height: 15
    color: "#ee4b82"
    opacity: 0

    Image {
        width: tip.imageWidth
        height: 19
        source: tip.isLast ? "/Images/images/bg_tool_tip2.png" : "/Images/images/bg_tool_tip.png"
    }
    Text {
        anchors.centerIn: parent
        height: 9
        text: tip.text
        textFormat: Text.PlainText
        color: "white"
        font.family: "Arial"
        font.bold: true
        font.pixelSize: 8
    }
    states: [
        State { name: "SHOW"; PropertyChanges { target: tip; opacity: 1 } },
        State { name: "HIDE"; PropertyChanges { target: tip; opacity: 0 } }
    ]
    transitions: [
        Transition { from: ""; to: "SHOW"; NumberAnimation { property: "opacity"; duration: tip.fadeInDelay } },
        Transition { from: "SHOW"; to: "HIDE"; NumberAnimation { property: "opacity"; duration: tip.fadeOutDelay } }
    ]
    onStateChanged: if (state === "HIDE") tip.destroy(tip.fadeOutDelay)
}
