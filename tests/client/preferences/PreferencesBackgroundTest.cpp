// The background strip of the Audio & Video Setup page and the live preview
// through libmattex, with camera frames fed in as the camera driver would
// and the shipped models and pictures.

#include "PreferencesBackgroundFixture.h"

#include <QBuffer>
#include <QGraphicsView>
#include <QListWidget>
#include <QPointer>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

using namespace preferences_test;

namespace {

const char kAstronaut[] = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";

// A file of `bytes` bytes: a picture followed by padding, or `fill` bytes alone.
QString fileOfSize(const QString &name, qint64 bytes, char fill = 0)
{
    const QString path = QDir::homePath() + QLatin1Char('/') + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QImage picture(32, 18, QImage::Format_RGB32);
    // The fill byte also picks the picture: zero gives blue, anything else green. Two files of
    // equal length therefore still differ in content.
    picture.fill(fill == 0 ? Qt::blue : Qt::green);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // Pads behind the PNG data up to the wanted length. If bytes is smaller than the PNG itself,
    // nothing is added and the file is longer than asked.
    png.append(QByteArray(int(bytes) - png.size(), fill));
    file.write(png);
    // The QFile destructor flushes and closes the file on return, so the caller finds the full
    // length on disk.
    return path;
}

// Mean absolute difference of two same-sized pictures over a rectangle.
double meanDifference(const QImage &a, const QImage &b, const QRect &area)
{
    double sum = 0;
    int n = 0;
    // QRect's bottom() and right() are inclusive, hence <=. QRect(4, 10, 12, 90) covers x 4 to 15
    // and y 10 to 99, which is 1080 pixels.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x, ++n) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    // Averages over three channels per pixel, giving 0 to 255. The area must not be empty and must
    // lie inside both pictures.
    return sum / (3.0 * n);
}

TEST_F(PreferencesBackground, StripSelectsTheSavedChoice)
{
    struct Case {
        const char *type, *image;
        int selected;
        const char *storedImage;
    };
    // Opening the dialog also rewrites the stored image to suit the type: Blur saved with
    // office-bg.png selects row 1 and leaves blur.png behind.
    const Case cases[] = {
        {"", "", 0, "none.png"},
        {"Blur", "office-bg.png", 1, "blur.png"},
        {"Image", "stars-bg.png", 4, "stars-bg.png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        store("BackgroundReplacementType", c.type);
        store("BackgroundReplacementImage", c.image);
        open();
        EXPECT_EQ(strip->count(), 8) << "seven choices and the import entry";
        EXPECT_EQ(strip->currentRow(), c.selected);
        EXPECT_EQ(stored("BackgroundReplacementImage").toString(), QLatin1String(c.storedImage));
        // The next turn needs a new dialog, which reads the values stored for it.
        delete dialog.data();
    }
}

TEST_F(PreferencesBackground, ImportTakesUpToTenMegabytesAndTellsPicturesApartByContent)
{
    open();
    // The chooser captures this by reference, so each later assignment decides what the next press
    // on the import entry picks.
    QString chosen;
    dialog->setBackgroundFileChooser([&] { return chosen; });
    const int importRow = 7;

    // One byte above 10 * 1024 * 1024 = 10485760; the strip must stay at eight entries.
    chosen = fileOfSize(QStringLiteral("big.png"), 10485761);
    press(importRow);
    EXPECT_EQ(strip->count(), 8);
    EXPECT_EQ(bannerText(dialog), QStringLiteral("Maximum limit [10 MB] on Image size exceeded"));

    chosen = fileOfSize(QStringLiteral("limit.png"), 10485760);
    press(importRow);
    ASSERT_EQ(strip->count(), 9);
    EXPECT_EQ(strip->currentRow(), 7) << "the custom tile stands before the import entry";
    EXPECT_EQ(bannerText(dialog), QString());
    EXPECT_TRUE(dialog->isPageChanged(PreferencesDialog::VideoPage));
    EXPECT_EQ(QFileInfo(assetsFolder() + "custom-bg.png").size(), 10485760);

    // Save, then a new picture of exactly the same size still counts as a
    // change for a running stream.
    media.videoStarted = true;
    button(dialog, "saveButton")->click();
    EXPECT_TRUE(media.calls.contains("changeBackgroundReplacementSettings"));
    delete dialog.data();
    // Without this the call recorded by the first Save would satisfy the last check.
    media.calls.clear();
    open();
    dialog->setBackgroundFileChooser([&] { return chosen; });
    // Same length as the saved picture but green instead of blue, so comparing sizes alone would
    // miss the change.
    chosen = fileOfSize(QStringLiteral("same-size.png"), 10485760, 1);
    // The custom tile now holds row 7 and has pushed the import entry to row 8. The count then
    // stays at nine because the new picture replaces the old one.
    press(8);
    ASSERT_EQ(strip->count(), 9);
    EXPECT_TRUE(dialog->isPageChanged(PreferencesDialog::VideoPage));
    button(dialog, "saveButton")->click();
    EXPECT_TRUE(media.calls.contains("changeBackgroundReplacementSettings"));
}

class PreferencesBackgroundWithVideo : public PreferencesBackground {
protected:
    PreferencesBackgroundWithVideo() { videoAccount = true; }
};

TEST_F(PreferencesBackgroundWithVideo, CancelAfterKeepEditingStillUndoesAnImport)
{
    const QString custom = assetsFolder() + "custom-bg.png";
    // QFile::copy does not overwrite an existing file, so the target has to go first.
    QFile::remove(custom);
    ASSERT_TRUE(QFile::copy(fileOfSize(QStringLiteral("original.png"), 4000), custom));
    open();
    QString chosen = fileOfSize(QStringLiteral("imported.png"), 4000, 1); // same size, other picture
    dialog->setBackgroundFileChooser([&] { return chosen; });
    press(strip->count() - 1);
    ASSERT_NE(QFileInfo(custom).size(), 0);
    auto content = [](const QString &path) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    };
    // The import writes to the assets folder at once, before any Save, which is why Cancel has
    // something to undo.
    EXPECT_EQ(content(custom), content(chosen));

    button(dialog, "closeButton")->click();
    QWidget *prompt = visibleAlert(dialog);
    ASSERT_NE(prompt, nullptr);
    // Escape dismisses the prompt and keeps the window open, so the import's undo state must
    // survive until Cancel is clicked.
    QTest::keyClick(prompt, Qt::Key_Escape);
    QCoreApplication::processEvents();
    button(dialog, "cancelButton")->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(content(custom), content(QDir::homePath() + "/original.png"));
    // The backup copy must be gone as well once the original is back.
    EXPECT_FALSE(QFile::exists(assetsFolder() + "custom-bg-bk.png"));
}

TEST_F(PreferencesBackground, PreviewReplacesTheBackgroundOfTheCameraFrame)
{
    cv::Mat photo = cv::imread(kAstronaut, cv::IMREAD_COLOR);
    ASSERT_FALSE(photo.empty());
    cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(200, 200, 200));
    // The target already has the right size and type, so resize() writes straight into frame. The
    // photo fills x 80 to 559 and leaves a grey strip 80 pixels wide on either side.
    cv::resize(photo, frame(cv::Rect(80, 0, 480, 480)), cv::Size(480, 480), 0, 0, cv::INTER_AREA);
    cv::Mat bgra;
    cv::cvtColor(frame, bgra, cv::COLOR_BGR2BGRA);

