// Under Xvfb with the real libtandrel.so and the service doubles: a user
// shares a window, the controller's shared-screen viewer decodes it, and the
// video window shows it in the main view of its carousel with the
// presenter's cursor (relayed by the controller) at the sent position.

#include "SharingFixture.h"

#include "ControllerVideoSession.h"
#include "MouseCanvas.h"
#include "ScreenViewerOperations.h"
#include "CustomGraphicsVideoView.h"
#include "VideoDialog.h"

#include <QDir>
#include <QGraphicsPixmapItem>
#include <QCursor>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QTimer>

using namespace sharing_test;

namespace {

const QColor kShared(30, 90, 200);

class SharedScreenInWindow : public SharingTest {
protected:
    void TearDown() override
    {
        dialog.reset();
        VideoSessionLink::setInstance(nullptr);
        link.reset();
        stopSharing();
        SharingTest::TearDown();
    }
    std::unique_ptr<ControllerVideoSession> link;
    std::unique_ptr<VideoDialog> dialog;
};

} // namespace

TEST_F(SharedScreenInWindow, MainViewShowsTheShareAndTheCursor)
{
    QLabel shared;
    shared.setStyleSheet(QStringLiteral("background: rgb(30, 90, 200); color: white; font-size: 40px;"));
    shared.resize(480, 320);
    shared.move(100, 80);
    shared.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shared));
    QTimer ticker;
    int n = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] { shared.setText(QString::number(++n)); });
    ticker.start(50);

    signIn(*controller);
    setPreference("WindowID", qulonglong(shared.winId()));
    startSharing();

    link = std::make_unique<ControllerVideoSession>(controller.get());
    VideoSessionLink::setInstance(link.get());
    dialog = std::make_unique<VideoDialog>(nullptr, controller.get());
    dialog->setVideoResolution(640, 480);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    dialog->addChatToVideo(nullptr);
    // Beside the shared window, which the capture reads from the screen.
    dialog->move(700, 0);
    shared.raise();
    QTest::qWait(100);
    // The presenter role was passed and accepted: the video area waits for the shared screen.
    dialog->on_handlePresenterRoleOnVideo(QStringLiteral("Presenter"));
    dialog->on_displayScreenSharingText(true);
    ASSERT_NE(dialog->videoFrame()->mainView(), nullptr);
    EXPECT_TRUE(dialog->videoFrame()->mainView()->loaderShown());

    ASSERT_TRUE(waitUntil([&] { return nodeMessages("cluster").size() >= 5; }, 60000)) << "no stream";
    controller->initializeViewer(controller->getConferenceInfo(), controller->getMeetingParticipantID());
    VideoFrame *frame = dialog->videoFrame();
    ASSERT_TRUE(waitUntil([&] { return frame->mainView() && frame->mainView()->placeholderState() == 4; }, 60000))
        << "no shared-screen frame in the main view";
    CustomGraphicsVideoView *main = frame->mainView();
    // The picture the main view paints is the shared window's.
    const QRect picture = main->displayRect();
    const QImage &painted = *main->lastFrame();
    const QColor framed = painted.pixelColor(painted.width() * 3 / 4, painted.height() / 2);
    EXPECT_LT(std::abs(framed.blue() - kShared.blue()), 40) << framed.name().toStdString();
    EXPECT_LT(std::abs(framed.red() - kShared.red()), 40) << framed.name().toStdString();
    // And the screen shows it (the tiles paint on an OpenGL viewport here, which
    // QWidget::grab does not show), where the test's screen is large enough
    // (scripts/test.sh runs 1920 x 1080).
    QTest::qWait(200);
    const QPoint at = main->mapToGlobal(QPoint(picture.left() + picture.width() * 3 / 4, picture.center().y()));
    if (main->screen()->geometry().contains(at)) {
        const QColor shown = main->screen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixelColor(0, 0);
        EXPECT_LT(std::abs(shown.blue() - kShared.blue()), 40) << shown.name().toStdString();
        EXPECT_LT(std::abs(shown.red() - kShared.red()), 40) << shown.name().toStdString();
    }

    // The presenter's cursor records, relayed by the controller to the tile;
    // stamps above the engine's own so that its records stay older.
    ASSERT_NE(main->mouseCanvas(), nullptr);
    const int w = main->lastFrame()->width(), h = main->lastFrame()->height();
    const double scale = std::min(double(main->width()) / w, double(main->height()) / h);
    const qint64 stamp = qint64(1) << 62;
    controller->on_mousePayload(MousePayload{h, w, w / 2, h / 2, h, w, stamp});
    ASSERT_TRUE(waitUntil([&] { return main->cursorShown() && main->cursorItem(); }, 20000));
    controller->on_mousePayload(MousePayload{h, w, w / 4, h / 3, h, w, stamp + 1});
    EXPECT_TRUE(waitUntil([&] {
        return main->cursorShown() && main->cursorItem()
            && std::abs(main->cursorItem()->pos().x() - w / 4 * scale) < 2
            && std::abs(main->cursorItem()->pos().y() - h / 3 * scale) < 2;
    }, 5000)) << "the cursor is not at the sent position";
    EXPECT_TRUE(main->mouseCanvas()->isVisible());
    QDir().mkpath(KC_SCREENSHOT_DIR);
    const QRect window = dialog->frameGeometry();
    dialog->screen()->grabWindow(0, window.x(), window.y(), window.width(), window.height())
        .save(KC_SCREENSHOT_DIR "/window-shared-screen.png");

    QSignalSpy viewerDown(controller->screenViewerOperations(), &ScreenViewerOperations::sig_screenShareViewerUninitComplete);
    controller->uninitViewer();
    waitUntil([&] { return viewerDown.count() == 1; }, 30000);
}
