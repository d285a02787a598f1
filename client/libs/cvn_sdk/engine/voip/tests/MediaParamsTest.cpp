/*
 * Checks how a call's media description is built, written as an SDP offer, read back from an
 * answer and merged, and which engines the dispatcher holds meanwhile. The usual path: newCall
 * makes the current description, a notice from addMedia or removeMedia turns it into a pending
 * copy, paramsFromSDPOffer reads an answer against that copy, and update merges both into the
 * current one. The dispatcher learns of engines through the io context, so tests drain before they
 * ask it. Media types are bits: 1 audio, 2 control, 4 screen sharing, 8 video.
 */
#include "cvn_voip/MediaParams.h"

#include "MediaFixture.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_voe/Channel.h"
#include "cvn_voip/MediaDispatcher.h"
#include "cvn_voip/MediaEchoEngine.h"
#include "cvn_voip/SIPNotice.h"
#include "cvn_voip_core/MediaEncryption.h"
#include "cvn_voip_core/TextUtils.h"
#include "cvn_voip_core/VoIPException.h"
#include "cvn_voip_media/MediaEngine.h"

#include <boost/system/system_error.hpp>

#include <cstdlib>
#include <optional>
#include <regex>
#include <sstream>

namespace {

using vz::MediaParams;
using vz::VoIPClient;

// getline yields no empty string after the final newline, so back() is the last real line of an
// offer.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Sets a variable for one scope, or removes it when value is null, and puts the former state back
// at the end. A variable that was not set before is removed again rather than left empty.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        // Copied, because the pointer from getenv may not outlive the setenv below.
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

class MediaParamsTest : public mediatest::MediaFixture {
protected:
    // What the signalling channel builds for a new call.
    std::shared_ptr<MediaParams> newCall(bool secure) {
        auto params = std::make_shared<MediaParams>(session);
        params->setLocalAddress("127.0.0.2");
        params->enableEncryption(secure);
        params->addMediaType(MediaParams::MT_Control);
        return params;
    }
    vz::SIPNotice addMedia(std::set<VoIPClient::MediaInfo> media, std::map<std::string, std::string> attributes = {}) {
        vz::SIPNotice notice(vz::SIPNotice::SetMedia, session);
        notice.setAttribute("set_media", "1");
        notice.setAttribute("audio_codec", "-1");
        // Runs after the defaults, so a test's audio_codec takes the place of -1.
        for (const auto& [name, value] : attributes) notice.setAttribute(name, value);
        notice.setMedia(media);
        return notice;
    }
    vz::SIPNotice removeMedia(std::set<VoIPClient::MediaInfo> media) {
        vz::SIPNotice notice(vz::SIPNotice::SetMedia, session);
        notice.setAttribute("set_media", "0");
        notice.setMedia(media);
        return notice;
    }
    static VoIPClient::MediaInfo audio(VoIPClient::MediaMode mode = VoIPClient::MM_SendReceive) {
        return VoIPClient::MediaInfo(VoIPClient::MT_Audio, mode, -1);
    }
    static VoIPClient::MediaInfo video() { return VoIPClient::MediaInfo(VoIPClient::MT_Video, -1); }
    static VoIPClient::MediaInfo screen() { return VoIPClient::MediaInfo(VoIPClient::MT_ScreenSharing, -1); }
};

// Three lines, which is why the tests find the first media line at index 3.
const char* const kHead = "i=userAgentCapabilities: 1,Private,AS,RT\nc=IN IP4 127.0.0.2\na=x-ActiveSpeaker=on\n";

TEST_F(MediaParamsTest, ExampleOfferOfAnAddedSecureAudioLine) {
    // Two codecs instead of the fixture's four keep the offer short enough to compare whole. The
    // 101 in it, telephone-event, is not from this list; the description adds it.
    vz::VoE::Engine::instance()->setCodecsForTesting({{120, 48000, "opus", 2}, {0, 8000, "PCMU", 1}});
    auto current = newCall(true);
    MediaParams pending(*current, addMedia({audio()}, {{"audio_codec", "0"}}));
    std::string offer = pending.sdpOffer();

    // Keys differ from run to run, so they are cut out and checked apart: 30 bytes of key and salt
    // make 40 base64 characters without padding, and each suite must have a key of its own.
    const std::regex key("inline:([A-Za-z0-9+/]{40})\n");
    std::vector<std::string> keys;
    for (auto it = std::sregex_iterator(offer.begin(), offer.end(), key); it != std::sregex_iterator(); ++it)
        keys.push_back((*it)[1]);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_NE(keys[0], keys[1]);
    offer = std::regex_replace(offer, key, "inline:<key>\n");
    EXPECT_EQ(offer, std::string(kHead) +
                         "m=audio 65535 RTP/SAVP 120 0 101\n"
                         "a=rtpmap:120 opus/48000/2\n"
                         "a=rtpmap:0 PCMU/8000/1\n"
                         "a=rtpmap:101 telephone-event/8000\n"
                         "a=fmtp:101 0-11\n"
                         "a=crypto:2 AES_CM_128_HMAC_SHA1_80 inline:<key>\n"
                         "a=crypto:3 AES_CM_128_HMAC_SHA1_32 inline:<key>\n"
                         "a=sendrecv\n");
}

TEST_F(MediaParamsTest, KeysNeverReachTheLog) {
    cvn::testing::LogCapture log;
    auto current = newCall(true);
    MediaParams pending(*current, addMedia({audio()}, {{"audio_key", "SECRETAKEY"}}));
    const std::string offer = pending.sdpOffer();
    // The secrets must be in the offer, and the offer must have been logged, or their absence from
    // the log would prove nothing.
    ASSERT_NE(offer.find(",AKey=SECRETAKEY"), std::string::npos);
    const std::string key = offer.substr(offer.find("inline:") + 7, 40);
    bool logged = false;
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.text.find("SECRETAKEY"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find(key), std::string::npos) << line.text;
        logged |= line.level == Log::EVT && line.text.find("[OUT]:\n") != std::string::npos;
    }
    EXPECT_TRUE(logged);
    // The mask ends at the comma or the bar, so the flags and the lifetime behind a key stay
    // readable.
    EXPECT_EQ(vz::maskSDPForLog("i=x: 1,AKey=abc,NoPrompt\na=crypto:2 X inline:abcd|2^20\n"),
              "i=x: 1,AKey=***,NoPrompt\na=crypto:2 X inline:***|2^20\n");
}

