#include "DebugLog.h"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace mattex {
namespace {

constexpr size_t kMaxFileBytes = 1000000;
// spdlog counts the rolled-over files; with the live one that makes 5.
constexpr size_t kRolledFiles = 4;

std::once_flag g_openOnce;
std::shared_ptr<spdlog::logger> g_logger;
std::atomic<bool> g_open{false};

}  // namespace

void DebugLog::open()
{
    std::call_once(g_openOnce, [] {
        try {
            auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>("bg_blur.log", kMaxFileBytes,
                                                                               kRolledFiles);
            g_logger = std::make_shared<spdlog::logger>("mattex", std::move(sink));
            g_logger->set_pattern("%Y-%m-%d %H:%M:%S.%e %-5l [%t] %v");
            g_logger->set_level(spdlog::level::debug);
            // Records must survive a crash of the caller, as the preview runs on the GUI thread.
            g_logger->flush_on(spdlog::level::debug);
            g_open = true;
        } catch (const spdlog::spdlog_ex &) {
            g_logger.reset();
        }
    });
}

bool DebugLog::isOpen()
{
    return g_open;
}

void DebugLog::write(const std::string &record)
{
    if (g_open)
        g_logger->debug(record);
}

}  // namespace mattex
