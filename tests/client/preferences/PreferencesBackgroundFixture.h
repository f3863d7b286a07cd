/*
 * Puts the configuration and background assets into a known state before each test, then offers
 * the steps the tests are built from. open() shows the dialog and finds the strip, press() clicks
 * a tile in it, and showFrame() hands a picture to the dialog and grabs what the preview draws.
 * The strip must have been looked up in the current dialog before press() is called.
 */
#pragma once

// The fixture of the background strip's tests: a signed-in meeting of a
// video account (the strip shows only with video) with the shipped models and
// pictures in the user's background folder.

#include "ConfigFileParser.h"
#include "PreferencesMeetingFixture.h"
#include "Utilities.h"

#include <QGraphicsView>
#include <QListWidget>

#include <opencv2/core.hpp>

#include <cstring>

namespace preferences_test {

inline QString assetsFolder() { return Utilities::getInstance()->getApplicationDataFolderPath() + QStringLiteral("/bgrp/assets/"); }

class PreferencesBackground : public PreferencesInMeeting {
protected:
    PreferencesBackground() { videoAccount = true; }

    void SetUp() override
    {
        PreferencesInMeeting::SetUp();
        // The shipped landscape model (256 x 144).
        QFile config(ConfigFileParser::configFilePath());
        ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write(("<root><TandrelSettings><WebConferenceURL>" + service.baseUrl() +
                      "</WebConferenceURL><AddressCheckHost>127.0.0.1</AddressCheckHost><AddressCheckPort>9"
                      "</AddressCheckPort><BackgroundReplacementModelWidth>256</BackgroundReplacementModelWidth>"
                      "<BackgroundReplacementModelHeight>144</BackgroundReplacementModelHeight>"
                      "<BackgroundReplacementSkipRate>1</BackgroundReplacementSkipRate></TandrelSettings></root>\n")
                         .c_str());
        config.close();
        // Clears what an earlier test left behind, such as an imported custom-bg.png, so that the
        // row numbers the tests use hold.
        QDir(Utilities::getInstance()->getApplicationDataFolderPath() + "/bgrp").removeRecursively();
        ASSERT_TRUE(Utilities::getInstance()->copyDirectory(QStringLiteral(KC_SHARE_DIR "/bgrp"),
                                                            Utilities::getInstance()->getApplicationDataFolderPath() + "/bgrp"));
    }
    void open()
    {
        controller->setVOIPEnabled(true);
        PreferencesInMeeting::open();
        strip = widget<QListWidget>(dialog, "backgroundImageList");
    }

    void press(int row)
    {
        // A failed ASSERT here leaves only press(); the calling test carries on.
        auto *tile = qobject_cast<QGraphicsView *>(strip->itemWidget(strip->item(row)));
        ASSERT_NE(tile, nullptr);
        ASSERT_TRUE(tile->isVisible() && tile->isEnabled()) << "a tile the user cannot press";
        QTest::mouseClick(tile->viewport(), Qt::LeftButton);
    }

    // One camera frame (BGRA) through the streaming camera's slot; returns
    // what the preview then shows.
    QImage showFrame(const cv::Mat &bgra)
    {
        // The array comes from new[], so the shared pointer needs a deleter with delete[]. The
        // single memcpy relies on a continuous Mat of four bytes per pixel: 640 x 480 makes
        // 1228800 bytes.
        QSharedPointer<unsigned char> pixels(new unsigned char[bgra.total() * 4], [](unsigned char *p) { delete[] p; });
        std::memcpy(pixels.data(), bgra.data, bgra.total() * 4);
        QMetaObject::invokeMethod(dialog, "on_displayFrame", Q_ARG(QSharedPointer<unsigned char>, pixels),
                                  Q_ARG(QSharedPointer<unsigned char>, pixels), Q_ARG(int, bgra.cols),
                                  Q_ARG(int, bgra.rows));
        return widget(dialog, "localView")->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // Points into the open dialog, so it must be looked up again after that dialog is deleted.
    QListWidget *strip = nullptr;
};

} // namespace preferences_test
