#pragma once

#include <string>

namespace mattex {

// The process-wide debug log of the removers: "bg_blur.log" in the current
// directory, rolled over at 1,000,000 bytes with 5 files kept. Shared by all
// instances; writes are serialised by the logger.
class DebugLog {
public:
    // Opens the log once per process; later calls do nothing. A file that
    // cannot be created leaves the log closed (records are dropped).
    static void open();
    static bool isOpen();
    // Writes one debug record when the log is open.
    static void write(const std::string &record);
};

}  // namespace mattex
