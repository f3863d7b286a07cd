#pragma once

#include "EngineTexts.h"
#include "ShareCallbacks.h"
#include "tandrel/RestTypes.h"
#include "tandrel/ScreenViewer.h"

#include <QFutureWatcher>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QString>

class ScreenViewer;

// The driver of one engine screen viewer: the shared screen of the
// presenter-role participant, or one participant's camera feed. It fills the
// viewer's records from the meeting details, the configuration file and the
// proxy settings, runs init, un-init and re-subscription on the worker pool
// and republishes the engine's callbacks on the GUI thread: shared-screen
// frames by sig_displayFrame, camera frames by polling getNextFrame (or
// sig_displayVideoFrame), cursor positions, statistics, HTTP errors and
// proxy prompts (sig_ProxyRequired on an engine thread: connect it
// blocking-queued).
//
// GUI thread, except the frame queue, which the engine's decode thread fills
// under its own lock. Each init builds fresh records whose texts its task
// holds, so a re-init while an older task runs shares nothing with it.
class ScreenViewerOperations : public QObject {
    Q_OBJECT

public:
    explicit ScreenViewerOperations(QObject *controller = nullptr);
    ~ScreenViewerOperations() override;

    void ScreenViewerLoggingStart(int severity, QString logFile);
    void ScreenViewerInit(ConferenceInfo *info, QMap<QString, QString> tokens, int viewerId, int videoSharingId,
                          bool cameraStream);
    void ScreenViewerUnInit();
    void ScreenViewerChangeProxySetting();
    void ScreenViewerChangeAuthToken(ConferenceInfo *info, QMap<QString, QString> idTokens);
    void ScreenViewerReSubscribe();

    bool isFrameAvailable();
    bool getNextFrame(ViewerFrame &frame);
    void cleanupLibConfig();

    void setActive(bool active) { isActive = active; }
    bool active() const { return isActive; }
    int getViewerId() const { return viewerId; }
    bool cameraStream() const { return isCameraStream; }
    int queueLimit();
    const ScreenViewerConfig &configuration() const { return config; }
    const ViewerAuthToken &authTokens() const { return authToken; }

signals:
    void sig_ProxyRequired(QString userName, QString password);
    void sig_HTTPError(int status);
    void sig_RGBFrameReceived();
    void sig_displayFrame(QSharedPointer<unsigned char> pixels, int width, int height);
    void sig_displayVideoFrame(int viewerId, QSharedPointer<unsigned char> pixels, int width, int height,
                               qint64 timestamp);
    void sig_viewerInitComplete();
    void sig_screenShareViewerUninitComplete(int viewerId, bool cameraStream);
    void sig_mousePayloadReceived(MousePayload payload);
    void sig_mousePayload(MousePayload payload);
    void sig_screenShareViewerStats(VPXPacketStatsData screen, MouseStatsData cursor, VPXDecoderStatsData decoder);
    void sig_uploadViewerStatistics(VPXPacketStatsData screen, MouseStatsData cursor, VPXDecoderStatsData decoder);
    void sig_uploadVideoReceiveStatistics(VPXPacketStatsData screen, MouseStatsData cursor,
                                          VPXDecoderStatsData decoder, int viewerId, int videoSharingId);

public slots:
    void OnComplete_ScreenViewerInit();
    void OnComplete_ScreenViewerUnInit();
    void OnComplete_ScreenViewerReSubscribe();
    void onMousePayloadReceived(MousePayload payload);
    void OnRGBFrameReceived();
    void on_screenShareViewerStats(VPXPacketStatsData screen, MouseStatsData cursor, VPXDecoderStatsData decoder);

private:
    void fillProxy(EngineTexts &texts);
    void finish(QFutureWatcher<void> *&watcher, const char *slotName);

    QObject *controller = nullptr;
    ScreenViewer *screenViewer = nullptr;
    QFutureWatcher<void> *initWatcher = nullptr;
    QFutureWatcher<void> *unInitWatcher = nullptr;
    QFutureWatcher<void> *reSubscribeWatcher = nullptr;
    ViewerProxySetting proxySetting{};
    ViewerAuthToken authToken{};
    ScreenViewerConfig config{};
    int viewerId = 0;
    bool isCameraStream = false;
    int videoSharingId = -1;
    bool isActive = false;
    bool unInitPending = false;

    ViewerFrameQueue frames;
    ViewerCallbackContext context{this, &frames};
    EngineTextsPointer configTexts, proxyTexts, tokenTexts;
};
