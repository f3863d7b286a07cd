import QtQuick 2.15
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4

Rectangle {
    id: root
    color: "#251F4A"
    property int ownId: chatDialog.currentParticipantId
    property int senderParticipantId: -1
    property int selectedParticipantID: 0
    property bool isPhoneParticipant: false
    property bool isWebcastParticipant: false
    property int setIndexTo: -1
    property bool lastAtYEnd: true
    property bool isChatListUpdated: false
    property bool isHistoryRequested: false
    property bool setScroll: false
    property alias list: chatList

    function scrollIntoPlace() {
        if (setIndexTo === -1) {
            chatList.positionViewAtEnd()
        } else {
            chatList.positionViewAtIndex(setIndexTo, ListView.Center)
            chatList.currentIndex = setIndexTo
        }
    }

    Connections {
        target: chatDialog
        function onSig_chatListIsUpdated(isHistoryMessage) {
            if (chatList.count > 0)
                root.senderParticipantId = chatDialog.getSenderParticipantID(chatList.count - 1)
            var lastRow = chatList.currentIndex === chatList.count - 1
            if (isHistoryMessage) {
                if (root.isHistoryRequested) {
                    root.setIndexTo = chatList.currentIndex
                    root.isChatListUpdated = true
                    root.isHistoryRequested = false
                } else {
                    root.setIndexTo = -1
                    root.scrollIntoPlace()
                    root.isHistoryRequested = false
                    root.isChatListUpdated = true
                }
            } else if (root.lastAtYEnd || root.senderParticipantId === root.ownId || lastRow) {
                root.setIndexTo = -1
                if (lastRow && root.lastAtYEnd)
                    root.isChatListUpdated = true
                else
                    root.scrollIntoPlace()
            } else {
                root.setIndexTo = chatList.currentIndex
            }
            root.isHistoryRequested = false
        }
        function onSig_participantSelectionChange(participantIndex, participantId) {
            if (participantIndex === -1) {
                root.isPhoneParticipant = true
                root.isWebcastParticipant = false
            } else if (participantIndex === -2) {
                root.isPhoneParticipant = false
                root.isWebcastParticipant = true
            } else {
                root.setIndexTo = -1
                root.scrollIntoPlace()
                root.selectedParticipantID = participantId
                root.isPhoneParticipant = false
                root.isWebcastParticipant = false
            }
        }
        function onSig_chatListResized() {
            root.setIndexTo = -1
            root.scrollIntoPlace()
        }
    }

    ScrollView {
        id: scroller
        anchors.fill: parent
        style: ScrollViewStyle {
            transientScrollBars: false
            incrementControl: Item {}
            decrementControl: Item {}
            handle: Item {
                implicitWidth: 6
                implicitHeight: 30
                Rectangle { anchors.fill: parent; anchors.margins: 1; color: "#b3aac4" }
            }
            scrollBarBackground: Item {
                implicitWidth: 6
                Rectangle { anchors.fill: parent; anchors.margins: 1; color: Qt.rgba(179 / 255, 170 / 255, 196 / 255, 0.2) }
            }
        }
        ListView {
            id: chatList
            objectName: "chatList"
            clip: true
            cacheBuffer: 500
            boundsBehavior: Flickable.StopAtBounds
            highlightMoveDuration: 0
            model: chatMessageModel
            delegate: Loader {
                readonly property bool sent: Number(senderParticipantID) === root.ownId
                readonly property bool isFile: chatMessageType === "File"
                x: sent ? 10 : 15
                source: sent ? (isFile ? "SentFileMessage.qml" : "SentChatTextMessage.qml")
                             : (isFile ? "ReceivedFileMessage.qml" : "ReceivedChatTextMessage.qml")
            }
            onAtYEndChanged: root.lastAtYEnd = atYEnd
            onContentHeightChanged: {
                if (root.isChatListUpdated) {
                    root.isChatListUpdated = false
                    root.scrollIntoPlace()
                    if (root.senderParticipantId === root.ownId || currentIndex === count - 1 || root.lastAtYEnd)
                        root.scrollIntoPlace()
                }
                if (count > 0 && placeholder.opacity > 0) {
                    placeholder.opacity = 0
                    root.scrollIntoPlace()
                } else if (count === 0 && placeholder.opacity === 0) {
                    placeholder.opacity = 1
                }
            }
            onContentYChanged: {
                if (root.selectedParticipantID !== 0 || contentHeight <= height)
                    return
                if (atYBeginning) {
                    if (chatDialog.isChatHistoryAvailable && !root.setScroll) {
                        root.setScroll = true
                        root.isHistoryRequested = true
                        chatDialog.getHistoryMessages()
                    }
                } else {
                    root.setScroll = false
                }
            }
        }
    }

    Item {
        id: placeholder
        objectName: "placeholder"
        anchors.centerIn: parent
        opacity: 0
        readonly property bool chatless: root.isPhoneParticipant || root.isWebcastParticipant
        width: chatless ? 122 : 84
        height: chatless ? 108 : 102
        Image {
            x: placeholder.chatless ? 18 : 0
            width: 84; height: 78
            source: placeholder.chatless ? "/Images/images/ic_chat_phone_participant.png"
                                         : "/Images/images/ic_chat_no_messages.png"
        }
        Text {
            objectName: "placeholderText"
            y: 87
            font.family: "ArialMT"
            font.pixelSize: 12
            color: "#8475a1"
            textFormat: Text.PlainText
            text: root.isWebcastParticipant ? "Webcast participant only.\n       Chat disabled"
                  : root.isPhoneParticipant ? "Phone participant only.\n       Chat disabled" : "No messages yet"
        }
    }
}
