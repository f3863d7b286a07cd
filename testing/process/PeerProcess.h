/*
 * Spawns a child process and talks to it line by line through two pipes. The constructor starts
 * it, send and readLines carry the conversation, and closeInput gives the child end of file as the
 * signal to finish. exitStatus collects the result, and the destructor ends and reaps a child that
 * is still there.
 */
#pragma once

// A helper program of a test, started with its standard input and output on
// pipes: the test writes commands and reads the lines it prints.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kc::testing {

class PeerProcess {
public:
    PeerProcess(const std::string& program, const std::vector<std::string>& arguments)
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // The child must not keep the parent's ends: holding the write end of its own input, it
        // would never see end of file after closeInput.
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent drops the child's ends, so that reading m_out reports end of file once the
        // child has gone.
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~PeerProcess()
    {
        // Closing the input lets a child that reads to the end finish by itself; one still running
        // after five seconds is killed and reaped.
        closeInput();
        if (m_pid > 0 && exitStatus(std::chrono::milliseconds(5000)) == -1) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            close(m_out);
    }
    bool started() const { return m_pid > 0; }
    // Writes one command line.
    bool send(const std::string& line)
    {
        const std::string text = line + "\n";
        return m_in >= 0 && write(m_in, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    void closeInput()
    {
        if (m_in >= 0)
            close(m_in);
        m_in = -1;
    }
    // Lines read until `enough` says so or the time is up.
    std::vector<std::string> readLines(const std::function<bool(const std::vector<std::string>&)>& enough,
                                       std::chrono::milliseconds timeout = std::chrono::milliseconds(15000))
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        // `enough` sees every line since the start, including those returned by earlier calls. The
        // 50 ms poll slices bring the deadline back into view while the child is silent.
        while (!enough(m_lines) && std::chrono::steady_clock::now() < until) {
            pollfd fd{m_out, POLLIN, 0};
            if (poll(&fd, 1, 50) <= 0)
                continue;
            char chunk[4096];
            const ssize_t n = read(m_out, chunk, sizeof chunk);
            if (n <= 0)
                break;
            m_pending.append(chunk, static_cast<size_t>(n));
            // Only complete lines move on: after "ab\ncd", "ab" is a line and "cd" waits in
            // m_pending for its newline.
            for (size_t end; (end = m_pending.find('\n')) != std::string::npos; m_pending.erase(0, end + 1))
                m_lines.push_back(m_pending.substr(0, end));
        }
        return m_lines;
    }
    // The exit status, or -1 when the process is still running after `timeout`.
    int exitStatus(std::chrono::milliseconds timeout)
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        do {
            int status = 0;
            // Checked before the clock, so a zero timeout still looks once. Clearing m_pid keeps
            // the destructor from signalling a number the system may have given to another
            // process.
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                // A child ended by a signal has no exit status and is reported as 128.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < until);
        return -1;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
    std::string m_pending;
    std::vector<std::string> m_lines;
};


} // namespace kc::testing
