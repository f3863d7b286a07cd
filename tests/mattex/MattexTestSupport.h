#pragma once

#include "Bg_change.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <initializer_list>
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

// A rough hand-made mask of a photo: 255 surely the person, 0 surely
// background, 128 undecided.
inline cv::Mat roughMask(cv::Size size, std::initializer_list<cv::Rect> background,
                         std::initializer_list<cv::Rect> person)
{
    cv::Mat rough(size, CV_8UC1, cv::Scalar(128));
    for (const cv::Rect &r : background)
        rough(r).setTo(0);
    for (const cv::Rect &r : person)
        rough(r).setTo(255);
    return rough;
}

// Debian's photos of a person: python3-skimage's astronaut (512 x 512) and
// opencv-doc's football player (548 x 342), each with its rough mask.
inline cv::Mat astronautPhoto()
{
    return cv::imread("/usr/lib/python3/dist-packages/skimage/data/astronaut.png", cv::IMREAD_COLOR);
}

inline cv::Mat astronautRoughMask()
{
    // Background: the wall beside the hair and the shuttle's side (the flag is
    // left undecided: the landscape model takes part of it for the person).
    // Person: the suit's front, and the face below.
    cv::Mat rough = roughMask({512, 512}, {{305, 0, 50, 200}, {465, 0, 47, 270}}, {{90, 320, 170, 170}});
    cv::ellipse(rough, cv::Point(225, 115), cv::Size(40, 50), 0, 0, 360, cv::Scalar(255), cv::FILLED);
    return rough;
}

inline cv::Mat footballerPhoto()
{
    return cv::imread("/usr/share/doc/opencv-doc/examples/data/messi5.jpg", cv::IMREAD_COLOR);
}

inline cv::Mat footballerRoughMask()
{
    // Background: crowd at the top left and right, grass at the bottom left.
    // Person: shirt and shorts.
    return roughMask({548, 342}, {{0, 0, 150, 80}, {470, 0, 78, 150}, {0, 290, 200, 52}},
                     {{215, 135, 65, 80}, {245, 220, 60, 30}});
}

}  // namespace mattex_test
