/*
 * Arranges participant video tiles in one of several layouts and keeps the camera feeds in step
 * with the tiles on screen. In the carousel, orderedTiles supplies the tiles, setCarouselLayout
 * spreads them over a pinned and a remote strip, and changes in width or pinned count are refitted
 * by setCarouselBoxMinMaxWidth. subscribeVisibleVideo then turns the rows in view into feed starts
 * and stops. The handlers share the tile map, the layout kind and the pin fields, where 0 stands
 * for nobody. Widget pointers start out null and are filled when their page is built, so a layout
 * has to exist before its handlers have an effect. Pinning and unpinning run in two steps with a
 * dialog between them.
 */
#pragma once

#include "Conf_Meeting_Participant.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QImage>
#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <QSize>
#include <QString>

#include <map>

class AlertDialog;
class CustomGraphicsVideoView;
class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QStackedLayout;
class QTimer;
class QVBoxLayout;
class VideoSessionLink;

// One page of the server-mixed (MCU) video.
struct McuPage {
    int mcuParticipantId = 0; // remote video viewer id of the page's mixed stream
    int pageNo = 0;
    int viewType = 0;
    int status = 0;
};

// The MCU state of the meeting details; the grid is offered only when
// enabled, of type 1 and with at least one page.
struct McuDetails {
    bool enabled = false;
    int type = 0;
    QMap<int, McuPage> pages;

    bool gridOffered() const { return enabled && type == 1 && !pages.isEmpty(); }
};

// The video area of the video window. Lays out one tile per video-capable
// participant: fixed layouts for one to five, the carousel (main view plus a
// pinned strip and a scrolling remote strip) for six and more or a
// presenter's shared screen, and the MCU grid page. Subscribes the remote
// camera streams that are visible and pulls their decoded frames on its own
// frame timer. Tiles are keyed by attendee pin (or the conference
// participant id when the pin is below 1). GUI thread only.
class VideoFrame : public QFrame {
    Q_OBJECT

public:
    // The session may be null; the maximized view and the presenter role check test it before
    // asking it anything.
    explicit VideoFrame(QWidget *parent, VideoSessionLink *session = nullptr);
    ~VideoFrame() override;

    // Layout engine.
    void setVideoResolution(int width, int height);
    void setVideoFrameLayout(QList<Conf_Meeting_Participant> participants, McuDetails mcu, bool minimizeYou);
    // The carousel code uses the returned tile without a null test and places it in a strip
    // itself. Pinning and unpinning erase the old map entry first, so that the key is free for the
    // new tile.
    CustomGraphicsVideoView *insertNewParticipantInView(Conf_Meeting_Participant participant);
    void clearAllVideoViews();

    // Carousel, maximized view, pinning.
    void setCarouselLayout(QVBoxLayout *pageLayout, bool gridOffered);
    // With force set, the sizes are applied to the widgets even if the size set did not change.
    // resizeEvent needs this so that the header bar follows the new width; changes to the strips
    // pass false.
    void setCarouselBoxMinMaxWidth(int width, bool force);
    void subscribeVisibleVideo();
    void updateCarouselLabel();
    // The operation selects the change: 0 adds an arriving participant and counts it, 1 puts a
    // tile back in the remote strip without counting, 2 refreshes a tile in the remote strip, 3
    // removes a tile, and 4 removes one whose participant leaves, which also clears the maximized
    // view or the local pin if they were his. Other values do nothing.
    void updateCarousel(Conf_Meeting_Participant participant, int operation);
    void showMaximizedParticipantView(Conf_Meeting_Participant participant);
    void restoreMaximizedParticipantView(Conf_Meeting_Participant participant);
    void maximizeFirstRemoteParticipant();
    void updateParticipantState(Conf_Meeting_Participant participant);
    // Reads the flag stored by setPresenterSharing, so that call has to come first. sharingActive
    // matters only while the flag is set.
    void updatePresenterSharingView(bool sharingActive, QString presenterName);
    void setPresenterSharing(bool on);
    void resetPresenterSharing();
    void setPresenterName(QString name);
    void setSharingParticipantName(QString name);
    void setActualSize(bool on);
    void displayViewerFrame(int width, int height, QSharedPointer<QImage> image, bool actualSize);
    void pinParticipant(Conf_Meeting_Participant participant);
    void unPinParticipant(Conf_Meeting_Participant participant);
    void showPinVideoConfirmationDialog();
    void showUnpinVideoConfirmationDialog();

    // Feeds, frames, MCU grid.
    void startParticipantVideoFeed(Conf_Meeting_Participant participant);
    void stopParticipantVideoFeed(Conf_Meeting_Participant participant);
    void displayLocalVideoFrame(int width, int height, QSharedPointer<QImage> image);
    void displayRemoteVideoFrame(Conf_Meeting_Participant participant, int width, int height,
                                 QSharedPointer<QImage> image);
    void displayParticipantFrame(int key, int width, int height, QSharedPointer<QImage> image);
    void showGridVideoFrame(int width, int height, QSharedPointer<QImage> image);
    void displayGridLayout(bool show, int mcuPage);
    void setGridLayout(QVBoxLayout *gridPageLayout);
    void updateMcuDetails(McuDetails mcu);
    void showLocalLoadingAnimation();
    void stopLocalView();

