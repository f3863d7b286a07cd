#include "DtlsRecordFilter.h"

#include <deque>
#include <mutex>

namespace {

// The method lives while any SSL instance uses it: the call and a test
// peer in the same process each hold one.
std::mutex g_methodLock;
BIO_METHOD *g_method = nullptr;
int g_methodUsers = 0;

// Per-BIO state: the FIFO of write sizes under its own lock.
struct FilterState {
    std::recursive_mutex lock;
    std::deque<int> sizes;
};

// DTLS record header: type, version (2), epoch (2), sequence (6), length (2).
constexpr int kRecordHeader = 13;

int filterWrite(BIO *bio, const char *data, int length)
{
    const int written = BIO_write(BIO_next(bio), data, length);
    auto *state = static_cast<FilterState *>(BIO_get_data(bio));
    if (!state || written <= 0)
        return written;
    // OpenSSL 3 collects a handshake flight in its own buffering BIO and
    // hands it over in one write when the flight ends, so one write can hold
    // several records. Queue one size per record: each leaves in a datagram
    // of its own. A tail that is not a whole record is queued as it is.
    std::lock_guard<std::recursive_mutex> lock(state->lock);
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    int offset = 0;
    while (offset < written) {
        int size = written - offset;
        if (size >= kRecordHeader) {
            const int record = kRecordHeader + (bytes[offset + 11] << 8 | bytes[offset + 12]);
            if (record <= size)
                size = record;
        }
        state->sizes.push_back(size);
        offset += size;
    }
    return written;
}

long filterCtrl(BIO *bio, int command, long, void *)
{
    switch (command) {
    case BIO_CTRL_PENDING: {
        auto *state = static_cast<FilterState *>(BIO_get_data(bio));
        if (!state)
            return 0;
        std::lock_guard<std::recursive_mutex> lock(state->lock);
        if (state->sizes.empty())
            return 0;
        const int size = state->sizes.front();
        state->sizes.pop_front();
        return size;
    }
    case BIO_CTRL_FLUSH:
        return 1;
    case BIO_CTRL_WPENDING:
        // Never admit bytes in the write BIO: DTLS then sizes every record as
        // if its datagram were empty and never packs two into one.
        return 0;
    case BIO_CTRL_DGRAM_QUERY_MTU:
        return kFilterQueryMtu;
    default:
        return 0;
    }
}

int filterCreate(BIO *bio)
{
    auto *state = new (std::nothrow) FilterState();
    if (!state)
        return 1; // an uninitialised filter passes writes through and queues nothing
    BIO_set_data(bio, state);
    BIO_set_init(bio, 1);
    return 1;
}

int filterDestroy(BIO *bio)
{
    if (!bio)
        return 0;
    delete static_cast<FilterState *>(BIO_get_data(bio));
    BIO_set_data(bio, nullptr);
    BIO_set_init(bio, 0);
    return 1;
}

} // namespace

int kelmora_dtls_bio_filter_init()
{
    std::lock_guard<std::mutex> lock(g_methodLock);
    if (!g_method) {
        BIO_METHOD *method =
            BIO_meth_new(BIO_get_new_index() | BIO_TYPE_FILTER, "kelmora filter");
        if (!method)
            return -1;
        BIO_meth_set_write(method, filterWrite);
        BIO_meth_set_ctrl(method, filterCtrl);
        BIO_meth_set_create(method, filterCreate);
        BIO_meth_set_destroy(method, filterDestroy);
        g_method = method;
    }
    ++g_methodUsers;
    return 0;
}

const BIO_METHOD *BIO_kelmora_dtls_filter()
{
    std::lock_guard<std::mutex> lock(g_methodLock);
    return g_method;
}

void kelmora_dtls_bio_filter_uninit()
{
    std::lock_guard<std::mutex> lock(g_methodLock);
    if (g_methodUsers > 0)
        --g_methodUsers;
    if (g_methodUsers == 0 && g_method) {
        BIO_meth_free(g_method);
        g_method = nullptr;
    }
}