TEST_F(MediaParamsTest, ControlOnlyCall) {
    auto current = newCall(false);
    EXPECT_EQ(current->order(), (std::vector<uint32_t>{2, 1}));
    EXPECT_EQ(current->type(), uint32_t(MediaParams::MT_Control));
    // Control has no kind of line of its own: it goes out as an audio line with port 1 and payload
    // type 22.
    EXPECT_EQ(current->sdpOffer(), std::string(kHead) + "m=audio 1 RTP/AVP 22\na=rtpmap:22 NOVOICE/8000\n");
}

TEST_F(MediaParamsTest, AudioReplacesTheControlEngineAndGivesItBack) {
    auto current = newCall(false);
    drain();
    // Kept to see the engine stopped once the dispatcher has dropped it. Holding it also keeps its
    // address from being reused, so comparing it with the later engine means something.
    const std::shared_ptr<vz::MediaEngine> control = dispatcher()->engine(2);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->type(), 2);

    current->addMediaType(MediaParams::MT_Audio);
    drain();
    EXPECT_EQ(current->type(), uint32_t(MediaParams::MT_Audio));
    // A type that is not enabled has no endpoint to give, so asking is an error and not an empty
    // answer.
    EXPECT_THROW(current->endpoint(2), vz::VoIPException);
    EXPECT_TRUE(control->isStopped());
    EXPECT_EQ(dispatcher()->engine(2), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<vz::VoE::Channel>(dispatcher()->engine(1)), nullptr);
    EXPECT_EQ(lines(current->sdpOffer())[3], "m=audio 65535 RTP/AVP 120 9 0 101");

    EXPECT_TRUE(current->removeMediaType(MediaParams::MT_Audio));
    EXPECT_FALSE(current->removeMediaType(MediaParams::MT_Audio));
    drain();
    EXPECT_EQ(current->type(), uint32_t(MediaParams::MT_Control));
    const std::shared_ptr<vz::MediaEngine> again = dispatcher()->engine(2);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, control);
    EXPECT_EQ(dispatcher()->engine(1), nullptr);
    EXPECT_EQ(current->endpoint(2).port(), 1);
}