    open();
    showFrame(bgra); // the first frame sizes the preview
    const QImage plain = showFrame(bgra);
    EXPECT_EQ(widget(dialog, "localView")->size(), QSize(146, 110));
    EXPECT_TRUE(widget(dialog, "noCameraLabel")->isHidden());

    press(3); // office picture
    EXPECT_EQ(strip->currentRow(), 3);
    const QImage replaced = showFrame(bgra);
    ASSERT_EQ(plain.size(), replaced.size());
    saveScreenshot(widget(dialog, "cameraPreviewFrame"), QStringLiteral("preferences_background_preview"));
    // Preview 144 x 108 for 640 x 480: the grey sides and the wall beside the
    // hair are background, the suit's front is the person.
    const double sides = meanDifference(plain, replaced, QRect(4, 10, 12, 90));
    // The suit's limit is relative to the sides: if the sides change by 60, the suit must change
    // by less than 30.
    const double suit = meanDifference(plain, replaced, QRect(50, 80, 25, 20));
    EXPECT_GT(sides, 20.0);
    EXPECT_LT(suit, sides / 2);

    // Row 0 is the choice without a replacement, so the preview must return to the plain picture.
    press(0);
    const QImage again = showFrame(bgra);
    // Leaves out two pixels along each edge, so 146 x 110 is compared over 142 x 106.
    EXPECT_LT(meanDifference(plain, again, again.rect().adjusted(2, 2, -2, -2)), 1.0);
}

TEST_F(PreferencesBackground, AnUnreadableBackgroundPictureFallsBackToTheCameraPicture)
{
    QFile broken(assetsFolder() + "custom-bg.png");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    store("BackgroundReplacementType", "Image");
    store("BackgroundReplacementImage", "custom-bg.png");
    open();
    // The scalar is in B, G, R, A order, so the preview should show red 200, green 120, blue 10.
    cv::Mat bgra(360, 640, CV_8UC4, cv::Scalar(10, 120, 200, 255));
    const QImage shown = showFrame(bgra);
    // 640 x 360 scales to 160 x 90, and the view is two pixels larger each way, as with 146 x 110
    // for 144 x 108. The pixel read below lies near its centre.
    EXPECT_EQ(widget(dialog, "localView")->size(), QSize(162, 92));
    EXPECT_EQ(QColor(shown.pixel(80, 46)), QColor(200, 120, 10));
    EXPECT_EQ(bannerText(dialog), QStringLiteral("The background picture could not be loaded"));
}

} // namespace
