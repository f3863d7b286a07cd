#pragma once

#include "Bg_change.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <string>

namespace mattex_test {

inline std::string testModel(const char *name)
{
    return std::string(MATTEX_TEST_DATA) + "/models/" + name + ".onnx";
}

inline std::string shippedModel(const char *name)
{
    return std::string(KC_SHARE_DIR) + "/bgrp/models/" + name + ".onnx";
}

// A BGR frame of one colour; with the test models blue above 128 is the person.
inline cv::Mat uniformFrame(int cols, int rows, int blue)
{
    return cv::Mat(rows, cols, CV_8UC3, cv::Scalar(blue, 40, 200));
}

// Debian's photo of a person (python3-skimage's astronaut, 512 x 512), and a
// rough hand-made mask of it: 255 surely the person, 0 surely background,
// 128 undecided. Both scaled to cols x rows.
inline cv::Mat astronautPhoto()
{
    return cv::imread("/usr/lib/python3/dist-packages/skimage/data/astronaut.png", cv::IMREAD_COLOR);
}

inline cv::Mat astronautRoughMask()
{
    cv::Mat rough(512, 512, CV_8UC1, cv::Scalar(128));
    // Sure background: the wall beside the hair and the shuttle's side. (The
    // flag is left undecided: the landscape model takes part of it for the person.)
    rough(cv::Rect(305, 0, 50, 200)).setTo(0);
    rough(cv::Rect(465, 0, 47, 270)).setTo(0);
    // Sure person: face and the suit's front.
    cv::ellipse(rough, cv::Point(225, 115), cv::Size(40, 50), 0, 0, 360, cv::Scalar(255), cv::FILLED);
    rough(cv::Rect(90, 320, 170, 170)).setTo(255);
    return rough;
}

// opencv-doc's football player (548 x 342) with its rough mask, as above.
inline cv::Mat footballerPhoto()
{
    return cv::imread("/usr/share/doc/opencv-doc/examples/data/messi5.jpg", cv::IMREAD_COLOR);
}

inline cv::Mat footballerRoughMask()
{
    cv::Mat rough(342, 548, CV_8UC1, cv::Scalar(128));
    // Sure background: crowd at the top left and right, grass at the bottom left.
    rough(cv::Rect(0, 0, 150, 80)).setTo(0);
    rough(cv::Rect(470, 0, 78, 150)).setTo(0);
    rough(cv::Rect(0, 290, 200, 52)).setTo(0);
    // Sure person: shirt and shorts.
    rough(cv::Rect(215, 135, 65, 80)).setTo(255);
    rough(cv::Rect(245, 220, 60, 30)).setTo(255);
    return rough;
}

}  // namespace mattex_test
