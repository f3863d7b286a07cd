// A style sheet naming a missing picture shows nothing and logs nothing, so a
// button without its picture is invisible. This table holds every picture the
// forms and the code name (the patterns that add _hover, _press, _pressed,
// _default, _focus or _error spelled out), and each must load and show
// something.
#include "ImagesResource.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Checks that the pictures the program names are compiled into its Qt resources and can be seen.
// The table feeds a parameterized test in which each entry becomes its own case: look up the
// resource path, decode it, then search for a pixel that isn't fully transparent. A second,
// separate test reads the chat sources and QML views from disk, pulls picture names out of their
// text and asks the resources for each one. Both tests call kcInitImages() before their first
// lookup and share no other state, so either can run alone.
const char *const kPictures[] = {
    // Shared dialog buttons and icons.
    "close.png", "close_hover.png", "ok_default.png", "ok_hover.png", "cancel.png", "cancel_hover.png",
    "cancel_pressed.png", "cancel_default.png", "cancel_hover1.png", "submit_default.png", "submit_hover.png",
    "continue_default.png", "continue_hover.png", "continue_pressed.png", "confirm_default.png", "confirm_hover.png",
    "confirm_pressed.png", "close_button_default.png", "close_button_hover.png", "close_button_pressed.png",
    "yes.png", "yes_hover.png", "yes_pressed.png", "no.png", "no_hover.png", "no_pressed.png", "saveclose.png",
    "saveclose_hover.png", "saveclose_pressed.png", "cancelclose.png", "cancelclose_hover.png",
    "cancelclose_pressed.png", "continue_com_audio.png", "continue_com_audio_hover.png",
    "continue_com_audio_pressed.png", "continue_com_audio_video.png", "continue_com_audio_video_hover.png",
    "continue_com_audio_video_pressed.png", "continue_video.png", "continue_video_hover.png",
    "continue_video_pressed.png", "switch_phone_dialin.png", "switch_phone_dialin_hover.png",
    "switch_phone_dialin_pressed.png", "try_connect.png", "try_connect_hover.png", "try_connect_pressed.png",
    "visit_av_settings.png", "visit_av_settings_hover.png", "visit_av_settings_pressed.png", "bt_hang_up.png",
    "bt_hang_up_hover.png", "bt_hang_up_pressed.png", "bt_end_meeting.png", "bt_end_meeting_hover.png",
    "bt_end_meeting_pressed.png", "bt_cancel_hang_up.png", "bt_cancel_hang_up_hover.png",
    "bt_cancel_hang_up_pressed.png", "bt_meeting_link.png", "bt_meeting_link_hover.png", "bt_meeting_link_press.png",
    "bt_invite_template.png", "bt_invite_template_hover.png", "bt_invite_template_press.png",
    // Alerts, toasts and chat legend.
    "ic_info.png", "ic_warning.png", "ic_connection_error.png", "ic_presenter_return_alert.png",
    "ic_presenting_alert.png", "ic_presenter_alert.png", "ic-completed-alert.png", "ic_removeparticipant_alert.png",
    "ic_validation_error.png", "ic_validation_error1.png", "ic_close_toast.png", "ic_participants_toast.png",
    "hand_raise_1.png", "ic_chat_toast.png", "icParticipantsAttendeeLight.png", "icParticipantsAttendee.png",
    "icChatCurrentAttendee.png", "icAsystentLight.png", "icIncomingMessage.png", "passing-popup-icon.png",
    "ic_remove_participant.png", "ic_rise_hand.png", "ic_participant_muted.png", "ic_thum_video.png",
    "ic_copy_to_clipboard.png", "ic_error_cross_small.png", "arrow_dark.png", "bg_menu_medium2.png",
    "quick-tour-pop-mac.png",
    // Sign-in and the proxy dialog.
    "SignIn.png", "SignIn_hover.png", "SignIn_pressed.png", "login_default.png", "login_hover.png",
    "ic_close_login.png", "ic_close_hover_login.png", "ic_close_press_login.png", "ic_login.png", "ic_pass.png",
    "ic_tick.png", "ic_tick_hover.png", "ic_tick_press.png", "checkbox_default.png", "checkbox_hover.png",
    "checkbox_active.png", "signin_input.png", "signin_input_error.png", "username_input_default.png",
    "username_input_focus.png", "username_input_error.png", "password_input_default.png",
    "password_input_focus.png", "password_input_error.png",
    // The update dialog.
    "update_now_default.png", "update_now_hover.png", "update_now_pressed.png", "update_later_default.png",
    "update_later_hover.png", "update_later_pressed.png",
    // The home window's panel and title strip.
    "bt_chat.png", "bt_chat_press.png", "bt_chat_hover.png", "bt_chat_active.png", "bt_chat_active_press.png",
    "bt_chat_active_hover.png", "bt_video.png", "bt_video_press.png", "bt_video_hover.png", "bt_play.png",
    "bt_play_press.png", "bt_play_hover.png", "bt_pause.png", "bt_pause_press.png", "bt_pause_hover.png",
    "bt_record_off.png", "bt_record_off_press.png", "bt_record_off_hover.png", "bt_record_on.png",
    "bt_record_on_press.png", "bt_record_on_hover.png", "rec_on_press.png", "rec_off_disabled.png",
    "ic_minimalize.png", "ic_minimalize_press.png", "ic_minimalize_hover.png", "ic_setting.png",
    "ic_setting_press.png", "ic_setting_hover.png", "ic_nav_invite.png", "ic_nav_invite_press.png",
    "ic_nav_invite_hover.png", "ic_close.png", "ic_close_hover.png", "phone_audio.png", "phone_audio_press.png",
    "phone_audio_hover.png", "phone_audio_connected.png", "phone_audio_connected_press.png",
    "phone_audio_connected_hover.png", "phone_audio_muted.png", "phone_audio_muted_press.png",
    "phone_audio_muted_hover.png", "computer_audio.png", "computer_audio_press.png", "computer_audio_hover.png",
    "computer_audio_connected.png", "computer_audio_connected_press.png", "computer_audio_connected_hover.png",
    "computer_audio_disconnected.png", "computer_audio_disconnected_press.png",
    "computer_audio_disconnected_hover.png", "computer_audio_muted.png", "computer_audio_muted_press.png",
    "computer_audio_muted_hover.png", "dot_disconnect.png", "ic_status_offline.png", "ic_status_online.png",
    "ic_status_lock.png", "ic_status_hover_arrow.png", "bt_status_lock.png", "bt_status_lock_hover.png",
    "bt_status_unlock.png", "bt_status_unlock_hover.png", "logo_bar.png", "kelmoraconference-256x256.png",
    "ic-tandrel.png",
    // The dial-in and call-me dialog.
    "callme.png", "callme_hover.png", "callme_pressed.png", "join-meeting.png", "join-meeting_hover.png",
    "join-meeting_pressed.png", "save_small.png", "save_small_hover.png", "save_small_pressed.png",
    "cancel_con.png", "cancel_con_hover.png", "cancel_con_pressed.png", "disconnect.png", "disconnect_hover.png",
    "disconnect_pressed.png",
    // The chat panel, its participant rows (the speaking stems with their
    // _hover and _active forms spelled out), options menu and conversation.
    "icChatSend.png", "icChatAddFile.png", "ic_legend.png", "ic_legend_hover.png", "ic_resize_container.png",
    "icParticipantsHost.png", "icParticipantsHostActive.png", "icParticipantsAttendeeActive.png",
    "ic_participants_attendee_con.png", "ic_participants_attendee_active_con.png", "ic_chat_current_attendee_con.png",
    "ic_participants_sharing_light_con.png", "ic_asystent_light_con.png", "ic_phone_participant_con.png",
    "ic_phone_participant_con_active.png", "ic_chat_current_attendee_speaking.gif",
    "ic_participants_sharing_light_speaking.gif", "ic_participants_sharing_light_speaking_hover.gif",
    "ic_participants_sharing_light_speaking_active.gif", "ic_asystent_light_speaking.gif",
    "ic_asystent_light_speaking_hover.gif", "ic_asystent_light_speaking_active.gif",
    "ic_phone_participant_speaking.gif", "ic_phone_participant_speaking_hover.gif",
    "ic_phone_participant_speaking_active.gif", "ic_participants_attendee_active_speaking.gif",
    "ic_participants_attendee_active_speaking_hover.gif", "ic_participants_attendee_active_speaking_active.gif",
    "inprogress-slow.gif", "ic_thum_video_hover.png", "ic_participant_list_muted.png", "ic_participant_mute.png",
    "ic_contextual_menu.png", "bt_lower_hand.png", "nav_slide_starrate_on.png", "nav_slide_starrate_off.png",
    "bg_tool_tip.png", "bg_tool_tip2.png", "ic_chat_dot_offline.png", "uparrow.png", "uparrow_white.png",
    "ic_chat_replay.png", "ic_chat_file_directory.png", "ic_chat_no_messages.png", "ic_chat_phone_participant.png",
    // Animations.
    "preloader_white_big.gif", "callme-anim.gif", "phone_audio_connected.gif", "computer_audio_connecting.gif",
    // File-type icons of a received file, by extension, and their fallback.
    "fileimages/c.png", "fileimages/h.png", "fileimages/m.png", "fileimages/m4a.png", "fileimages/plist.png",
    "fileimages/zip.png", "fileimages/compress.png", "fileimages/audio_x_flac.png", "fileimages/png_file.png",
    "fileimages/log.png", "fileimages/mp3.png", "fileimages/mp4.png", "fileimages/movie_file.png",
    "fileimages/word.png", "fileimages/pdf.png", "fileimages/jpeg.png", "fileimages/js.png", "fileimages/mm.png",
    "fileimages/png.png", "fileimages/ppt.png", "fileimages/pro.png", "fileimages/java.png", "fileimages/avi.png",
    "fileimages/bmp.png", "fileimages/rtf.png", "fileimages/excel.png", "fileimages/cfg.png", "fileimages/icns.png",
    "fileimages/cpp.png", "fileimages/tar.png", "fileimages/dat.png", "fileimages/css.png", "fileimages/dmg.png",
    "fileimages/html.png", "fileimages/xhtml.png", "fileimages/webm.png", "fileimages/txt.png", "fileimages/exe.png",
    "fileimages/vlc.png", "fileimages/wav.png", "fileimages/jpeg_file.png", "fileimages/xib.png",
    "fileimages/xml.png", "fileimages/hpp.png", "fileimages/ico.png", "fileimages/ic_chat_file.bmp",
};

