/*
 * Registers a simulated sound card with mediastreamer2, so calls can run without audio hardware.
 * Capture filters synthesise a tone, noise, speech-like syllables or clicks at the pace of the
 * ticker, and playback filters record what they are given. Both sides of a device meet in one
 * shared DeviceState, where played samples can also travel back into the capture as echo. Cards
 * and filters hold shared pointers to that state, and the static functions read or change it by
 * device name under one lock. The device list has to be set before detection runs, because
 * detection makes one card per listed device.
 */
#include "SyntheticSoundCard.h"

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/mssndcard.h>
#include <mediastreamer2/msticker.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>

namespace {

// State shared by the cards and filters of one device. It lives as long as any of them holds it,
// even after the device list has been replaced.
struct DeviceState {
    SyntheticSoundCard::Device device;
    std::deque<int16_t> played;
    int playedRate = 8000;
    // Both click lists hold nowMs() times and grow until the device list is replaced; clearPlayed
    // leaves them alone.
    std::vector<double> clicksProduced;
    std::vector<double> clicksHeard;
    int quietRun = 0; // samples below the click threshold, for detection
    std::deque<int16_t> room; // played samples on their way back to the capture
};

// A steady clock, so wall clock changes can't distort it. Produced and heard clicks both use it,
// which makes their difference a delay in milliseconds.
double nowMs()
{
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Guards the device list and the changing contents of each DeviceState, which filters and callers
// of the public functions touch from different threads. It is not recursive, so no function that
// locks it may be called while it is held.
std::mutex g_lock;
std::vector<std::shared_ptr<DeviceState>> g_devices;

// The caller must hold g_lock. With duplicate names the first device in the list wins, and an
// unknown name gives null.
std::shared_ptr<DeviceState> find(const std::string &name)
{
    for (auto &state : g_devices)
        if (state->device.name == name)
            return state;
    return nullptr;
}

// Per filter: its device, sample rate, channel count and the tone's phase.
struct FilterData {
    std::shared_ptr<DeviceState> state;
    int rate = 8000;
    int channels = 1;
    double phase = 0;
    uint64_t produced = 0; // samples produced since preprocess
    uint64_t startMs = 0;
    // The fixed seed gives every filter the same noise sequence, so runs are repeatable.
    std::minstd_rand random{12345};
};

FilterData *dataOf(MSFilter *f)
{
    return static_cast<FilterData *>(f->data);
}

void filterInit(MSFilter *f)
{
    f->data = new FilterData();
}

void filterUninit(MSFilter *f)
{
    delete dataOf(f);
    f->data = nullptr;
}

// Set the rate before preprocess, which uses it to turn the echo delay into a number of samples.
int setRate(MSFilter *f, void *arg)
{
    dataOf(f)->rate = *static_cast<int *>(arg);
    return 0;
}
int getRate(MSFilter *f, void *arg)
{
    *static_cast<int *>(arg) = dataOf(f)->rate;
    return 0;
}
int setChannels(MSFilter *f, void *arg)
{
    dataOf(f)->channels = *static_cast<int *>(arg);
    return 0;
}
int getChannels(MSFilter *f, void *arg)
{
    *static_cast<int *>(arg) = dataOf(f)->channels;
    return 0;
}

// Both filter descriptions share this table; the zero entry ends it.
MSFilterMethod kMethods[] = {
    {MS_FILTER_SET_SAMPLE_RATE, setRate},
    {MS_FILTER_GET_SAMPLE_RATE, getRate},
    {MS_FILTER_SET_NCHANNELS, setChannels},
    {MS_FILTER_GET_NCHANNELS, getChannels},
    {0, nullptr},
};

void readerPreprocess(MSFilter *f)
{
    FilterData *d = dataOf(f);
    d->produced = 0;
    d->startMs = f->ticker->time;
    if (d->state) {
        std::lock_guard<std::mutex> lock(g_lock);
        // Filling the queue with silence creates the echo delay: the reader takes from the front
        // while the writer appends at the back. A delay of 100 ms at 8000 Hz puts 800 zeros ahead
        // of the first played sample.
        d->state->room.assign(size_t(d->state->device.echoDelayMs) * d->rate / 1000, 0);
    }
}

// Sample `index` of the talker signal. Each syllable's pitch comes from a
// hash of its number, so the signal does not repeat within any echo tail.
int talkerSample(FilterData &d, uint64_t index, int toneHz, int amplitude)
{
    // A syllable lasts 160 ms, of which the first 120 ms sound. At 8000 Hz that is 1280 samples
    // with 960 voiced and ramps of 40, so index 1500 is sample 220 of syllable 1.
    const uint64_t syllable = uint64_t(d.rate) * 160 / 1000;
    const uint64_t voiced = uint64_t(d.rate) * 120 / 1000;
    const uint64_t ramp = uint64_t(d.rate) * 5 / 1000;
    const uint64_t number = index / syllable;
    const uint64_t at = index % syllable;
    if (at >= voiced)
        return 0;
    // Adding one keeps syllable 0 from hashing to zero.
    uint64_t hash = (number + 1) * 0x9E3779B97F4A7C15ull;
    hash ^= hash >> 29;
    // The factor runs from 0.6 to just under 1.4, so a 440 Hz setting gives syllables starting
    // between 264 and about 616 Hz.
    const double pitch = toneHz * (0.6 + 0.8 * double(hash % 1000) / 1000.0);
    // The pitch glides up by a third over the syllable.
    const double hz = pitch * (1.0 + 0.33 * double(at) / double(voiced));
    // The phase is accumulated rather than computed from the index, because the frequency changes
    // with every sample and the wave must stay continuous.
    d.phase += 2 * M_PI * hz / d.rate;
    // Rises from 0 to 1 over the ramp and falls again before the pause, so syllable edges make no
    // clicks of their own.
    const double envelope =
        std::min(1.0, std::min(double(at), double(voiced - at)) / double(std::max<uint64_t>(1, ramp)));
    return static_cast<int>(amplitude * envelope * std::sin(d.phase));
}

// Produces as many samples as the ticker's clock says have passed, so the
// capture keeps real time whatever the tick length.
void readerProcess(MSFilter *f)
{
    FilterData *d = dataOf(f);
    // Counting from the start instead of per tick keeps rounding from adding up. At 11025 Hz,
    // ticks of 10 ms bring the total to 110, 220, 330 and then 441 samples, so the fourth block
    // has 111.
    const uint64_t due = (f->ticker->time - d->startMs) * d->rate / 1000;
    if (due <= d->produced)
        return;
    const int count = static_cast<int>(due - d->produced);
    int toneHz, amplitude, clickEveryMs;
    bool noise, talker;
    float echoGain;
    std::vector<int16_t> echo(count, 0);
    {
        // Copies the settings and takes the echo in one short locked section, so setTone can act
        // on a running capture. The lock must be released before the loop below, which takes it
        // again for clicks. Without a state the filter still delivers silence on time.
        std::lock_guard<std::mutex> lock(g_lock);
        toneHz = d->state ? d->state->device.toneHz : 0;
        amplitude = d->state ? d->state->device.amplitude : 0;
        clickEveryMs = d->state ? d->state->device.clickEveryMs : 0;
        noise = d->state && d->state->device.noise;
        talker = d->state && d->state->device.talker;
        echoGain = d->state ? d->state->device.echoGain : 0;
        // If the room holds fewer samples than needed, the rest of the echo stays zero.
        if (echoGain > 0)
            for (int i = 0; i < count && !d->state->room.empty(); ++i) {
                echo[i] = d->state->room.front();
                d->state->room.pop_front();
            }
    }
    mblk_t *m = allocb(count * 2 * d->channels, 0);
    auto *out = reinterpret_cast<int16_t *>(m->b_wptr);
    const double step = 2 * M_PI * toneHz / d->rate;
    const uint64_t period = uint64_t(clickEveryMs) * d->rate / 1000;
    const uint64_t pulse = std::max<uint64_t>(1, d->rate / 1000);
    for (int i = 0; i < count; ++i) {
        int v = toneHz > 0 ? static_cast<int>(amplitude * std::sin(d->phase)) : 0;
        if (noise)
            v = static_cast<int>(d->random() % (2 * amplitude + 1)) - amplitude;
        if (talker && toneHz > 0)
            v = talkerSample(*d, d->produced + i, toneHz, amplitude);
        // Clicks replace tone, noise and talker. An interval of 500 ms at 8000 Hz gives a period
        // of 4000 samples with a pulse of 8, whose level of 20000 is well above the writer's
        // threshold of 4000.
        if (period > 0) {
            const uint64_t index = d->produced + i;
            v = index % period < pulse ? 20000 : 0;
            if (index % period == 0 && d->state) {
                std::lock_guard<std::mutex> lock(g_lock);
                d->state->clicksProduced.push_back(nowMs());
            }
        }
        // talkerSample advances the phase itself, so stepping here as well would shift its pitch.
        if (!talker)
            d->phase += step;
        if (d->phase > 2 * M_PI)
            d->phase -= 2 * M_PI;
        // Echo is added last, on top of whichever signal was chosen. The sum may leave the 16-bit
        // range, so it is clamped: 20000 plus an echo of 15000 becomes 32767, not a wrapped
        // negative value.
        v += static_cast<int>(echoGain * echo[i]);
        for (int c = 0; c < d->channels; ++c)
            *out++ = static_cast<int16_t>(std::max(-32768, std::min(32767, v)));
    }
    m->b_wptr = reinterpret_cast<uint8_t *>(out);
    d->produced = due;
    ms_queue_put(f->outputs[0], m);
}

// Drains the whole input queue under the lock and frees each block, even when there is no state to
// record into.
void writerProcess(MSFilter *f)
{
    FilterData *d = dataOf(f);
    mblk_t *m;
    std::lock_guard<std::mutex> lock(g_lock);
    while ((m = ms_queue_get(f->inputs[0])) != nullptr) {
        if (d->state) {
            const auto *samples = reinterpret_cast<const int16_t *>(m->b_rptr);
            const size_t count = (m->b_wptr - m->b_rptr) / 2;
            const double now = nowMs();
            // Steps over whole frames, so only the first channel is recorded, echoed and searched
            // for clicks.
            for (size_t i = 0; i < count; i += d->channels) {
                d->state->played.push_back(samples[i]);
                // The cap of two seconds bounds the queue when no capture is emptying it.
                if (d->state->device.echoGain > 0 && d->state->room.size() < size_t(d->rate) * 2)
                    d->state->room.push_back(samples[i]);
                // A click: a loud sample after at least 20 ms of quiet.
                if (std::abs(samples[i]) > 4000) {
                    // Dates the click back from the end of the block: in a mono block of 80
                    // samples at 8000 Hz, a click at index 20 is placed 7.5 ms before now. Any
                    // loud sample resets the quiet run, so the rest of the pulse is not counted
                    // again.
                    if (d->state->quietRun > d->rate / 50)
                        d->state->clicksHeard.push_back(
                            now - double(count - i) / d->channels * 1000 / d->rate);
                    d->state->quietRun = 0;
                } else {
                    ++d->state->quietRun;
                }
            }
            d->state->playedRate = d->rate;
            // Drops the oldest samples, so the recording is a sliding window of the last
            // kKeptSeconds.
            const size_t keep = size_t(SyntheticSoundCard::kKeptSeconds) * d->rate;
            while (d->state->played.size() > keep)
                d->state->played.pop_front();
        }
        freemsg(m);
    }
}

// A source with no inputs and one output; the writer below is the mirror image and needs no
// preprocess step.
MSFilterDesc kReaderDesc = {
    MS_FILTER_PLUGIN_ID, "KcSyntheticRead", "Synthetic sound card capture", MS_FILTER_OTHER,
    nullptr, 0, 1, filterInit, readerPreprocess, readerProcess, nullptr, filterUninit, kMethods,
    0};

MSFilterDesc kWriterDesc = {
    MS_FILTER_PLUGIN_ID, "KcSyntheticWrite", "Synthetic sound card playback", MS_FILTER_OTHER,
    nullptr, 1, 0, filterInit, nullptr, writerProcess, nullptr, filterUninit, kMethods, 0};

std::shared_ptr<DeviceState> *stateOf(MSSndCard *card)
{
    return static_cast<std::shared_ptr<DeviceState> *>(card->data);
}

// The device a new filter works on: the one of the card's name in the
// current list, so a card kept from before the list was set again (a
// device unplugged and plugged back) is the device the tests see.
std::shared_ptr<DeviceState> currentState(MSSndCard *card)
{
    std::lock_guard<std::mutex> lock(g_lock);
    const std::shared_ptr<DeviceState> &own = *stateOf(card);
    auto current = find(own->device.name);
    // If the name is no longer listed, the card goes on with the state it was created with.
    return current ? current : own;
}

MSFilter *createReader(MSSndCard *card)
{
    MSFilter *f = ms_factory_create_filter_from_desc(ms_snd_card_get_factory(card), &kReaderDesc);
    // The state is attached after creation because filterInit receives no card. Until then it is
    // null, which the filter methods allow for.
    dataOf(f)->state = currentState(card);
    return f;
}

MSFilter *createWriter(MSSndCard *card)
{
    MSFilter *f = ms_factory_create_filter_from_desc(ms_snd_card_get_factory(card), &kWriterDesc);
    dataOf(f)->state = currentState(card);
    return f;
}

// Deletes the card's own pointer object; the DeviceState survives while other cards, filters or
// the list refer to it.
void cardUninit(MSSndCard *card)
{
    delete stateOf(card);
    card->data = nullptr;
}

// Declared early because kCardDesc names it, while its body needs newCard, which in turn needs
// kCardDesc.
MSSndCard *duplicate(MSSndCard *card);

MSSndCardDesc kCardDesc = {
    SyntheticSoundCard::kDriverName,
    nullptr, // detect: set at install
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, createReader, createWriter, cardUninit,
    duplicate, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

MSSndCard *newCard(const std::shared_ptr<DeviceState> &state)
{
    MSSndCard *card = ms_snd_card_new_with_name(&kCardDesc, state->device.name.c_str());
    card->capabilities = (state->device.capture ? MS_SND_CARD_CAP_CAPTURE : 0)
                         | (state->device.playback ? MS_SND_CARD_CAP_PLAYBACK : 0);
    // Each card owns a separate heap-allocated shared pointer, so a duplicate can be destroyed
    // independently and still share the same device state.
    card->data = new std::shared_ptr<DeviceState>(state);
    card->preferred_sample_rate = 8000;
    return card;
}

MSSndCard *duplicate(MSSndCard *card)
{
    return newCard(*stateOf(card));
}

void detect(MSSndCardManager *manager)
{
    std::vector<std::shared_ptr<DeviceState>> devices;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        // Works on a copy so that g_lock is not held during calls into the sound card manager.
        devices = g_devices;
    }
    for (const auto &state : devices)
        ms_snd_card_manager_add_card(manager, newCard(state));
}

// Replaces the device list; g_lock held.
void storeDevices(std::vector<SyntheticSoundCard::Device> devices)
{
    // Every device gets a fresh state with empty recordings. Filters already running keep the old
    // state, so their samples no longer show up under the device's name.
    g_devices.clear();
    for (SyntheticSoundCard::Device &device : devices) {
        auto state = std::make_shared<DeviceState>();
        state->device = std::move(device);
        g_devices.push_back(state);
    }
}

} // namespace

void SyntheticSoundCard::setDevices(std::vector<Device> devices)
{
    std::lock_guard<std::mutex> lock(g_lock);
    storeDevices(std::move(devices));
}

std::vector<SyntheticSoundCard::Device> SyntheticSoundCard::devices()
{
    std::lock_guard<std::mutex> lock(g_lock);
    std::vector<Device> out;
    for (auto &state : g_devices)
        out.push_back(state->device);
    return out;
}

bool SyntheticSoundCard::configured()
{
    // Machines without sound devices (the local demo, CI) may ask for the
    // card through the environment; a list set in the process wins.
    static std::once_flag fromEnvironment;
    // The environment is consulted once per process, so clearing the list later does not bring
    // these devices back. An unset or empty variable, or "0", adds nothing. The lambda's lock ends
    // before the one below is taken.
    std::call_once(fromEnvironment, [] {
        const char *setting = std::getenv("KC_SYNTHETIC_SOUND_CARD");
        if (!setting || !*setting || std::strcmp(setting, "0") == 0)
            return;
        std::lock_guard<std::mutex> lock(g_lock);
        if (g_devices.empty()) {
            // A talker: noise suppression would take a steady tone for noise.
            Device microphone{"Synthetic Microphone", true, false, 440, 6000};
            microphone.talker = true;
            storeDevices({microphone, {"Synthetic Speaker", false, true, 0, 0}});
        }
    });
    std::lock_guard<std::mutex> lock(g_lock);
    return !g_devices.empty();
}

void SyntheticSoundCard::install(_MSFactory *factory)
{
    // Must be filled in before the description is registered, since the manager finds the cards
    // through it.
    kCardDesc.detect = detect;
    MSSndCardManager *manager = ms_factory_get_snd_card_manager(factory);
    ms_snd_card_manager_register_desc(manager, &kCardDesc);
}

std::vector<int16_t> SyntheticSoundCard::played(const std::string &name, int *rate)
{
    std::lock_guard<std::mutex> lock(g_lock);
    auto state = find(name);
    if (!state)
        return {};
    // For an unknown name the result is empty and rate is left untouched.
    if (rate)
        *rate = state->playedRate;
    return std::vector<int16_t>(state->played.begin(), state->played.end());
}

void SyntheticSoundCard::clearPlayed(const std::string &name)
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (auto state = find(name))
        state->played.clear();
}

