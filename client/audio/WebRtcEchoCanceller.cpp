/*
 * Removes the echo of the far end from the microphone signal, in 10 ms frames, inside a
 * mediastreamer2 graph. A filter instance owns an EcState; preprocess builds the WebRTC processor
 * from the stored rate, tail and options, process feeds it frame by frame, and postprocess drops
 * it again. Far-end and microphone audio wait in two byte buffers until a whole frame is there,
 * and each microphone frame takes one far-end frame with it. The method handlers change the same
 * state under its lock, while the install function at the end picks this filter or the fallback by
 * trying to create a processor.
 */
#include "WebRtcEchoCanceller.h"

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/msinterfaces.h>
#include <mediastreamer2/msqueue.h>

#include <webrtc/common.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// The macro packs the size of the argument into the method id, so callers must pass a pointer to
// an unsigned.
#define KC_WEBRTC_EC_SET_OPTIONS MS_FILTER_METHOD(MS_FILTER_PLUGIN_ID, 0, unsigned)

// The far end is kept at most this long before the microphone catches up;
// older far-end audio cannot be in the echo any more.
constexpr int kMaxFarMs = 500;

// State of one filter instance, reached through f->data from ecInit() to ecUninit(). Processing
// and the method handlers take the lock, as a setting may change on another thread than the one
// that runs the graph.
struct EcState {
    std::mutex lock;
    // Null outside the span from preprocess to postprocess; its users check for that.
    std::unique_ptr<webrtc::AudioProcessing> apm;
    int rate = 8000;
    int delayMs = 0;
    int tailMs = 0;
    unsigned options = 0;
    bool bypass = false;
    // Set by the first configure() that had a processor. From then on setOptions() applies new
    // options at once; before that they only wait in the state for ecPreprocess().
    bool configured = false;
    // Both buffers hold mono 16-bit samples as bytes, so their sizes are twice the sample count.
    MSBufferizer far;
    MSBufferizer near;
    uint64_t frames = 0;
    uint64_t echoFrames = 0;
};

EcState *stateOf(MSFilter *f)
{
    return static_cast<EcState *>(f->data);
}

// The canceller's filter: 12 blocks of 64 samples at the core's rate (8 or
// 16 kHz), or 32 blocks in the extended mode.
int normalTailMs(int rate)
{
    // 768 samples make 96 ms at 8 kHz and 48 ms at 16 kHz. Rates of 32 and 48 kHz count as 16 kHz
    // here, so they give 48 ms too.
    return 12 * 64 * 1000 / (rate == 8000 ? 8000 : 16000);
}

webrtc::AudioProcessing *createApm(bool extended)
{
    webrtc::Config config;
    // The delay between speaker and microphone is not known on a desktop:
    // the canceller finds it, so its filter only has to cover the room's
    // tail. The extended filter, which costs more, only for a longer tail.
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(extended));
    return webrtc::AudioProcessing::Create(config);
}

// Applies the options to the current processor; the caller holds the lock. It can run again on a
// live processor, which is how setOptions() changes the suppression in the middle of a call.
void configure(EcState &s)
{
    webrtc::AudioProcessing *apm = s.apm.get();
    if (!apm)
        return;
    apm->echo_cancellation()->enable_drift_compensation(false);
    // kAggressive is two bits, 0x300, and both must be set: options of 0x100 alone still give
    // moderate suppression.
    apm->echo_cancellation()->set_suppression_level(
        (s.options & WebRtcEchoCanceller::kAggressive) == WebRtcEchoCanceller::kAggressive
            ? webrtc::EchoCancellation::kHighSuppression
            : webrtc::EchoCancellation::kModerateSuppression);
    // The delay figures that getState() reports come from these metrics.
    apm->echo_cancellation()->enable_metrics(true);
    apm->echo_cancellation()->Enable(true);
    const bool ns = (s.options & WebRtcEchoCanceller::kNoiseSuppression) != 0;
    apm->noise_suppression()->set_level(webrtc::NoiseSuppression::kHigh);
    apm->noise_suppression()->Enable(ns);
    apm->high_pass_filter()->Enable(true);
    s.configured = true;
}

void ecInit(MSFilter *f)
{
    auto *s = new EcState();
    ms_bufferizer_init(&s->far);
    ms_bufferizer_init(&s->near);
    f->data = s;
}

void ecUninit(MSFilter *f)
{
    EcState *s = stateOf(f);
    ms_bufferizer_uninit(&s->far);
    ms_bufferizer_uninit(&s->near);
    delete s;
    f->data = nullptr;
}