    // The watchdog's wait for an MCU frame (50000 ms; tests shorten it).
    void setMcuFrameWaitInterval(int milliseconds) { m_mcuFrameWaitMs = milliseconds; }
    int frameTimerInterval() const;

    // Read-outs for the video window and tests.
    int layoutKind() const { return m_layoutKind; }
    int videoParticipantCount() const { return m_videoParticipantCount; }
    const std::map<int, CustomGraphicsVideoView *> &tiles() const { return m_tileMap; }
    CustomGraphicsVideoView *tile(int key) const;
    CustomGraphicsVideoView *mainView() const { return m_mainView; }
    CustomGraphicsVideoView *gridView() const { return m_gridView; }
    QListWidget *pinnedStrip() const { return m_pinnedStrip; }
    QListWidget *remoteStrip() const { return m_remoteStrip; }
    QPushButton *leftArrow() const { return m_leftArrow; }
    QPushButton *rightArrow() const { return m_rightArrow; }
    QPushButton *hideButton() const { return m_hideButton; }
    QFrame *carouselBox() const { return m_carouselBox; }
    QFrame *headerBar() const { return m_headerBar; }
    QLabel *carouselLabel() const { return m_carouselLabel; }
    QLabel *shareLabel() const { return m_shareLabel; }
    QMenu *layoutMenu() const { return m_layoutMenu; }
    QAction *gridEntry() const { return m_gridEntry; }
    AlertDialog *confirmationDialog() const { return m_confirmationDialog; }
    QSize tileSize() const { return m_tileSize; }
    QSize itemSize() const { return m_itemSize; }
    QSize remoteStripSize() const { return m_remoteStripSize; }
    QSize carouselBoxSize() const { return m_carouselBoxSize; }
    int localPin() const { return m_localPin; }
    int maximizedPin() const { return m_maximizedPin; }
    bool gridShown() const { return m_gridShown; }
    bool gridPending() const { return m_gridPending; }
    bool carouselAtBottom() const { return m_carouselAtBottom; }
    // The timer's existence is the running flag, so ending the wait has to null m_mcuWaitTimer as
    // well as stop it.
    bool mcuFrameWaitRunning() const { return m_mcuWaitTimer != nullptr; }
    QStackedLayout *pageStack() const { return m_pageStack; }
    const QMap<int, bool> &feeds() const { return m_feedMap; }
    // Gives a null pointer for a key that has no stored frame.
    QSharedPointer<QImage> lastFrameOf(int key) const { return m_lastFrames.value(key); }

signals:
    // Emitted with true by the Grid menu entry, which does not switch the page itself; the
    // receiver has to do that.
    void sig_gridViewClicked(bool show);

public slots:
    void on_leftArrowBtnClicked(bool clicked);
    void on_rightArrowBtnClicked(bool clicked);
    void on_minimizeCarouselBtnClicked(bool clicked);
    void on_layoutCarouselTopClicked(bool clicked);
    void on_layoutCarouselBottomClicked(bool clicked);
    void on_layoutCarouselGridClicked(bool clicked);
    void on_AcceptPinParticipantButtonClicked();
    void on_RejectPinParticipantButtonClicked();
    void on_AcceptUnpinParticipantButtonClicked();
    void on_RejectUnpinParticipantButtonClicked();
    void on_mcuFrameWaitTimer();
    void on_videoFrameTimer();
    void on_videoMCUFrameTimer();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    using OrderedTiles = QList<QPair<int, CustomGraphicsVideoView *>>;
    OrderedTiles orderedTiles() const;
    int carouselInsertIndex(QListWidget *strip, const Conf_Meeting_Participant &participant) const;
    void createLayoutPages();
    struct FixedLayout;
    void setOneLocalParticipantLayout(QVBoxLayout *pageLayout, const OrderedTiles &tiles, bool includeLocal);
    void setOneRemoteParticipantLayout(QVBoxLayout *pageLayout, const OrderedTiles &tiles, bool includeLocal);
    void setTwoRemoteParticipantLayout(QVBoxLayout *pageLayout, const OrderedTiles &tiles, bool includeLocal);
    void setThreeRemoteParticipantLayout(QVBoxLayout *pageLayout, const OrderedTiles &tiles, bool includeLocal);
    void setFourRemoteParticipantLayout(QVBoxLayout *pageLayout, const OrderedTiles &tiles, bool includeLocal);
    void setFiveRemoteParticipantLayout(QVBoxLayout *pageLayout, const OrderedTiles &tiles, bool includeLocal);
    void placeGridLayout(QVBoxLayout *pageLayout, const OrderedTiles &tiles, bool includeLocal, const FixedLayout &layout);
    int remoteStripIndexOf(const Conf_Meeting_Participant &participant) const;
    int pinnedStripIndexOf(const Conf_Meeting_Participant &participant) const;
    int stripIndexOf(QListWidget *strip, const Conf_Meeting_Participant &participant) const;
    // Null for a row out of range, including the -1 of a failed lookup, so the result of an index
    // search can be passed straight in.
    CustomGraphicsVideoView *stripTile(QListWidget *strip, int row) const;
    void addStripRow(QListWidget *strip, int row, CustomGraphicsVideoView *tile);
    void sizeStrip(QListWidget *strip);
    void updateHideButtonStyle();
    void updateRightArrow();
    int firstVisibleRow() const;
    int lastVisibleRow() const;
    void showCarouselAgain();
    // Back from the grid page to the carousel: stops the MCU viewer, resumes the feeds.
    void leaveGrid();
    void resumeVisibleVideos();
    void stopCarouselVideos();
    int mcuPageViewerId() const;
    void startMcuFrameWaitTimer();
    void stopMcuFrameWaitTimer();
    void closeConfirmationDialog();
    // gridEntry may be null; otherwise it receives the Grid action, or null if the menu was built
    // without one.
    QMenu *createLayoutMenu(bool withGrid, QAction **gridEntry);
    QPushButton *createLayoutButton(QWidget *parent);
    void pullFrame(int key, const Conf_Meeting_Participant &participant);
    void setTileSet(bool large);
    bool isWide() const;
    static int keyOf(const Conf_Meeting_Participant &participant);

