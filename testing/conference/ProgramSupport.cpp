/*
 * Covers what a double's program does around its servers: reading options, exchanging files,
 * making random tokens and waiting to be ended. The functions share no state, but the signal pair
 * depends on order: threads inherit the mask blockTerminationSignals sets, so it has to run before
 * they exist. File and option failures are reported through the return value.
 */
#include "ProgramSupport.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>

namespace kc::testing {

std::optional<std::map<std::string, std::string>> parseOptions(int argc, char** argv,
                                                               const std::vector<std::string>& valued,
                                                               const std::vector<std::string>& flags)
{
    std::map<std::string, std::string> options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
            options[name] = "1";
            continue;
        }
        if (std::find(valued.begin(), valued.end(), name) == valued.end()) {
            std::cerr << argv[0] << ": unknown option " << name << "\n";
            return std::nullopt;
        }
        if (i + 1 >= argc) {
            std::cerr << argv[0] << ": " << name << " needs a value\n";
            return std::nullopt;
        }
        // The next argument is taken as it stands, even when it looks like an option, and ++i
        // keeps the loop from reading it as a name. A repeated option keeps its last value.
        options[name] = argv[++i];
    }
    return options;
}

bool writeFileAtomically(const std::string& path, const std::string& text)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path target(path);
    if (target.has_parent_path())
        fs::create_directories(target.parent_path(), error);
    const fs::path temporary = target.string() + ".tmp";
    {
        // The inner block closes the file before the rename, so the target's name only ever moves
        // to fully written text.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush())
            return false;
    }
    fs::rename(temporary, target, error);
    return !error;
}

bool readFile(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

namespace {

sigset_t terminationSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

} // namespace

void blockTerminationSignals()
{
    const sigset_t set = terminationSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int waitForTermination()
{
    // sigwait needs its signals blocked, hence the same set as in blockTerminationSignals.
    const sigset_t set = terminationSignals();
    int signal = 0;
    sigwait(&set, &signal);
    return signal;
}

std::string randomText(std::size_t length)
{
    static const char kCharacters[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    std::random_device seed;
    std::mt19937 random(seed());
    // Both ends are included and sizeof counts the closing NUL, so the last valid index is the
    // size minus 2.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kCharacters - 2);
    std::string out;
    for (std::size_t i = 0; i < length; ++i)
        out += kCharacters[pick(random)];
    return out;
}

} // namespace kc::testing