// A running reader picks the new values up with its next block; unknown names are ignored.
void SyntheticSoundCard::setTone(const std::string &name, int toneHz, int amplitude)
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (auto state = find(name)) {
        state->device.toneHz = toneHz;
        state->device.amplitude = amplitude;
    }
}

std::vector<double> SyntheticSoundCard::clicksProduced(const std::string &name)
{
    std::lock_guard<std::mutex> lock(g_lock);
    auto state = find(name);
    return state ? state->clicksProduced : std::vector<double>();
}

std::vector<double> SyntheticSoundCard::clicksHeard(const std::string &name)
{
    std::lock_guard<std::mutex> lock(g_lock);
    auto state = find(name);
    return state ? state->clicksHeard : std::vector<double>();
}

// A full cycle has two sign changes: one second of 440 Hz at 8000 Hz gives about 880 crossings,
// and 880 / 2 * 8000 / 8000 is 440. Samples inside the dead band keep the previous sign, so a tone
// that never exceeds 200 yields 0.
double estimateToneHz(const std::vector<int16_t> &samples, int rate)
{
    if (samples.size() < 2 || rate <= 0)
        return 0;
    // A small dead band keeps noise around zero from counting.
    int crossings = 0;
    int sign = 0;
    for (int16_t s : samples) {
        const int now = s > 200 ? 1 : s < -200 ? -1 : 0;
        if (now != 0 && sign != 0 && now != sign)
            ++crossings;
        if (now != 0)
            sign = now;
    }
    return crossings / 2.0 * rate / samples.size();
}
