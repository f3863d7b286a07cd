/*
 * Swaps the engine's log function for one that keeps the lines in memory, so that a test can check
 * what was logged. The lines are shared by the whole process and emptied by each new capture, so
 * use one capture at a time.
 */
#pragma once

#include "MeetingInterface.h"

#include <mutex>
#include <string>
#include <vector>

// Stands in for the engine's ScreenShareLog while a test runs: records every
// line handed to it.
class LogCapture {
public:
    struct Line {
        int level;
        std::string file;
        std::string function;
        std::string text;
    };

    LogCapture()
    {
        lines().clear();
        MeetingInterface::setScreenShareLog(&record);
    }
    ~LogCapture() { MeetingInterface::setScreenShareLog(nullptr); }

    static std::vector<Line> &lines()
    {
        static std::vector<Line> all;
        return all;
    }
    // Matches a whole line, not a part of one.
    bool contains(const std::string &text) const
    {
        for (const Line &line : lines())
            if (line.text == text)
                return true;
        return false;
    }

private:
    static void record(int level, const char *file, const char *function, int, const char *text)
    {
        lines().push_back({level, file, function, text});
    }
};