TEST_F(MediaParamsTest, CapabilityLineFlags) {
    struct Case {
        std::map<std::string, std::string> attributes;
        const char* line;
    };
    // all_prompts at 0 gives NoPrompt whatever welcome_prompt says. NoWelcome needs welcome_prompt
    // at 0 and all_prompts absent or not 0. The audio key comes before either flag.
    const Case cases[] = {
        {{}, "i=userAgentCapabilities: 1,Private,AS,RT"},
        {{{"all_prompts", "0"}, {"welcome_prompt", "0"}}, "i=userAgentCapabilities: 1,Private,AS,RT,NoPrompt"},
        {{{"all_prompts", "1"}, {"welcome_prompt", "0"}}, "i=userAgentCapabilities: 1,Private,AS,RT,NoWelcome"},
        {{{"all_prompts", "0"}, {"welcome_prompt", "1"}}, "i=userAgentCapabilities: 1,Private,AS,RT,NoPrompt"},
        {{{"audio_key", "K1"}, {"welcome_prompt", "0"}}, "i=userAgentCapabilities: 1,Private,AS,RT,AKey=K1,NoWelcome"},
    };
    auto current = newCall(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        MediaParams pending(*current, addMedia({audio()}, c.attributes));
        EXPECT_EQ(lines(pending.sdpOffer())[0], c.line);
    }
}

TEST_F(MediaParamsTest, HoldPutsTheNullAddressRightAfterEachMediaLine) {
    auto current = newCall(false);
    MediaParams pending(*current, addMedia({audio(), video(), screen()}, {{"hold", "1"}}));
    EXPECT_TRUE(pending.isOnHold());
    const auto offer = lines(pending.sdpOffer());
    std::vector<std::string> media;
    for (size_t i = 0; i < offer.size(); ++i) {
        if (offer[i].rfind("m=", 0) != 0) continue;
        media.push_back(offer[i]);
        ASSERT_LT(i + 1, offer.size());
        EXPECT_EQ(offer[i + 1], "c=IN IP4 0.0.0.0") << offer[i];
    }
    // Screen sharing stands before video, and its port is 1 where audio and video have 65535.
    EXPECT_EQ(media, (std::vector<std::string>{"m=audio 65535 RTP/AVP 120 9 0 101", "m=viziano 1 RTP/AVP 125",
                                               "m=video 65535 RTP/AVP 120"}));
    // The value decides, not the presence of the attribute.
    MediaParams notHeld(*current, addMedia({audio()}, {{"hold", "0"}}));
    EXPECT_EQ(notHeld.sdpOffer().find("0.0.0.0"), std::string::npos);
}

TEST_F(MediaParamsTest, RemovedScreenSharingAndVideoLeaveRejectedLines) {
    auto current = newCall(true);
    current->addMediaType(MediaParams::MT_ScreenSharing);
    current->addMediaType(MediaParams::MT_Video);
    const auto withBoth = lines(current->sdpOffer());
    EXPECT_NE(std::find(withBoth.begin(), withBoth.end(), "m=viziano 1 RTP/AVP 125"), withBoth.end())
        << "screen sharing never carries our keys";
    EXPECT_NE(std::find(withBoth.begin(), withBoth.end(), "m=video 65535 RTP/SAVP 120"), withBoth.end());

    current->removeMediaType(MediaParams::MT_ScreenSharing);
    current->removeMediaType(MediaParams::MT_Video);
    const auto offer = lines(current->sdpOffer());
    // Neither of the two had replaced control, so its line still comes first.
    EXPECT_EQ(offer[3], "m=audio 1 RTP/SAVP 22");
    // In SDP a medium keeps its place in later offers, so a removed one stays as a line with port
    // 0 instead of vanishing, which would shift the lines after it.
    EXPECT_EQ(offer[offer.size() - 2], "m=viziano 0 RTP/AVP 19");
    EXPECT_EQ(offer.back(), "m=video 0 RTP/AVP 19");
}

