import QtQuick 2.15
import QtQuick.Controls 1.4

Item {
    id: entry
    width: 235
    height: body.contentHeight + 1 + 28
    MessageHeader { sent: true }
    Rectangle {
        objectName: "bubble"
        x: 3; y: 20; width: 230
        height: body.contentHeight + 2
        color: "#80729b"
        TextEdit {
            id: body
            objectName: "messageBody"
            x: 4; y: 1; width: 225
            readOnly: true
            selectByMouse: true
            selectByKeyboard: true
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.RichText
            font.pixelSize: 12
            color: "white"
            selectionColor: "steelblue"
            selectedTextColor: "#eee"
            text: messageText
            onLinkActivated: chatDialog.openLink(link)
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.NoButton
                cursorShape: parent.linkAt(mouseX, mouseY) ? Qt.PointingHandCursor : Qt.IBeamCursor
            }
        }
    }
}