void ecPreprocess(MSFilter *f)
{
    EcState *s = stateOf(f);
    std::lock_guard<std::mutex> lock(s->lock);
    // The filter length is fixed when the processor is created, so rate and tail must be set
    // before this point. A tail of 60 ms chooses the extended filter at 16 kHz (60 > 48) but the
    // normal one at 8 kHz (60 < 96).
    s->apm.reset(createApm(s->tailMs > normalTailMs(s->rate)));
    configure(*s);
    // Audio left from an earlier run would pair new microphone frames with an old far end.
    ms_bufferizer_flush(&s->far);
    ms_bufferizer_flush(&s->near);
}

void ecPostprocess(MSFilter *f)
{
    EcState *s = stateOf(f);
    std::lock_guard<std::mutex> lock(s->lock);
    s->apm.reset();
    ms_bufferizer_flush(&s->far);
    ms_bufferizer_flush(&s->near);
}

void ecProcess(MSFilter *f)
{
    EcState *s = stateOf(f);
    std::lock_guard<std::mutex> lock(s->lock);
    // 10 ms of samples: at 16 kHz 160 samples, or 320 bytes.
    const int frameSamples = s->rate / 100;
    const size_t frameBytes = size_t(frameSamples) * 2;

    // The far end goes on to the speaker as it came, and is kept for analysis.
    mblk_t *m;
    if (f->inputs[0]) {
        while ((m = ms_queue_get(f->inputs[0])) != nullptr) {
            // The duplicate goes to the speaker because the buffer below takes over the message
            // itself.
            if (f->outputs[0])
                ms_queue_put(f->outputs[0], dupmsg(m));
            ms_bufferizer_put(&s->far, m);
        }
    }
    // At 8 kHz this is 8000 bytes. Whole frames are dropped, oldest first, so the buffer stays
    // aligned to samples. While bypassed no far-end audio is read below, and this limit alone
    // keeps the buffer from growing.
    const size_t maxFar = size_t(s->rate) * kMaxFarMs / 1000 * 2;
    while (ms_bufferizer_get_avail(&s->far) > maxFar)
        ms_bufferizer_skip_bytes(&s->far, frameBytes);

    if (f->inputs[1])
        ms_bufferizer_put_from_queue(&s->near, f->inputs[1]);
    // Less than a frame stays in the buffer for the next call, so incoming packets may have any
    // size.
    while (ms_bufferizer_get_avail(&s->near) >= frameBytes) {
        mblk_t *out = allocb(frameBytes, 0);
        ms_bufferizer_read(&s->near, out->b_wptr, frameBytes);
        if (!s->bypass && s->apm) {
            webrtc::AudioFrame farFrame, nearFrame;
            // Starts as silence. When the far end has less than a full frame, nothing is read from
            // it and the microphone frame is processed against zeros rather than held back.
            std::vector<int16_t> farSamples(frameSamples, 0);
            if (ms_bufferizer_get_avail(&s->far) >= frameBytes)
                ms_bufferizer_read(&s->far, reinterpret_cast<uint8_t *>(farSamples.data()), frameBytes);
            farFrame.UpdateFrame(0, 0, farSamples.data(), frameSamples, s->rate,
                                 webrtc::AudioFrame::kNormalSpeech, webrtc::AudioFrame::kVadUnknown, 1);
            nearFrame.UpdateFrame(0, 0, reinterpret_cast<const int16_t *>(out->b_wptr), frameSamples,
                                  s->rate, webrtc::AudioFrame::kNormalSpeech,
                                  webrtc::AudioFrame::kVadUnknown, 1);
            // The order matters: the far-end frame must be known, and the delay set anew, before
            // the microphone frame that may hold its echo is processed.
            s->apm->AnalyzeReverseStream(&farFrame);
            s->apm->set_stream_delay_ms(s->delayMs);
            // UpdateFrame() copied the samples, so the result has to be copied back. If processing
            // fails, the microphone frame goes out as it came and is not counted.
            if (s->apm->ProcessStream(&nearFrame) == webrtc::AudioProcessing::kNoError) {
                std::memcpy(out->b_wptr, nearFrame.data_, frameBytes);
                ++s->frames;
                if (s->apm->echo_cancellation()->stream_has_echo())
                    ++s->echoFrames;
            }
        }
        // The write pointer moves only now, since the code above uses it as the start of the
        // frame.
        out->b_wptr += frameBytes;
        if (f->outputs[1])
            ms_queue_put(f->outputs[1], out);
        else
            freemsg(out);
    }
}

int setRate(MSFilter *f, void *arg)
{
    const int rate = *static_cast<int *>(arg);
    // Only rates the processor accepts; for others the stored rate stays as it was.
    if (rate != 8000 && rate != 16000 && rate != 32000 && rate != 48000)
        return -1;
    EcState *s = stateOf(f);
    std::lock_guard<std::mutex> lock(s->lock);
    s->rate = rate;
    return 0;
}

