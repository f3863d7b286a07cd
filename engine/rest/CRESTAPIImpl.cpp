#include "rest/CRESTAPIImpl.h"

#include "rest/Conference.h"

namespace tandrel::rest {

std::shared_ptr<CRESTAPIImpl> CRESTAPIImpl::Create()
{
    return std::shared_ptr<CRESTAPIImpl>(new CRESTAPIImpl());
}

CRESTAPIImpl::CRESTAPIImpl() : m_thread("RESTAPIImplThread") {}

CRESTAPIImpl::~CRESTAPIImpl()
{
    // ReleaseRestHandle stops the worker before it drops the last reference
    // (on its own thread); this only covers a worker that was never stopped.
    m_thread.Stop();
}

bool CRESTAPIImpl::Post(std::function<void()> task)
{
    auto self = shared_from_this();
    return m_thread.PostTask([self, task = std::move(task)] { task(); });
}

int CRESTAPIImpl::RunStatus(std::function<int()> work, CallbackInfo_s callback)
{
    if (!callback.callback)
        return RunBlocking<int>(std::move(work));
    auto completion = reinterpret_cast<RestStatusCompletion>(reinterpret_cast<void (*)()>(callback.callback));
    Post([work = std::move(work), completion, userData = callback.userData] { completion(userData, work()); });
    return 0;
}

void CRESTAPIImpl::RunVoid(std::function<void()> work, CallbackInfo_s callback)
{
    if (!callback.callback) {
        RunBlocking<bool>([&work] {
            work();
            return true;
        });
        return;
    }
    auto completion = reinterpret_cast<RestVoidCompletion>(reinterpret_cast<void (*)()>(callback.callback));
    Post([work = std::move(work), completion, userData = callback.userData] {
        work();
        completion(userData);
    });
}

ConferenceInfo* CRESTAPIImpl::GetAccountDetails(Conference* conference, APIAuthInfo auth, CallbackInfo_s callback)
{
    return RunRecord<ConferenceInfo>(
        [conference, auth] { return conference->GetAccountDetails(auth.userName, auth.password, auth.token); },
        callback);
}

void CRESTAPIImpl::StartListen(std::atomic<bool>& idle, std::function<void()> loop)
{
    bool expected = true;
    if (!idle.compare_exchange_strong(expected, false))
        return;
    ++m_loopsRunning;
    // The handle record keeps the listener worker alive; the task holds no
    // counted reference of its own beyond Post's.
    if (!Post([this, &idle, loop = std::move(loop)] {
            loop();
            idle = true;
            --m_loopsRunning;
            m_endOfListening.Signal();
        })) {
        --m_loopsRunning;
        idle = true;
    }
}

void CRESTAPIImpl::WaitForListenEnd()
{
    // The loop counts itself out before it signals, and the event keeps one
    // signal only: the count, not the number of signals, says when all ended.
    while (m_loopsRunning > 0)
        m_endOfListening.TimedWait(std::chrono::milliseconds(100));
    m_endOfListening.IsSignaled(); // consumes a signal left from an earlier loop
}

} // namespace tandrel::rest