// A camera stopped and started again removes its medium and adds it back: the new medium's SRTP starts its indexes
// anew, so it needs a key of its own; the voice keeps its key.
TEST_F(MediaParamsTest, AMediumAddedAgainHasANewKey) {
    auto current = newCall(true);
    current->addMediaType(MediaParams::MT_Audio);
    current->addMediaType(MediaParams::MT_Video);
    const auto voice = current->cryptoSuite(MediaParams::MT_Audio).key();
    const auto first = current->cryptoSuite(MediaParams::MT_Video).key();
    // Were the first key empty, the inequality below would hold without showing that the key was
    // renewed.
    ASSERT_FALSE(first.empty());
    ASSERT_TRUE(current->removeMediaType(MediaParams::MT_Video));
    current->addMediaType(MediaParams::MT_Video);
    const auto again = current->cryptoSuite(MediaParams::MT_Video).key();
    ASSERT_FALSE(again.empty());
    EXPECT_NE(again, first);
    EXPECT_EQ(current->cryptoSuite(MediaParams::MT_Audio).key(), voice);
}

TEST_F(MediaParamsTest, OpusOrder) {
    // The engine's order differs from the offer's, so the expected lines show the order the
    // description makes.
    vz::VoE::Engine::instance()->setCodecsForTesting({{0, 8000, "PCMU", 1},
                                                      {103, 16000, "ISAC", 1},
                                                      {120, 48000, "opus", 2},
                                                      {104, 32000, "ISAC", 1},
                                                      {9, 16000, "G722", 1},
                                                      {8, 8000, "PCMA", 1}});
    struct Case {
        const char* name;
        int preferred;
        const char* env;
        const char* line;
    };
    // Opus stands after both ISAC entries by default. Preferred codec 3 or the environment
    // variable moves 120 ahead of 103, the 16000 Hz ISAC, while 104 stays first.
    const Case cases[] = {
        {"default", 1, nullptr, "m=audio 65535 RTP/AVP 104 103 120 9 0 101"},
        {"preferred codec 3", 3, nullptr, "m=audio 65535 RTP/AVP 104 120 103 9 0 101"},
        {"environment", 1, "", "m=audio 65535 RTP/AVP 104 120 103 9 0 101"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv env("QX_AUDIO_CODEC_OPUS", c.env);
        // Set before the audio is added. The service is shared by the tests, and the fixture's
        // destructor puts the preference back to 1.
        vz::VoIPService::instance()->setAudioPreferredCodec(c.preferred);
        auto current = newCall(false);
        current->addMediaType(MediaParams::MT_Audio);
        EXPECT_EQ(lines(current->sdpOffer())[3], c.line);
    }
}

TEST_F(MediaParamsTest, CodecIndexOutsideTheEngineList) {
    auto current = newCall(false);
    current->addMediaType(MediaParams::MT_Audio);
    // 9 is an index into the engine's list of four, not the payload type of G722, which would have
    // been found. The error comes when the offer is written, not here.
    current->setAudioCodec(9, true);
    try {
        current->sdpOffer();
        FAIL() << "no exception";
    } catch (const vz::VoIPException& e) {
        EXPECT_STREQ(e.what(), "Couldn't find codec: 9");
    }
}

TEST_F(MediaParamsTest, NoVoiceChannelLeavesAudioOut) {
    // Without the voice engine no audio engine can be made. Adding audio then logs a warning and
    // leaves the call as it was, so the offer equals the control-only one.
    vz::VoE::Engine::destroy();
    cvn::testing::LogCapture log;
    auto current = newCall(false);
    current->addMediaType(MediaParams::MT_Audio);
    EXPECT_EQ(current->type(), uint32_t(MediaParams::MT_Control));
    EXPECT_FALSE(current->enabled(MediaParams::MT_Audio));
    EXPECT_TRUE(log.contains(Log::WRN, "no engine for type=1"));
    EXPECT_EQ(current->sdpOffer(), std::string(kHead) + "m=audio 1 RTP/AVP 22\na=rtpmap:22 NOVOICE/8000\n");
}

// An answer read against a description whose codec list is [opus, G722, PCMU] (indexes 0, 1, 3).
TEST_F(MediaParamsTest, ReadsAnswers) {
    struct Case {
        const char* name;
        std::string sdp;
        const char* error;  // Part of the exception text, or null.
        uint32_t type;
        int codec;
    };
    const std::string head = "i=connectionId:4711\nc=IN IP4 10.0.0.1\n";
    // A codec is found by name and clock rate from rtpmap, so 111 as opus/48000 becomes index 0
    // while opus/8000 finds nothing, and codec numbers without an rtpmap count for nothing, even 0
    // and 9. Payload type 22 in first place makes the line control, though PCMU follows. Lines
    // with port 0 or a foreign transport are passed over, which leaves type 8 for video; if no
    // usable line remains, reading fails.
    const Case cases[] = {
        {"opus by name", head + "m=audio 4000 RTP/AVP 111 101\na=rtpmap:111 opus/48000/2\n", nullptr, 1, 0},
        {"static payload type", head + "m=audio 4000 RTP/AVP 0\na=rtpmap:0 PCMU/8000\n", nullptr, 1, 3},
        {"payload types without rtpmap", head + "m=audio 4000 RTP/AVP 0 9\n",
         "Couldn't init Media Params from SDP offer", 0, 0},
        {"wrong clock rate", head + "m=audio 4000 RTP/AVP 111\na=rtpmap:111 opus/8000\n",
         "Couldn't init Media Params from SDP offer", 0, 0},
        {"22 first is control", head + "m=audio 4000 RTP/AVP 22 0\na=rtpmap:0 PCMU/8000\n", nullptr, 2, 0},
        {"port 0 and unknown transport skipped",
         head + "m=audio 0 RTP/AVP 22\nm=audio 4000 UDP/TLS 22\nm=video 5000 RTP/AVP 120\na=rtpmap:120 VP8/90000\n",
         nullptr, 8, 0},
        {"video without VP8", head + "m=video 5000 RTP/AVP 121\na=rtpmap:121 VP9/90000\n",
         "Couldn't init Media Params from SDP offer", 0, 0},
        {"secure line without a usable suite",
         head + "m=audio 4000 RTP/SAVP 22\na=crypto:1 NOPE inline:AAAA\na=crypto:x\n",
         "Failed to init crypto suites from SDP offer", 0, 0},
        {"unparsable address", "c=IN IP4 10.0.0.999\nm=audio 4000 RTP/AVP 22\n", "", 0, 0},
        {"port beyond 16 bits", head + "m=audio 70000 RTP/AVP 22\n", "Couldn't init Media Params from SDP offer", 0, 0},
        {"empty", "", "Couldn't init Media Params from SDP offer", 0, 0},
    };
    auto base = newCall(false);
    base->addMediaType(MediaParams::MT_Audio);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case and compared at the end, also after an exception, so a failed
        // read must leave the base as it was.
        const std::string before = base->sdpOffer();
        try {
            const auto answer = MediaParams::paramsFromSDPOffer(c.sdp, *base);
            ASSERT_EQ(c.error, nullptr) << "read without an error";
            EXPECT_EQ(answer->type(), c.type);
            EXPECT_EQ(answer->sessionID(), 4711u);
            if (c.type == 1) {
                EXPECT_EQ(answer->codecList(), std::list<int>{c.codec});
            }
        } catch (const vz::VoIPException& e) {
            ASSERT_NE(c.error, nullptr) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        } catch (const boost::system::system_error& e) {
            ASSERT_NE(c.error, nullptr) << e.what();
            // Boost's own error is accepted for the unparsable address alone, the one case whose
            // expected text is empty.
            EXPECT_STREQ(c.error, "");
        }
        EXPECT_EQ(base->sdpOffer(), before) << "the caller's description is untouched";
    }
}

