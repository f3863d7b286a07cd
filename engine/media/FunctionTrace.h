#pragma once

// Entry and duration lines of the share, camera and scaling exports: holds
// `lock` for the scope and logs
//   "Function [<name>] Thread ID : <id>" at entry and
//   "Function [<name>] Execution Duration :<ms> ms" after the lock is released.

#include <chrono>
#include <mutex>

namespace tandrel::media {

class FunctionTrace {
public:
    FunctionTrace(const char* name, std::mutex& lock, int level);
    ~FunctionTrace();
    FunctionTrace(const FunctionTrace&) = delete;
    FunctionTrace& operator=(const FunctionTrace&) = delete;

private:
    const char* m_name;
    std::unique_lock<std::mutex> m_hold;
    const int m_level;
    const std::chrono::steady_clock::time_point m_start;
};

} // namespace tandrel::media
