// The image scaling exports: a handle table over ImageScaler objects.

#include "base/Logging.h"
#include "media/FunctionTrace.h"
#include "media/ImageScaler.h"
#include "tandrel/ImageScale.h"

#include <map>
#include <memory>
#include <mutex>

namespace {

using tandrel::base::scoped_refptr;
using tandrel::media::FunctionTrace;
using tandrel::media::ImageScaler;

constexpr const char kSourceFile[] = "screen_share_interface";

struct ScalerHandle {
    int32_t number = 0;
    int32_t busy = 0; // non-zero while the handle is created or removed
    scoped_refptr<ImageScaler> scaler;
    ScaleImageConfig config {};
};

// Handle numbers start at 1 and are never reused; a handle's own lock stays
// in the lock table after the handle is gone, so a late call on a removed
// number still serialises and reports "Invalid Handle".
struct ScalerTables {
    // Guards only `counter`; the two maps belong to tableLock.
    std::mutex counterLock;
    int32_t counter = 1;
    std::mutex tableLock;
    std::map<int32_t, std::unique_ptr<std::mutex>> locks;
    std::map<int32_t, std::unique_ptr<ScalerHandle>> handles;
};

ScalerTables& Tables()
{
    // Never deleted: a plain static object would be destroyed at exit, possibly while another
    // thread still uses one of its mutexes.
    static ScalerTables* tables = new ScalerTables; // lives until the process ends
    return *tables;
}

// The pointer stays good after tableLock is released, because entries of `locks` are never erased
// and each mutex sits in its own allocation. Returns null for a number that was never handed out.
// tableLock must be free again before the caller waits on the result: a thread that holds a
// handle's lock takes tableLock next, so waiting in the other order could deadlock.
std::mutex* HandleLock(int32_t number)
{
    ScalerTables& tables = Tables();
    std::lock_guard<std::mutex> hold(tables.tableLock);
    auto found = tables.locks.find(number);
    return found == tables.locks.end() ? nullptr : found->second.get();
}

void LogInvalidHandle(const char* function, int32_t number)
{
    tandrel::base::LogPrintf(tandrel::base::LOG_ERROR, kSourceFile, function, __LINE__, "Invalid Handle [0x%X]",
                             static_cast<unsigned>(number));
}

} // namespace

// Creates a scaler and returns its number. A config with unusable sizes or formats still gets a
// handle; ScaleImage on it then reports the output size and converts nothing.
TANDREL_EXPORT int32_t ScaleImageInit(ScaleImageConfig config)
{
    using tandrel::base::LogPrintf;
    using tandrel::base::LOG_DEBUG;
    LogPrintf(LOG_DEBUG, kSourceFile, "ScaleImageInit", __LINE__, "Source Image Width         : %d", config.srcWidth);
    LogPrintf(LOG_DEBUG, kSourceFile, "ScaleImageInit", __LINE__, "Source Image Height        : %d", config.srcHeight);
    LogPrintf(LOG_DEBUG, kSourceFile, "ScaleImageInit", __LINE__, "Source Image Format        : %d", config.srcFormat);
    LogPrintf(LOG_DEBUG, kSourceFile, "ScaleImageInit", __LINE__, "Dst. Image Width           : %d", config.dstWidth);
    LogPrintf(LOG_DEBUG, kSourceFile, "ScaleImageInit", __LINE__, "Dst. Image Height          : %d", config.dstHeight);
    LogPrintf(LOG_DEBUG, kSourceFile, "ScaleImageInit", __LINE__, "Dst. Image Format          : %d", config.dstFormat);

    ScalerTables& tables = Tables();
    auto handle = std::make_unique<ScalerHandle>();
    auto lock = std::make_unique<std::mutex>();
    {
        std::lock_guard<std::mutex> hold(tables.counterLock);
        handle->number = tables.counter++;
    }
    const int32_t number = handle->number;
    // Takes the new mutex before it is published in the table, so a call that already uses this
    // number waits until the record is in place. The trace refers to the mutex itself, which
    // doesn't move when the unique_ptr does.
    FunctionTrace trace("ScaleImageInit", *lock, tandrel::base::LOG_INFO);
    {
        std::lock_guard<std::mutex> hold(tables.tableLock);
        tables.locks[number] = std::move(lock);
    }
    handle->config = config;
    handle->scaler = new ImageScaler(config);
    handle->busy = 1;
    {
        std::lock_guard<std::mutex> hold(tables.tableLock);
        tables.handles[number] = std::move(handle);
        // Cleared under the same tableLock hold that inserts the record, so a lookup finds either
        // no record or one that is ready.
        tables.handles[number]->busy = 0;
    }
    return number;
}

// Scales one picture with the handle's scaler. Calls on one number run one after another, while
// different numbers can scale at the same time, since tableLock is held only for the lookup.
TANDREL_EXPORT void ScaleImage(int32_t number, ScaleImageRequest* request)
{
    std::mutex* lock = HandleLock(number);
    if (!lock) {
        LogInvalidHandle("ScaleImage", number);
        return;
    }
    FunctionTrace trace("ScaleImage", *lock, tandrel::base::LOG_DEBUG);
    scoped_refptr<ImageScaler> scaler;
    {
        ScalerTables& tables = Tables();
        std::lock_guard<std::mutex> hold(tables.tableLock);
        // Looked up again after the wait for the handle's lock, as ScaleImageUninit may have
        // removed the record in the meantime.
        auto found = tables.handles.find(number);
        if (found == tables.handles.end()) {
            LogInvalidHandle("ScaleImage", number);
            return;
        }
        if (found->second->busy) {
            tandrel::base::LogPrintf(tandrel::base::LOG_ERROR, kSourceFile, "ScaleImage", __LINE__,
                                     " %d:%s    Invalid State = [%d]", __LINE__, "ScaleImage", found->second->busy);
            return;
        }
        // Takes a counted reference, so the scaler can be used once tableLock is released.
        scaler = found->second->scaler;
    }
    // The handle's lock, held by the trace, keeps Uninit out meanwhile.
    scaler->ScaleImage(request);
}

TANDREL_EXPORT void ScaleImageUninit(int32_t number)
{
    std::mutex* lock = HandleLock(number);
    if (!lock) {
        LogInvalidHandle("ScaleImageUninit", number);
        return;
    }
    FunctionTrace trace("ScaleImageUninit", *lock, tandrel::base::LOG_INFO);
    // Declared after the trace and so destroyed before it: the scaler is freed while the handle's
    // lock is still held, but outside tableLock, so other handles don't wait for it.
    std::unique_ptr<ScalerHandle> removed;
    {
        ScalerTables& tables = Tables();
        std::lock_guard<std::mutex> hold(tables.tableLock);
        auto found = tables.handles.find(number);
        // A second removal of the same number ends here: its lock is still found, but its record
        // is gone.
        if (found == tables.handles.end()) {
            LogInvalidHandle("ScaleImageUninit", number);
            return;
        }
        if (found->second->busy) {
            tandrel::base::LogPrintf(tandrel::base::LOG_ERROR, kSourceFile, "ScaleImageUninit", __LINE__,
                                     " %d:%s    Invalid State = [%d]", __LINE__, "ScaleImageUninit",
                                     found->second->busy);
            return;
        }
        found->second->busy = 1;
        // Moved out first, since the erase would otherwise destroy the record under tableLock.
        removed = std::move(found->second);
        tables.handles.erase(found);
    }
    // The scaler and record go with `removed`.
}
