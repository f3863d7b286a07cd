/*
 * Re-executes the running test program under `unshare -n` and manages helper processes for tests.
 * Outside, enterOrRunProgram() probes whether a namespace can be made, then starts a copy of the
 * executable with kMarker in its environment and waits for it. The copy comes to the same
 * function, finds the marker, sets up loopback and goes on with the test body. spawn() does not
 * wait for its child, so a later stop() has to reap it.
 */
#include "PrivateNetwork.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <net/if.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char **environ;

namespace PrivateNetwork {
namespace {

const char *const kMarker = "KC_PRIVATE_NETWORK";

// Loopback up, plus 127.0.0.2/32 as a second address: baresip takes no
// loopback-only host as a network and would open no SIP listener.
bool loopbackUp()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    // The current flags are read first, so that setting the two new bits keeps the others.
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    ok = ok && ioctl(fd, SIOCSIFFLAGS, &request) == 0;

    ifreq alias{};
    std::strncpy(alias.ifr_name, "lo:1", IFNAMSIZ - 1);
    auto *address = reinterpret_cast<sockaddr_in *>(&alias.ifr_addr);
    address->sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.2", &address->sin_addr);
    ok = ok && ioctl(fd, SIOCSIFADDR, &alias) == 0;
    // A host address: replies to it then leave from it, not from 127.0.0.1.
    inet_pton(AF_INET, "255.255.255.255", &address->sin_addr);
    ok = ok && ioctl(fd, SIOCSIFNETMASK, &alias) == 0;
    close(fd);
    return ok;
}

// Blocks until the child ends. Death by a signal gives -1, so a crashed test run counts as not
// passed.
int run(const std::vector<std::string> &argv, char **env)
{
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), env) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

Result enterOrRun(const std::string &testFilter, bool *passed, std::string *why)
{
    return enterOrRunProgram({"--gtest_filter=" + testFilter}, passed, why);
}

Result enterOrRunProgram(const std::vector<std::string> &args, bool *passed, std::string *why)
{
    if (getenv(kMarker)) {
        loopbackUp();
        return kRunHere;
    }
    // Probing with /bin/true tells a refused namespace apart from a failing test, as both would
    // end in a nonzero status.
    if (run({"/usr/bin/unshare", "-n", "/bin/true"}, environ) != 0) {
        *why = "network namespaces are not allowed here (unshare -n failed); run as root or "
               "with unprivileged user namespaces to include this test";
        return kNotAllowed;
    }
    // readlink() writes no terminator; the zeroed buffer and the spare byte supply it.
    char self[4096] = {0};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
        *why = "cannot find the test program";
        return kNotAllowed;
    }
    std::vector<std::string> environment;
    for (char **e = environ; *e; ++e)
        environment.push_back(*e);
    // Must come before the pointers are taken below: growing the vector may move its strings and
    // leave them dangling.
    environment.push_back(std::string(kMarker) + "=1");
    std::vector<char *> env;
    for (std::string &entry : environment)
        env.push_back(&entry[0]);
    env.push_back(nullptr);
    std::vector<std::string> argv = {"/usr/bin/unshare", "-n", self};
    argv.insert(argv.end(), args.begin(), args.end());
    *passed = run(argv, env.data()) == 0;
    return kDone;
}

int spawn(const std::vector<std::string> &argv, const std::string &logFile)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // Runs after descriptor 1 is opened, so both streams share one file offset and don't overwrite
    // each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

void stop(int pid)
{
    // kill() takes 0 and negative numbers as process groups or every process, so a failed spawn's
    // -1 must stop here.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 30; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace PrivateNetwork
