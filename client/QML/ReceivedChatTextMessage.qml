import QtQuick 2.15
import QtQuick.Controls 1.4

Item {
    id: entry
    width: 235
    height: body.contentHeight + 1 + 28
    // Fixed when the entry is made: replies are offered only in the public chat.
    readonly property bool replyOffered: chatDialog.getSelectedParticipantID() === 0
                                         && chatDialog.isParticipantOnline(senderParticipantID)
    MessageHeader { sent: false }
    Item {
        objectName: "replyButton"
        x: 215; y: 1; width: 19; height: 15
        visible: isOnline
        Image {
            anchors.fill: parent
            visible: entry.replyOffered
            source: "/Images/images/ic_chat_replay.png"
        }
        MouseArea {
            anchors.fill: parent
            enabled: entry.replyOffered
            cursorShape: entry.replyOffered ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: chatDialog.initiatePrivateChat(senderParticipantID, "" + messageTimeStamp)
        }
    }
    Rectangle {
        objectName: "bubble"
        x: 2; y: 20; width: 230
        height: body.contentHeight + 2
        color: "white"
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
            color: "#251f4a"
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