// The fixture holds nothing because a case needs only its parameter. That parameter is a pointer
// to a string literal in kPictures, which lives as long as the program, so handing the bare
// pointer around is fine.
class NamedPicture : public ::testing::TestWithParam<const char *> {};

// The checks run from coarse to fine: present, decodable, visible. The first two are ASSERTs, so a
// failure ends this case there and the pixel scan never runs on a null image. Other pictures are
// separate cases and still get their turn.
TEST_P(NamedPicture, LoadsFromResources)
{
    kcInitImages();
    // An entry is a path relative to images/, so it may include a subfolder: "fileimages/c.png"
    // becomes ":/Images/images/fileimages/c.png".
    const QString path = QStringLiteral(":/Images/images/") + QLatin1String(GetParam());
    // Checked apart from decoding so that the failure tells a picture absent from the resources
    // from one that is there but can't be read.
    ASSERT_TRUE(QFile::exists(path)) << qPrintable(path);
    QImageReader reader(path);
    // For an animated GIF a single read() yields the first frame, so that frame is the one that
    // must decode and show something. Going through a QImageReader rather than loading a QImage
    // directly keeps errorString() available for the message below.
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << qPrintable(path) << ": " << qPrintable(reader.errorString());
    // A fully transparent picture would hide its button just as well.
    bool drawn = false;
    // Brings palette, opaque and alpha formats to one layout with 8 bits of alpha. A picture
    // without transparency gets alpha 255 everywhere, so its very first pixel settles the
    // question.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    // Both loop conditions test drawn, so the first pixel with any alpha at all, even 1 of 255,
    // ends the whole scan. Only a blank picture is read to its last pixel.
    for (int y = 0; y < argb.height() && !drawn; ++y)
        for (int x = 0; x < argb.width() && !drawn; ++x)
            drawn = qAlpha(argb.pixel(x, y)) != 0;
    EXPECT_TRUE(drawn) << qPrintable(path) << " is blank";
}

