import QtQuick 2.15
import QtQuick.Controls 1.4

Rectangle {
    id: root
    width: 250
    color: "#251F4A"
    property int ownId: chatDialog.currentParticipantId
    property int selectedParticipantId: 0
    property int selectedRemoteParticipantID: -1
    property int hoveredParticipantId: -1
    readonly property int presenterRole: 1000
    readonly property int remoteControllerRole: 1100
    readonly property int phoneRole: 70
    readonly property int mobileRole: 80
    readonly property int webcastRole: 100
    property var toolTip: null
    property alias list: participantList

    function hideToolTip() {
        if (toolTip) {
            toolTip.state = "HIDE"
            toolTip = null
        }
    }
    function showToolTip(item, text, width, dx, dy, isLast) {
        hideToolTip()
        var component = Qt.createComponent("CustomToolTip.qml")
        var at = item.mapToItem(root, 0, 0)
        toolTip = component.createObject(root, { text: text, width: width, x: at.x + dx, y: at.y + dy,
                                                 isLast: isLast, fadeInDelay: 100, fadeOutDelay: 100 })
        toolTip.state = "SHOW"
    }
    function closeMenu() {
        closeTimer.stop()
        hideToolTip()
        if (hoveredParticipantId === selectedRemoteParticipantID)
            hoveredParticipantId = -1
        selectedRemoteParticipantID = -1
    }

    Timer { id: closeTimer; interval: 3000; onTriggered: root.closeMenu() }

    Connections {
        target: chatDialog
        function onSig_participantSelectionChange(participantIndex, participantId) {
            root.hideToolTip()
            if (root.hoveredParticipantId === participantId)
                root.hoveredParticipantId = -1
            root.selectedParticipantId = participantId
        }
        function onSig_participantListUpdated() { root.hideToolTip() }
        function onSig_chatViewClosed() {
            participantList.currentIndex = -1
            root.selectedParticipantId = -1
        }
        function onSig_mousePressed() { root.closeMenu() }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: root.closeMenu()
    }

    ListView {
        id: participantList
        objectName: "participantList"
        anchors.fill: parent
        anchors.bottomMargin: 8
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: participantModel
        delegate: Rectangle {
            id: row
            objectName: "participantRow"
            clip: true
            width: 252
            height: 28
            readonly property int entryId: participantType === 1 ? confParticipantID : meetingParticipantID
            readonly property bool everyone: meetingParticipantID === 0 && confParticipantID === -1
            readonly property bool own: meetingParticipantID === root.ownId && !everyone
            readonly property bool selected: entryId === root.selectedParticipantId
            readonly property bool hovered: entryId === root.hoveredParticipantId
            readonly property bool menuOpen: entryId === root.selectedRemoteParticipantID
            readonly property bool confActive: confParticipantID !== 0
            readonly property bool webcast: participantRoleId === root.webcastRole
            readonly property bool phoneOrMobile: participantRoleId === root.phoneRole
                                                  || participantRoleId === root.mobileRole
            readonly property bool showBubble: showMsgBubble && !isTyping && meetingParticipantID !== root.selectedParticipantId
            readonly property bool showTyping: isTyping && meetingParticipantID !== root.selectedParticipantId
            color: menuOpen ? "#4a406b" : own ? "#261e4a" : selected ? "#8475a1" : hovered ? "#4a406b" : "#261e4a"

            function roleIcon() {
                var d = "/Images/images/"
                if (isAudioDetected && !everyone) {
                    if (own)
                        return d + (participantRoleId === root.presenterRole ? "ic_participants_sharing_light_speaking.gif"
                                    : participantRoleId === root.remoteControllerRole ? "ic_asystent_light_speaking.gif"
                                    : "ic_chat_current_attendee_speaking.gif")
                    var stem = participantRoleId === root.presenterRole ? "ic_participants_sharing_light_speaking"
                             : participantRoleId === root.remoteControllerRole ? "ic_asystent_light_speaking"
                             : participantRoleId === root.phoneRole ? "ic_phone_participant_speaking"
                             : "ic_participants_attendee_active_speaking"
                    return d + stem + (menuOpen ? "_hover.gif" : selected ? "_active.gif" : hovered ? "_hover.gif" : ".gif")
                }
                if (everyone)
                    return d + (selected && !menuOpen ? "icParticipantsHostActive.png" : "icParticipantsHost.png")
                if (participantRoleId === root.presenterRole)
                    return d + (confActive ? "ic_participants_sharing_light_con.png" : "passing-popup-icon.png")
                if (participantRoleId === root.remoteControllerRole)
                    return d + (confActive ? "ic_asystent_light_con.png" : "icAsystentLight.png")
                if (own)
                    return d + (confActive ? "ic_chat_current_attendee_con.png" : "icChatCurrentAttendee.png")
                if (participantRoleId === root.phoneRole)
                    return d + (selected ? "ic_phone_participant_con_active.png" : "ic_phone_participant_con.png")
                if (selected && !menuOpen)
                    return d + (confActive ? "ic_participants_attendee_active_con.png" : "icParticipantsAttendeeActive.png")
                return d + (confActive ? "ic_participants_attendee_con.png" : "icParticipantsAttendee.png")
            }

            MouseArea {
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: row.own ? Qt.ArrowCursor : Qt.PointingHandCursor
                onEntered: {
                    if (row.menuOpen)
                        closeTimer.stop()
                    if (!row.own && !row.selected)
                        root.hoveredParticipantId = row.entryId
                }
                onExited: {
                    if (row.menuOpen)
                        closeTimer.start()
                    else if (!row.selected)
                        root.hoveredParticipantId = -1
                }
                onClicked: {
                    if (row.own) {
                        root.closeMenu()
                        return
                    }
                    if (row.selected) {
                        if (row.menuOpen)
                            root.closeMenu()
                        return
                    }
                    root.hoveredParticipantId = -1
                    root.selectedParticipantId = row.entryId
                    if (participantRoleId === root.phoneRole)
                        chatDialog.phoneParticipantDidSelect(row.entryId, participantName)
                    else if (participantRoleId === root.webcastRole)
                        chatDialog.webcastParticipantDidSelect(row.entryId, participantName)
                    else
                        chatDialog.participantDidSelect(meetingParticipantID, participantName, true)
                }
            }
            Image {
                objectName: "roleIcon"
                x: 10 + (20 - width) / 2
                anchors.verticalCenter: parent.verticalCenter
                width: row.confActive ? 16 : 13
                height: row.confActive ? 19 : 17
                source: row.roleIcon()
            }
            Text {
                id: name
                objectName: "nameText"
                x: 36; y: 7
                width: 165 - ((row.showBubble || row.showTyping) && !row.selected
                              ? (muted.width + (videoCapable ? 24 : 0) + (isHandRaised ? 20 : 0)) : 0)
                elide: Text.ElideRight
                textFormat: Text.PlainText
                font.family: "Arial"
                font.pixelSize: 12
                color: row.selected ? "white" : "#b3aac4"
                text: participantName + (row.own ? " (You)" : "")
                      + (row.everyone && !chatDialog.displayParticipantCount ? " (" + (participantList.count - 1) + ")" : "")
            }
            Image {
                id: camera
                x: 36 + name.paintedWidth + 3; y: 2
                width: videoCapable ? 24 : 0; height: 24
                source: row.selected ? "/Images/images/ic_thum_video_hover.png" : "/Images/images/ic_thum_video.png"
            }
            Image {
                id: muted
                objectName: "mutedIcon"
                x: 36 + name.paintedWidth + (videoCapable ? 26 : 2); y: 8
                width: isMuted && !row.webcast ? 12 : 0; height: 12
                visible: width > 0
                source: "/Images/images/ic_participant_list_muted.png"
            }
            Image {
                objectName: "handIcon"
                x: muted.x + (row.webcast ? 0 : isMuted ? 14 : 2); y: 4
                width: isHandRaised ? 20 : 0; height: 20
                visible: width > 0
                source: "/Images/images/ic_rise_hand.png"
            }
            Image {
                objectName: "unreadBubble"
                x: 206; y: 7; width: 16; height: 16
                visible: row.showBubble
                source: "/Images/images/icIncomingMessage.png"
            }
            AnimatedImage {
                objectName: "typingIndicator"
                x: 205; y: 11; width: 17; height: 7
                visible: row.showTyping
                playing: visible
                source: "/Images/images/inprogress-slow.gif"
            }
            Image {
                objectName: "optionsIcon"
                x: 233; y: 4
                readonly property bool hidden: row.everyone && !chatDialog.isConferenceRunning
                width: hidden ? 0 : 20; height: hidden ? 0 : 20
                visible: !row.own && (row.selected || row.hovered) && !row.menuOpen
                source: "/Images/images/ic_contextual_menu.png"
                MouseArea {
                    width: 15; height: 17
                    hoverEnabled: true
                    onEntered: root.showToolTip(parent, "OPTIONS MENU", 78, -62, -22, true)
                    onExited: root.hideToolTip()
                    onClicked: {
                        if (row.own || parent.hidden)
                            return
                        root.hideToolTip()
                        closeTimer.stop()
                        root.selectedRemoteParticipantID = row.entryId
                    }
                }
            }
            Rectangle {
                id: menu
                objectName: "optionsMenu"
                y: 4; height: 20; radius: 2
                color: "#8475a1"
                readonly property bool hand: isHandRaised
                readonly property bool presenterButtons: !row.everyone && !row.phoneOrMobile && !row.webcast
                readonly property bool handButton: hand && (row.everyone || (row.phoneOrMobile && row.confActive)
                                                            || (presenterButtons && row.confActive))
                readonly property bool muteButton: row.everyone || (row.confActive && !row.webcast)
                width: row.everyone || row.phoneOrMobile ? (handButton ? 82 : 55)
                       : row.webcast ? 29 : row.confActive ? (handButton ? 138 : 110) : 84
                readonly property int openX: 253 - width - 1 - (row.webcast ? 2 : 0)
                x: row.menuOpen ? openX : 253
                Behavior on x { NumberAnimation { duration: 300 } }
                Row {
                    spacing: 1
                    MenuButton {
                        visible: menu.presenterButtons; width: 28
                        icon: "passing-popup-icon.png"; tip: "PRESENTER ROLE"; tipWidth: 90; tipDx: -29
                        onClicked: { chatDialog.on_passPresenterRole(meetingParticipantID); root.closeMenu() }
                    }
                    MenuButton {
                        visible: menu.presenterButtons
                        icon: "icAsystentLight.png"; tip: "REMOTE CONTROL"; tipWidth: 90; tipDx: -30
                        onClicked: { chatDialog.remoteParticipantDidSelect(meetingParticipantID); root.closeMenu() }
                    }
                    MenuButton {
                        visible: menu.handButton
                        icon: "bt_lower_hand.png"; tip: row.everyone ? "LOWER ALL HANDS" : "LOWER HAND"
                        tipWidth: row.everyone ? 90 : 70; tipDx: row.everyone ? -33 : -23
                        onClicked: {
                            if (row.everyone) chatDialog.lowerAllHands()
                            else chatDialog.lowerParticipantHand(confParticipantID)
                            root.closeMenu()
                        }
                    }
                    MenuButton {
                        visible: menu.muteButton
                        icon: isMuted ? "ic_participant_muted.png" : "ic_participant_mute.png"
                        tip: row.everyone ? (isLectureModeOn ? "LECTURE MODE MUST BE OFF"
                                             : isMuted ? "UNMUTE ALL PARTICIPANTS" : "MUTE ALL PARTICIPANTS")
                                          : (isMuted ? "UNMUTE PARTICIPANT" : "MUTE PARTICIPANT")
                        tipWidth: row.everyone ? 130 : 94; tipDx: row.everyone ? -105 : -33; tipLast: row.everyone
                        onClicked: {
                            if (row.everyone) {
                                if (!isLectureModeOn) chatDialog.muteConfActiveParticipant(0, !isMuted, 0)
                            } else if (row.confActive) {
                                chatDialog.muteConfActiveParticipant(confParticipantID, !isMuted, 1)
                            }
                        }
                    }
                    MenuButton {
                        visible: row.everyone
                        icon: isLectureModeOn ? "nav_slide_starrate_on.png" : "nav_slide_starrate_off.png"
                        tip: isLectureModeOn ? "LECTURE MODE" : "CONFERENCE MODE"; tipWidth: 98; tipDx: -79; tipLast: true
                        onClicked: chatDialog.setConferenceMode(!isLectureModeOn)
                    }
                    MenuButton {
                        visible: !row.everyone; width: 27
                        icon: "ic_remove_participant.png"; tip: "REMOVE PARTICIPANT"; tipWidth: 98; tipDx: -79; tipLast: true
                        onClicked: chatDialog.removeMeetConfPartcipant(meetingParticipantID, confParticipantID,
                                                                        participantType, participantName)
                    }
                }
            }
        }
    }
    ScrollBar { flickable: participantList }
}