TEST_F(MediaParamsTest, AnswerEndpointsModesAndSuites) {
    auto base = newCall(false);
    base->addMediaType(MediaParams::MT_Audio);
    // 30 bytes are the length this suite needs, 16 of key and 14 of salt.
    const std::string key = vz::base64_encode(std::vector<uint8_t>(30, 7));
    const std::string sdp =
        "i=connectionId:9\nc=IN IP4 10.0.0.1\n"
        "m=audio 4000 RTP/AVP 0\nc=IN IP4 10.0.0.2\na=rtpmap:0 PCMU/8000\na=recvonly\n"
        "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" +
        key +
        "\n"
        "m=viziano 6000 RTP/AVP 125\na=intaddr:192.168.1.5:6001\na=sendonly\n"
        "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" +
        key + "\n";
    const auto answer = MediaParams::paramsFromSDPOffer(sdp, *base);
    EXPECT_EQ(answer->type(), uint32_t(MediaParams::MT_Audio | MediaParams::MT_ScreenSharing));
    // The address inside the media section wins over the one at the top.
    EXPECT_EQ(answer->endpoint(1).address().to_string(), "10.0.0.2");
    EXPECT_EQ(answer->endpoint(1).port(), 4000);
    EXPECT_EQ(answer->mode(1), VoIPClient::MM_ReceiveOnly) << "as the far end wrote it";
    EXPECT_EQ(answer->codecList(), std::list<int>{3});
    EXPECT_TRUE(answer->cryptoSuite(1).isEmpty()) << "a plain line keeps no suite";
    EXPECT_EQ(answer->mode(4), VoIPClient::MM_SendOnly);
    EXPECT_FALSE(answer->cryptoSuite(4).isEmpty()) << "screen sharing's suites are always read";
    EXPECT_EQ(answer->internalAddress(4).address().to_string(), "192.168.1.5");
    EXPECT_EQ(answer->internalAddress(4).port(), 6001);
    // intaddr carries address and port together; a line without one, like audio, answers port 0,
    // while a type missing from the answer throws.
    EXPECT_EQ(answer->internalAddress(1).port(), 0);
    EXPECT_EQ(answer->state(1), 4);
    EXPECT_THROW(answer->internalAddress(8), vz::VoIPException);

    session->markAsTestSession();
    // Made after the session was marked, so that this copy counts as a test one. Read against it,
    // the mediaip line replaces the endpoint of screen sharing, while audio keeps its own port.
    MediaParams test(*base, addMedia({}));
    const auto routed = MediaParams::paramsFromSDPOffer("i=mediaip:10.9.9.9:7000\n" + sdp, test);
    EXPECT_EQ(routed->endpoint(4).address().to_string(), "10.9.9.9");
    EXPECT_EQ(routed->endpoint(4).port(), 7000);
    EXPECT_EQ(routed->endpoint(1).port(), 4000);
}