// Each table entry becomes one test case, so a new picture needs only a new line in kPictures. The
// last argument builds the readable part of the case name, which lets a single picture be picked
// with a test filter.
INSTANTIATE_TEST_SUITE_P(FormsAndCode, NamedPicture, ::testing::ValuesIn(kPictures),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and requires them to be unique. "fileimages/c.png" becomes
                             // "fileimages_c_png". Listing a picture twice, or adding two names
                             // that differ only in punctuation, such as "a-b.png" and "a_b.png",
                             // gives the same case name and stops the test program at startup.
                             QString name = QLatin1String(info.param);
                             for (QChar &c : name)
                                 if (!c.isLetterOrNumber())
                                     c = QLatin1Char('_');
                             return name.toStdString();
                         });

// The chat panel's code and views name pictures in string literals; a new or
// renamed one must not slip past the table above. Literals starting with "_"
// are the endings the participant view appends to a stem (spelled out above).
TEST(ChatPictures, EveryLiteralInTheChatCodeAndViewsIsCompiledIn)
{
    // Needed here as well, since a filter or a changed test order may mean that no NamedPicture
    // case has run before.
    kcInitImages();
    // A path under images/ (also inside a style sheet), or a bare quoted name
    // that a style helper puts into one.
    const QRegularExpression literal(QStringLiteral("(?:images/|\")([A-Za-z0-9_.-]+\\.(?:png|gif|bmp))"));
    // A set, because the same picture may be named in several files; it is then looked up and
    // reported once. Its order is unspecified, so failures may be listed in a different order from
    // run to run.
    QSet<QString> names;
    // Each folder is paired with its own name filters. A folder added here is scanned under the
    // same rules, but its subfolders are not, because entryList() doesn't descend.
    const struct { const char *folder; QStringList filters; } sources[] = {
        {"/client/chat", {"*.cpp", "*.h"}}, {"/client/QML", {"*.qml"}}};
    for (const auto &source : sources) {
        // KC_SOURCE_DIR has to be a string literal for QStringLiteral to accept it. The folder
        // strings start with a slash, so it needs none at its end.
        const QDir dir(QStringLiteral(KC_SOURCE_DIR) + QLatin1String(source.folder));
        const QStringList files = dir.entryList(source.filters, QDir::Files);
        // entryList() returns an empty list for a folder that doesn't exist, with no error.
        // Without this check a moved folder or a wrong source path would simply add no names.
        ASSERT_FALSE(files.isEmpty()) << qPrintable(dir.path());
        for (const QString &name : files) {
            // The sources are read from disk at run time, so the test needs the source tree in
            // place as well as the built program.
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(file.fileName());
            const QString text = QString::fromUtf8(file.readAll());
            // The search covers the raw text, comments included. A style sheet's
            // "images/ic_resize_container.png" and a bare quoted "icChatSend.png" both match,
            // while a lone ".png" doesn't, because at least one character must come before the
            // extension's dot.
            for (auto it = literal.globalMatch(text); it.hasNext();) {
                // Group 1 is the name without the leading quote or "images/", ready to be appended
                // to the resource prefix below.
                const QString picture = it.next().captured(1);
                // An ending such as "_hover.png" is no picture by itself, and looking it up would
                // fail.
                if (!picture.startsWith(QLatin1Char('_')))
                    names.insert(picture);
            }
        }
    }
    // The send button, a role icon and a style sheet's picture at least; an empty scan proves nothing.
    EXPECT_TRUE(names.contains(QStringLiteral("icChatSend.png")));
    EXPECT_TRUE(names.contains(QStringLiteral("icParticipantsHost.png")));
    EXPECT_TRUE(names.contains(QStringLiteral("ic_resize_container.png")));
    // This looks only for existence in the compiled resources; decoding and visibility are tested
    // by NamedPicture for the table's entries. EXPECT rather than ASSERT lets one run report all
    // the absent pictures.
    for (const QString &picture : names)
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/Images/images/") + picture)) << qPrintable(picture);
}

}  // namespace
