/*
 * Stands in for the controller without any engine or network: the state queries return public
 * fields that a test sets beforehand, and the viewer calls are logged in lists that it reads
 * afterwards. Frames travel from queueFrame() through a queue for each viewer id to
 * processRemoteVideoFrame(), which hands them out in order. The free helpers build matching
 * participants and pictures and compare colours with a tolerance.
 */
#pragma once

// A fake of the controller link for the video window's tests: counts the
// viewer calls and serves the frames a test queues per viewer id.
#include "VideoSessionLink.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QMap>
#include <QQueue>

#include <cstring>

class FakeVideoSession : public VideoSessionLink {
public:
    int frameRate = 15;
    bool presenterRolePassed = false;
    bool conferenceCallActive = false;
    bool remoteControl = false;
    bool sharedScreen = false;
    QList<int> presenterParticipants;
    // Refused calls are logged here too, so a repeated start of one viewer shows up as a second
    // entry.
    QList<int> initialized;   // viewer ids, in call order
    QList<int> uninitialized; // viewer ids, in call order
    QList<int> running;       // viewers currently up
    int uninitAllCalls = 0;
    // Independent of the running list: queued frames are served even for a viewer that was never
    // initialised, and they survive its end.
    QMap<int, QQueue<ViewerFrame>> frames;
    QMap<int, int> statistics;
    QList<QString> muteRequests;

    int videoFrameRate() const override { return frameRate; }
    bool isPresenterRolePassed() const override { return presenterRolePassed; }
    bool isPresenterRoleParticipant(int id) const override { return presenterParticipants.contains(id); }
    bool isConferenceCallActive() const override { return conferenceCallActive; }
    bool remoteControlActive() const override { return remoteControl; }
    bool sharedScreenInVideo() const override { return sharedScreen; }
    void setSharedScreenInVideo(bool shown) override { sharedScreen = shown; }
    // There is no mouse canvas here, so code under test has to cope with a null link.
    MouseCanvasLink *mouseCanvasLink() const override { return nullptr; }

    bool initializeRemoteVideoViewer(int viewerId, int) override
    {
        initialized.append(viewerId);
        // One viewer per id: a second start is refused until the first one has been ended.
        if (running.contains(viewerId))
            return false;
        running.append(viewerId);
        return true;
    }
    void uninitRemoteVideoViewer(int viewerId) override
    {
        // Logged even when the viewer is not running.
        uninitialized.append(viewerId);
        running.removeAll(viewerId);
    }
    void uninitAllRemoteVideoViewer() override
    {
        // Counted on its own; the single calls in the uninitialized list do not change.
        ++uninitAllCalls;
        running.clear();
    }
    bool processRemoteVideoFrame(int viewerId, ViewerFrame &frame) override
    {
        // Uses find(), so asking for an unknown id adds no empty queue. Without a frame the
        // caller's object stays untouched.
        auto it = frames.find(viewerId);
        if (it == frames.end() || it->isEmpty())
            return false;
        frame = it->dequeue();
        return true;
    }
    void updateRemoteVideoStatistics(int viewerId) override { ++statistics[viewerId]; }
    void muteUnmute(QString id, bool mute, int scope) override
    {
        // Flattened to one string for easy comparison: id "7", muted, scope 2 gives "7:1:2".
        muteRequests.append(QStringLiteral("%1:%2:%3").arg(id).arg(mute).arg(scope));
    }
    void emitPassPresenter(int) override {}
    void emitRevokePresenterRole(bool) override {}

    // A solid frame of one colour, in the decoder's premultiplied ARGB layout.
    static ViewerFrame solidFrame(int width, int height, QColor colour)
    {
        ViewerFrame frame;
        frame.width = width;
        frame.height = height;
        // The array needs a deleter of its own, since the pointer's default would use plain
        // delete.
        frame.pixels = QSharedPointer<unsigned char>(new unsigned char[size_t(width) * height * 4],
                                                     [](unsigned char *p) { delete[] p; });
        // Premultiplied to suit the layout: a half transparent colour is stored with its channels
        // scaled down by alpha.
        const quint32 pixel = qPremultiply(colour.rgba());
        for (int i = 0; i < width * height; ++i)
            std::memcpy(frame.pixels.data() + size_t(i) * 4, &pixel, 4);
        return frame;
    }
    void queueFrame(int viewerId, int width, int height, QColor colour)
    {
        frames[viewerId].enqueue(solidFrame(width, height, colour));
    }
};

// A participant record for the tests: pin and meeting participant id.
inline Conf_Meeting_Participant videoParticipant(int pin, int meetingId, const QString &name, bool host = false)
{
    Conf_Meeting_Participant p;
    p.participantType = 0;
    p.meetingParticipantID = meetingId;
    p.attendeePin = pin;
    p.participantName = name;
    p.meetingRole = host ? QStringLiteral("Host") : QStringLiteral("Attendee");
    p.videoCapable = true;
    // Derived from the meeting id yet different from it, so mixing up the two shows: meeting id 7
    // gives sharing id 70.
    p.videoSharingID = meetingId * 10;
    return p;
}

inline QSharedPointer<QImage> solidImage(int width, int height, QColor colour)
{
    auto image = QSharedPointer<QImage>::create(width, height, QImage::Format_ARGB32_Premultiplied);
    image->fill(colour);
    return image;
}

// Whether two colours agree within a small tolerance (scaling blends edges).
inline bool near(QColor a, QColor b, int tolerance = 6)
{
    // Alpha is not compared, and a difference equal to the tolerance still passes.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}
