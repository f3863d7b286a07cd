#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kc::testing {

// Small helpers shared by the doubles' programs.

// "--name value" pairs after the program name. Flags listed in `flags` take no
// value. Returns nullopt (after printing why) on an unknown option or a
// missing value.
std::optional<std::map<std::string, std::string>> parseOptions(int argc, char** argv,
                                                               const std::vector<std::string>& valued,
                                                               const std::vector<std::string>& flags);

// Writes text to path atomically (temporary file, then rename), creating the
// missing folders. False on failure.
bool writeFileAtomically(const std::string& path, const std::string& text);

// Reads a whole file into `text`. False when it cannot be read.
bool readFile(const std::string& path, std::string& text);

// Call first in main, before any thread starts: blocks SIGINT and SIGTERM in
// this thread and every thread started later, so that waitForTermination
// receives them instead of a server thread dying of them.
void blockTerminationSignals();
// Blocks until SIGINT or SIGTERM arrives; returns the signal number.
int waitForTermination();

// A printable random text of `length` letters and digits.
std::string randomText(std::size_t length);

} // namespace kc::testing