TEST_F(MediaParamsTest, PendingCopyKeepsItsEnginesUntilMerged) {
    auto current = newCall(false);
    drain();
    auto pending = std::make_shared<MediaParams>(*current, addMedia({audio()}));
    drain();
    // A new engine belongs to the pending copy until the merge, so the dispatcher goes on with the
    // control engine meanwhile.
    const std::shared_ptr<vz::MediaEngine> voice = pending->pendingEngine(1);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(dispatcher()->engine(1), nullptr);
    EXPECT_NE(dispatcher()->engine(2), nullptr) << "a pending copy removes nothing";

    const auto answer = MediaParams::paramsFromSDPOffer(
        "i=connectionId:5\nc=IN IP4 10.0.0.1\nm=audio 4000 RTP/AVP 120\na=rtpmap:120 opus/48000/2\n", *pending);
    const std::shared_ptr<vz::MediaEngine> control = dispatcher()->engine(2);
    current->update(*pending, *answer);
    drain();
    // The copy has given the engine up; had it kept it, its end would stop an engine now in use,
    // as the next test shows for a copy that is not merged.
    EXPECT_EQ(pending->pendingEngine(1), nullptr);
    EXPECT_EQ(dispatcher()->engine(1), voice);
    EXPECT_EQ(dispatcher()->engine(2), nullptr) << "the control type left with the merge";
    EXPECT_TRUE(control->isStopped());
    EXPECT_EQ(current->type(), uint32_t(MediaParams::MT_Audio));

    // Removing audio takes the engine away only when the answer is merged.
    auto removal = std::make_shared<MediaParams>(*current, removeMedia({audio()}));
    drain();
    EXPECT_EQ(dispatcher()->engine(1), voice);
    // The same answer still lists audio, yet the removal in the pending copy decides.
    current->update(*removal, *answer);
    drain();
    EXPECT_EQ(dispatcher()->engine(1), nullptr);
    EXPECT_TRUE(voice->isStopped());
}

