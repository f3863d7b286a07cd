#include "SyntheticSoundCard.h"
#include "WebRtcEchoCanceller.h"

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/msinterfaces.h>
#include <mediastreamer2/mssndcard.h>
#include <mediastreamer2/msticker.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

double rms(const std::vector<int16_t> &samples)
{
    double sum = 0;
    for (int16_t s : samples)
        sum += double(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / samples.size());
}

MSSndCard *card(MSFactory *factory, const std::string &name)
{
    for (const bctbx_list_t *it = ms_snd_card_manager_get_list(ms_factory_get_snd_card_manager(factory));
         it; it = it->next) {
        auto *c = static_cast<MSSndCard *>(it->data);
        if (name == ms_snd_card_get_name(c))
            return c;
    }
    return nullptr;
}

struct Case {
    const char *what;
    bool farTalks;  // white noise from the far end, played into the room
    int nearToneHz; // the local talker, 0 for silence
    bool nearHiss;  // steady noise in the room instead
    unsigned options;
    bool bypass;
};

} // namespace

// The own sound card as a room: what the speaker plays comes back into the
// microphone 40 ms later at half its level. The canceller sits between them
// as in a call: far end in, speaker out, microphone in, cleaned audio out.
class EchoCanceller : public ::testing::TestWithParam<Case> {};

TEST_P(EchoCanceller, RemovesTheRoomEchoAndKeepsTheTalker)
{
    const Case c = GetParam();
    SyntheticSoundCard::Device far{"Far End", true, false, 0, c.farTalks ? 6000 : 0};
    far.noise = c.farTalks;
    SyntheticSoundCard::Device room{"Room", true, true, c.nearToneHz, 4000};
    room.noise = c.nearHiss;
    room.echoGain = 0.5f;
    room.echoDelayMs = 40;
    SyntheticSoundCard::setDevices({far, room, {"Sent", false, true, 0, 0}});
    MSFactory *factory = ms_factory_new_with_voip();
    SyntheticSoundCard::install(factory);
    ASSERT_STREQ(WebRtcEchoCanceller::kFilterName, WebRtcEchoCanceller::install(factory));

    MSFilter *farReader = ms_snd_card_create_reader(card(factory, "Far End"));
    MSFilter *speaker = ms_snd_card_create_writer(card(factory, "Room"));
    MSFilter *mic = ms_snd_card_create_reader(card(factory, "Room"));
    MSFilter *sent = ms_snd_card_create_writer(card(factory, "Sent"));
    MSFilter *ec = ms_factory_create_filter_from_name(factory, WebRtcEchoCanceller::kFilterName);
    ASSERT_NE(nullptr, ec);
    int rate = 8000;
    for (MSFilter *f : {farReader, speaker, mic, sent, ec})
        ms_filter_call_method(f, MS_FILTER_SET_SAMPLE_RATE, &rate);
    unsigned options = c.options;
    ms_filter_call_method(ec, WebRtcEchoCanceller::kSetOptions, &options);
    bool_t bypass = c.bypass;
    ms_filter_call_method(ec, MS_ECHO_CANCELLER_SET_BYPASS_MODE, &bypass);
    ms_filter_link(farReader, 0, ec, 0);
    ms_filter_link(ec, 0, speaker, 0);
    ms_filter_link(mic, 0, ec, 1);
    ms_filter_link(ec, 1, sent, 0);
    MSTicker *ticker = ms_ticker_new();
    ms_ticker_attach_multiple(ticker, farReader, mic, nullptr);

    // The canceller converges within a few seconds; judge the last second.
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    SyntheticSoundCard::clearPlayed("Sent");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const std::vector<int16_t> out = SyntheticSoundCard::played("Sent");
    const std::vector<int16_t> played = SyntheticSoundCard::played("Room");

    ms_ticker_detach(ticker, farReader);
    ms_ticker_detach(ticker, mic);
    ms_ticker_destroy(ticker);
    ms_filter_unlink(farReader, 0, ec, 0);
    ms_filter_unlink(ec, 0, speaker, 0);
    ms_filter_unlink(mic, 0, ec, 1);
    ms_filter_unlink(ec, 1, sent, 0);
    for (MSFilter *f : {farReader, speaker, mic, sent, ec})
        ms_filter_destroy(f);
    ms_factory_destroy(factory);

    ASSERT_GT(out.size(), 7000u) << c.what;
    const double echoLevel = c.farTalks ? 0.5 * rms(played) : 0;
    if (c.farTalks) {
        ASSERT_GT(rms(played), 2000) << c.what << ": the far end reaches the speaker unchanged";
    }
    if (c.bypass) {
        EXPECT_GT(rms(out), 0.8 * echoLevel) << c.what;
    } else if (c.nearHiss) {
        // White noise of amplitude 4000 has an RMS of about 2300.
        EXPECT_LT(rms(out), 2300 / 2) << c.what;
    } else if (c.nearToneHz == 0) {
        // At least 20 dB below the echo that reached the microphone.
        EXPECT_LT(rms(out), echoLevel / 10) << c.what;
    } else {
        EXPECT_NEAR(c.nearToneHz, estimateToneHz(out, 8000), 40) << c.what;
        EXPECT_GT(rms(out), 1000) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Room, EchoCanceller,
    ::testing::Values(Case{"far end alone is cancelled", true, 0, false, 0x3C3, false},
                      Case{"bypassed, the echo goes through", true, 0, false, 0x3C3, true},
                      // Noise suppression would learn a steady tone as noise.
                      Case{"the local talker goes through", false, 700, false, 0x303, false},
                      Case{"steady room noise is suppressed", false, 0, true, 0x3C3, false}));
