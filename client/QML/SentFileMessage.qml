import QtQuick 2.15

Item {
    id: entry
    width: 235
    height: 74
    readonly property bool transferring: fileProgress >= 0 && fileProgress < 100
    MessageHeader { sent: true }
    Rectangle {
        x: 3; y: 20; width: 230; height: 44
        color: "#80729b"
        Image { x: 8; y: 14; width: 16; height: 16; source: iconFilePath }
        Text {
            objectName: "fileName"
            x: 25; y: 6; width: 160; height: 22
            clip: true
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: "white"
            text: sharedFileName.length <= 25 ? sharedFileName : sharedFileName.substring(0, 20) + "..."
        }
        Text {
            objectName: "sizeText"
            x: 28; y: 25; width: 100; height: 15
            visible: fileProgress >= 100
            font.pixelSize: 10; font.family: "arial"
            color: "#FFF"
            textFormat: Text.PlainText
            text: sharedFileSize / 1024 >= 1024 ? (sharedFileSize / (1024 * 1024)).toFixed(2) + " MB"
                                                : (sharedFileSize / 1024).toFixed(2) + " KB"
        }
        Rectangle {
            id: bar
            objectName: "progressBar"
            x: 26; y: 28; width: 160; height: 3
            color: "#F3F3F3"
            visible: entry.transferring
            Rectangle {
                objectName: "progressFill"
                width: Math.floor(160 * fileProgress / 100); height: 3
                color: "#261F4B"
            }
        }
        Text {
            objectName: "actionText"
            x: 210; y: 13; width: 17; height: 14
            text: "X"
            color: "#e70f0f"
            font.pixelSize: 11
            horizontalAlignment: Text.AlignHCenter
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: {
                    if (bar.visible) {
                        chatDialog.cancelFileShared(sharedFileID)
                        bar.visible = false
                    } else {
                        chatDialog.removeSharedFile(sharedFileID)
                    }
                }
            }
        }
    }
}