    // A tile removed from a strip must leave this map in the same step, because its widget is
    // released with deleteLater and tile() would still find it.
    std::map<int, CustomGraphicsVideoView *> m_tileMap;
    VideoSessionLink *m_session = nullptr;
    // The carousel handlers act on two values: 5, where visible rows are subscribed, and 6, the
    // grid that Top and Bottom have to leave first.
    int m_layoutKind = 0;
    int m_previousLayoutKind = 0;
    QStackedLayout *m_pageStack = nullptr;
    QFrame *m_gridPage = nullptr;
    QVBoxLayout *m_gridPageLayout = nullptr;
    QFrame *m_participantPage = nullptr;
    QVBoxLayout *m_participantPageLayout = nullptr;
    CustomGraphicsVideoView *m_mainView = nullptr;
    QFrame *m_headerBar = nullptr;
    QListWidget *m_pinnedStrip = nullptr;
    QListWidget *m_remoteStrip = nullptr;
    QPushButton *m_leftArrow = nullptr;
    QPushButton *m_rightArrow = nullptr;
    QPushButton *m_hideButton = nullptr;
    QPushButton *m_layoutButton = nullptr;
    QLabel *m_carouselLabel = nullptr;
    QFrame *m_carouselBox = nullptr;
    QMenu *m_layoutMenu = nullptr;
    QFrame *m_gridHeaderBar = nullptr;
    CustomGraphicsVideoView *m_gridView = nullptr;
    QPushButton *m_gridLayoutButton = nullptr;
    QAction *m_gridEntry = nullptr;
    QFrame *m_shareStrip = nullptr;
    int m_localPin = 0;
    // Key of the participant in the main view, or 0 if nobody is maximized. While it is set, that
    // participant's tile is taken out of the strips.
    int m_maximizedPin = 0;
    int m_presenterPin = 0;
    QString m_speakerName;
    QString m_sharerName;
    bool m_presenterSharing = false;
    QString m_presenterName;
    AlertDialog *m_confirmationDialog = nullptr;
    // -1 means that no pin request is open. Any other value tells pinParticipant that the
    // confirmation has been given, so each way out of a request has to put -1 back.
    int m_pendingPinRow = -1;
    Conf_Meeting_Participant m_pendingPinParticipant;
    // Works like m_pendingPinRow, for unpinning. Setting it beforehand makes unPinParticipant act
    // without asking.
    int m_pendingUnpinRow = -1;
    Conf_Meeting_Participant m_pendingUnpinParticipant;
    QLabel *m_shareLabel = nullptr;
    int m_videoParticipantCount = 0;
    QMap<int, bool> m_feedMap;
    // Number of pinned rows at the last width pass. Its difference from the current count tells
    // how many cells the remote strip has to give up or get back.
    int m_pinnedStripCount = 0;
    QMap<int, QSharedPointer<QImage>> m_lastFrames;
    // A cell is 9 pixels wider than its tile, which makes the gap between tiles. Five cells less
    // the last gap are 5 * 169 - 9 = 836, the remote strip; two arrows of 36 and 18 pixels of
    // spacing bring that to 926, the carousel box.
    QSize m_itemSize{169, 120};
    QSize m_tileSize{160, 120};
    QSize m_remoteStripSize{836, 120};
    QSize m_carouselBoxSize{926, 120};
    QSize m_videoResolution{640, 480};
    bool m_carouselAtBottom = true;
    bool m_gridShown = false;
    int m_mcuPage = 1;
    McuDetails m_mcuDetails;
    QTimer *m_mcuWaitTimer = nullptr;
    bool m_gridPending = false;
    QTimer *m_frameTimer = nullptr;
    QTimer *m_mcuFrameTimer = nullptr;
    QElapsedTimer m_tickClock;
    qint64 m_lastTick = 0;
    qint64 m_lastReport = 0;
    double m_meanTickInterval = 0;
    int m_tickCount = 0;
    int m_mcuFrameWaitMs = 50000;
};