TEST_F(MediaParamsTest, UnmergedCopyStopsItsEnginesOnAWorker) {
    auto current = newCall(false);
    auto pending = std::make_shared<MediaParams>(*current, addMedia({audio(), screen()}));
    const auto voice = pending->pendingEngine(1);
    const auto sharing = pending->pendingEngine(4);
    ASSERT_TRUE(voice && sharing);
    // Destroying a copy that was not merged hands its engines to a detached worker, which stops
    // them away from this thread.
    pending.reset();
    // Joining the worker orders its stops before the reads below.
    vz::OLCManager::instance()->stopAllWorkers();
    EXPECT_TRUE(voice->isStopped());
    EXPECT_TRUE(sharing->isStopped());
}

TEST_F(MediaParamsTest, MergeNegotiatesInTheRemoteOrderAndHandsOverSRTP) {
    ASSERT_TRUE(mediatest::ensureSrtp());
    auto current = newCall(true);
    auto pending = std::make_shared<MediaParams>(*current, addMedia({audio()}));
    const vz::CryptoSuite offered = pending->cryptoSuite(1);
    ASSERT_EQ(offered.entries().size(), 2u);

    const std::vector<uint8_t> bridgeKey(30, 0x42);
    // The answer names SHA1_32 first, the reverse of the offer. Both entries are acceptable, so
    // the result shows whose order counts.
    const std::string answerText =
        "c=IN IP4 10.0.0.1\nm=audio 4000 RTP/SAVP 120\na=rtpmap:120 opus/48000/2\n"
        "a=crypto:1 AES_CM_128_HMAC_SHA1_32 inline:" +
        vz::base64_encode(bridgeKey) + "\na=crypto:2 AES_CM_128_HMAC_SHA1_80 inline:" + vz::base64_encode(bridgeKey) +
        "\n";
    const auto answer = MediaParams::paramsFromSDPOffer(answerText, *pending);
    const auto voice = pending->pendingEngine(1);
    current->update(*pending, *answer);

    const vz::CryptoSuite negotiated = current->cryptoSuite(1);
    ASSERT_EQ(negotiated.entries().size(), 1u);
    EXPECT_EQ(negotiated.type(), vz::CryptoSuite::CS_AES_CM_128_HMAC_SHA1_32) << "the answer's first choice";
    // One entry is left of two, with the key that we offered for this suite, second in our list,
    // and not the first one's.
    EXPECT_EQ(negotiated.key(), offered.entries()[1].key);
    ASSERT_NE(voice->mediaEncryption(), nullptr);

    // What the engine protects, the bridge opens with our key; what the bridge protects with its key, we open.
    const vz::CryptoSuite bridgeSuite(vz::base64_encode(bridgeKey), vz::CryptoSuite::CS_AES_CM_128_HMAC_SHA1_32);
    // The first suite protects and the second opens, so the bridge takes the two the other way
    // round from the engine.
    vz::MediaEncryption bridge(bridgeSuite, negotiated);
    // The packet is 32 bytes, 12 of header and 20 of payload. The output buffers are larger
    // because protection appends an authentication tag.
    uint8_t packet[200] = {0x80, 0, 0, 1, 0, 0, 0, 20, 0, 0, 0, 9, 1, 2, 3, 4};
    uint8_t protectedPacket[200], opened[200];
    int length = 0, openedLength = 0;
    ASSERT_TRUE(voice->mediaEncryption()->encrypt(packet, protectedPacket, 32, &length, false));
    ASSERT_TRUE(bridge.decrypt(protectedPacket, opened, length, &openedLength, false));
    EXPECT_EQ(openedLength, 32);
    ASSERT_TRUE(bridge.encrypt(packet, protectedPacket, 32, &length, false));
    ASSERT_TRUE(voice->mediaEncryption()->decrypt(protectedPacket, opened, length, &openedLength, false));

    auto again = std::make_shared<MediaParams>(*current, addMedia({video()}));
    // A secure call answered by a line without crypto must fail in the merge rather than go on in
    // plain RTP.
    const auto plain = MediaParams::paramsFromSDPOffer(
        "c=IN IP4 10.0.0.1\nm=video 4000 RTP/AVP 120\na=rtpmap:120 VP8/90000\n", *again);
    try {
        current->update(*again, *plain);
        FAIL() << "no exception";
    } catch (const vz::VoIPException& e) {
        EXPECT_STREQ(e.what(), "Remote crypto details have been missed");
    }
}

