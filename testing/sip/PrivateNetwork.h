#pragma once

#include <string>
#include <vector>

// Runs a test body inside a network namespace of its own (only loopback), so
// that an outside program started by the test cannot reach any network.
// enterOrRun() is called at the top of the test: inside the namespace it
// brings loopback up and returns kRunHere; outside it re-runs the same test
// of this executable under `unshare -n` and returns kDone with the child's
// result in *passed, or kNotAllowed (with *why) where namespaces cannot be made.
namespace PrivateNetwork {

enum Result { kRunHere, kDone, kNotAllowed };

Result enterOrRun(const std::string &testFilter, bool *passed, std::string *why);
// The same for a program: re-runs it with `args` inside the namespace.
Result enterOrRunProgram(const std::vector<std::string> &args, bool *passed, std::string *why);

// Starts `argv` (argv[0] a path) with stdout and stderr into `logFile`;
// returns the process id, or -1.
int spawn(const std::vector<std::string> &argv, const std::string &logFile);
// Ends a process this test started (SIGTERM, then SIGKILL after 3 s) and reaps it.
void stop(int pid);

} // namespace PrivateNetwork
