import QtQuick 2.15

// The status dot, sender and time, and the arrow of one conversation entry.
Item {
    property bool sent: false
    property int textX: 25
    width: 235
    height: 20
    Image {
        x: 10; y: 5; width: 6; height: 6
        source: isOnline ? "/Images/images/ic_status_online.png" : "/Images/images/ic_chat_dot_offline.png"
    }
    Text {
        objectName: "headerText"
        x: textX; y: 2; width: 123; height: 14
        color: "white"
        font.pixelSize: 10
        font.family: "Arial"
        textFormat: Text.PlainText
        text: (senderParticipantName.length > 20 ? senderParticipantName.substring(0, 15) + "... ,"
                                                  : senderParticipantName + ", ") + displayTimeString
    }
    Image {
        x: 7; y: 12; width: 12; height: 12
        source: sent ? "/Images/images/uparrow.png" : "/Images/images/uparrow_white.png"
    }
}
