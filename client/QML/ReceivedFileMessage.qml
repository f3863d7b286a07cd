import QtQuick 2.15

Item {
    id: entry
    width: 235
    height: 74
    property bool acceptShown: fileProgress < 0
    property bool cancelShown: false
    readonly property bool done: fileProgress >= 100
    onDoneChanged: if (done) { acceptShown = false; cancelShown = false }
    property int lastProgress: fileProgress
    onLastProgressChanged: {
        if (fileProgress < 0) { acceptShown = true; cancelShown = false }
        else if (fileProgress === 0 && acceptShown) { acceptShown = false; cancelShown = true }
        else if (fileProgress > 0 && fileProgress < 100 && !acceptShown) cancelShown = true
    }
    function openLocation() { if (folder.visible && !acceptShown) chatDialog.openDownloadedFileLocation(sharedFileID) }

    MessageHeader { sent: false; textX: 28 }
    Rectangle {
        x: 2; y: 20; width: 230; height: 44
        color: "white"
        Image {
            x: 8; y: 14; width: 16; height: 16; source: iconFilePath
            MouseArea { anchors.fill: parent; cursorShape: folder.visible ? Qt.PointingHandCursor : Qt.ArrowCursor
                        onClicked: entry.openLocation() }
        }
        Text {
            objectName: "fileName"
            x: 25; y: 6; width: 160; height: 22
            clip: true
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: "#564f82"
            text: sharedFileName.length <= 25 ? sharedFileName : sharedFileName.substring(0, 20) + "..."
            MouseArea { anchors.fill: parent; cursorShape: folder.visible ? Qt.PointingHandCursor : Qt.ArrowCursor
                        onClicked: entry.openLocation() }
        }
        Text {
            objectName: "sizeText"
            x: 28; y: 25; width: 100; height: 15
            visible: entry.done
            font.pixelSize: 10; font.family: "arial"
            color: "#8745A1"
            textFormat: Text.PlainText
            text: sharedFileSize / 1024 >= 1024 ? (sharedFileSize / (1024 * 1024)).toFixed(2) + " MB"
                                                : (sharedFileSize / 1024).toFixed(2) + " KB"
        }
        Rectangle {
            objectName: "progressBar"
            x: 26; y: 28; width: 160; height: 3
            color: "#F3F3F3"
            visible: fileProgress >= 0 && !entry.done && !entry.acceptShown
            Rectangle {
                objectName: "progressFill"
                width: entry.acceptShown ? 0 : Math.floor(160 * fileProgress / 100); height: 3
                color: "#261F4B"
            }
        }
        Text {
            objectName: "actionText"
            x: 190; y: 15; width: 40; height: 14
            visible: entry.acceptShown || entry.cancelShown
            text: entry.acceptShown ? "Accept" : "Cancel"
            color: entry.acceptShown ? "#b1d37f" : "red"
            font.underline: true
            font.pixelSize: 11
            horizontalAlignment: Text.AlignHCenter
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: {
                    if (entry.acceptShown) {
                        chatDialog.acceptFileShared(sharedFileID)
                    } else {
                        chatDialog.cancelFileShared(sharedFileID)
                        entry.acceptShown = true
                        entry.cancelShown = false
                    }
                }
            }
        }
        Image {
            id: folder
            objectName: "folderIcon"
            x: 218; y: 2; width: 16; height: 16
            visible: entry.done
            source: "/Images/images/ic_chat_file_directory.png"
            MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor
                        onClicked: chatDialog.openDownloadedFileLocation(sharedFileID) }
        }
    }
}