TEST_F(MediaParamsTest, TestSessionGetsTheEchoEngineWithPCMU) {
    // Marked before any audio is added, since the mark decides which audio engine is made.
    session->markAsTestSession();
    auto current = newCall(false);
    MediaParams pending(*current, addMedia({audio()}));
    EXPECT_TRUE(pending.isTestSession());
    EXPECT_NE(std::dynamic_pointer_cast<vz::MediaEchoEngine>(pending.pendingEngine(1)), nullptr);
    // Index 3 is PCMU, payload type 0, which is also what the echo probes carry. The port is 1
    // here, not the 65535 of a voice channel.
    EXPECT_EQ(pending.codecList(), std::list<int>{3});
    EXPECT_EQ(lines(pending.sdpOffer())[3], "m=audio 1 RTP/AVP 0 101");
}

TEST_F(MediaParamsTest, ModesAndMatching) {
    auto current = newCall(false);
    MediaParams mine(*current, addMedia({audio(VoIPClient::MM_SendOnly)}));
    const auto theirs = MediaParams::paramsFromSDPOffer(
        "c=IN IP4 10.0.0.1\nm=audio 4000 RTP/AVP 120\na=rtpmap:120 opus/48000/2\na=recvonly\n", mine);
    EXPECT_EQ(theirs->mode(1), VoIPClient::MM_ReceiveOnly);
    // One side only sends and the other only receives: the modes differ as written, and setting
    // the second argument makes the two match.
    EXPECT_FALSE(mine.isMatching(*theirs, false));
    EXPECT_TRUE(mine.isMatching(*theirs, true));
    for (auto [mode, opposite] : {std::pair{VoIPClient::MM_SendReceive, VoIPClient::MM_SendReceive},
                                  {VoIPClient::MM_SendOnly, VoIPClient::MM_ReceiveOnly},
                                  {VoIPClient::MM_ReceiveOnly, VoIPClient::MM_SendOnly},
                                  {VoIPClient::MM_Inactive, VoIPClient::MM_Inactive}})
        EXPECT_EQ(MediaParams::oppositeMode(mode), opposite);
    // An offer states our own mode, not the opposite we expect in the answer.
    EXPECT_EQ(lines(mine.sdpOffer()).back(), "a=sendonly");
    // br_force ends as an attribute of screen sharing and is written between its rtpmap and its
    // mode.
    MediaParams forced(*current, addMedia({screen()}, {{"br_force", "1"}}));
    EXPECT_EQ(forced.attributesOf(4), uint64_t(MediaParams::MA_Force));
    EXPECT_NE(forced.sdpOffer().find("a=rtpmap:125 VIZIANO/8000\na=force\na=sendrecv\n"), std::string::npos);
}

}  // namespace