int getRate(MSFilter *f, void *arg)
{
    EcState *s = stateOf(f);
    std::lock_guard<std::mutex> lock(s->lock);
    *static_cast<int *>(arg) = s->rate;
    return 0;
}

int setDelay(MSFilter *f, void *arg)
{
    EcState *s = stateOf(f);
    std::lock_guard<std::mutex> lock(s->lock);
    s->delayMs = std::max(0, *static_cast<int *>(arg));
    return 0;
}

int setTail(MSFilter *f, void *arg)
{
    EcState *s = stateOf(f);
    std::lock_guard<std::mutex> lock(s->lock);
    // Read only by ecPreprocess(), so a change during a run has no effect until the next one.
    // Negative values become 0, which selects the normal filter.
    s->tailMs = std::max(0, *static_cast<int *>(arg));
    return 0;
}

// The frame size is the canceller's own (10 ms).
int ignoreInt(MSFilter *, void *)
{
    return 0;
}

int setBypass(MSFilter *f, void *arg)
{
    EcState *s = stateOf(f);
    std::lock_guard<std::mutex> lock(s->lock);
    s->bypass = *static_cast<bool_t *>(arg) != 0;
    return 0;
}

int getBypass(MSFilter *f, void *arg)
{
    EcState *s = stateOf(f);
    std::lock_guard<std::mutex> lock(s->lock);
    *static_cast<bool_t *>(arg) = s->bypass;
    return 0;
}

int setOptions(MSFilter *f, void *arg)
{
    EcState *s = stateOf(f);
    std::lock_guard<std::mutex> lock(s->lock);
    s->options = *static_cast<unsigned *>(arg);
    if (s->configured)
        configure(*s);
    return 0;
}

// A short state text for the call statistics' log line.
int getState(MSFilter *f, void *arg)
{
    EcState *s = stateOf(f);
    std::lock_guard<std::mutex> lock(s->lock);
    // The caller gets a pointer to this buffer and must not free it; the next call on the same
    // thread overwrites the text.
    static thread_local char text[160];
    int median = 0, deviation = 0;
    float poorFraction = 0;
    if (s->apm)
        s->apm->echo_cancellation()->GetDelayMetrics(&median, &deviation, &poorFraction);
    std::snprintf(text, sizeof text, "webrtc frames=%llu echo=%llu delay=%dms deviation=%dms",
                  static_cast<unsigned long long>(s->frames),
                  static_cast<unsigned long long>(s->echoFrames), median, deviation);
    *static_cast<char **>(arg) = text;
    return 0;
}

// The entry with id 0 ends the table, so new methods go above it.
MSFilterMethod kMethods[] = {
    {MS_FILTER_SET_SAMPLE_RATE, setRate},
    {MS_FILTER_GET_SAMPLE_RATE, getRate},
    {MS_ECHO_CANCELLER_SET_DELAY, setDelay},
    {MS_ECHO_CANCELLER_SET_TAIL_LENGTH, setTail},
    {MS_ECHO_CANCELLER_SET_FRAMESIZE, ignoreInt},
    {MS_ECHO_CANCELLER_SET_BYPASS_MODE, setBypass},
    {MS_ECHO_CANCELLER_GET_BYPASS_MODE, getBypass},
    {MS_ECHO_CANCELLER_GET_STATE_STRING, getState},
    {KC_WEBRTC_EC_SET_OPTIONS, setOptions},
    {0, nullptr},
};

// The factory keeps a pointer to this description, hence its static lifetime. The two 2s are the
// input and output counts that ecProcess() relies on.
MSFilterDesc kDesc = {MS_FILTER_PLUGIN_ID,
                      WebRtcEchoCanceller::kFilterName,
                      "Echo canceller over WebRTC audio processing",
                      MS_FILTER_OTHER,
                      nullptr,
                      2,
                      2,
                      ecInit,
                      ecPreprocess,
                      ecProcess,
                      ecPostprocess,
                      ecUninit,
                      kMethods,
                      0};

} // namespace

namespace WebRtcEchoCanceller {

const unsigned kSetOptions = KC_WEBRTC_EC_SET_OPTIONS;

// Creates a throwaway processor and switches its canceller on, so a failure shows before a call
// depends on the filter.
bool available()
{
    std::unique_ptr<webrtc::AudioProcessing> apm(createApm(false));
    return apm && apm->echo_cancellation()->Enable(true) == webrtc::AudioProcessing::kNoError;
}

const char *install(_MSFactory *factory)
{
    if (!available())
        return kFallbackName;
    // Installing twice into one factory registers the filter once.
    if (!ms_factory_lookup_filter_by_name(factory, kFilterName))
        ms_factory_register_filter(factory, &kDesc);
    return kFilterName;
}

} // namespace WebRtcEchoCanceller
