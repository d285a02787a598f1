#include "cvn_voip/AudioEngine.h"
#include "cvn_voip/SIPEngine.h"
#include "cvn_voip/SIPNotice.h"
#include "cvn_voip/SessionController.h"
#include "cvn_voip/VoIPClient.h"
#include "cvn_voip/VoIPNotice.h"
#include "cvn_voip/VoIPService.h"
#include "cvn_voip/VoIPSession.h"
#include "cvn_voip_core/TextUtils.h"
#include "cvn_voip_core/VoIPException.h"

#include <gtest/gtest.h>
#include <boost/archive/iterators/dataflow_exception.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/lexical_cast/bad_lexical_cast.hpp>

#include <locale>
#include <string>
#include <vector>

namespace {

std::string bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

TEST(TextUtilsTest, Base64Vectors) {
    struct Case {
        std::string data;
        const char* text;
    };
    const Case cases[] = {{"", ""},
                          {"f", "Zg=="},
                          {"fo", "Zm8="},
                          {"foo", "Zm9v"},
                          {"foob", "Zm9vYg=="},
                          {"fooba", "Zm9vYmE="},
                          {"foobar", "Zm9vYmFy"},
                          {std::string("\xff\xfe\x00", 3), "//4A"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(vz::base64_encode(c.data.data(), c.data.size()), c.text);
        EXPECT_EQ(bytes(vz::base64_decode(c.text)), c.data);
    }
    // Missing padding is tolerated; the length rule drops the bits that do not make a byte.
    EXPECT_EQ(bytes(vz::base64_decode("Zm8")), "fo");
    EXPECT_EQ(bytes(vz::base64_decode("Zg")), "f");
    EXPECT_EQ(vz::base64_2str(vz::base64_encode(std::string("ab\0cd", 5).data(), 5)), "ab");
}

TEST(TextUtilsTest, Base64RefusesCharactersOutsideTheAlphabet) {
    for (const char* text : {"Zm9v|", "Zm 9v", "Zm9v-_", "Zm9v\n"}) {
        SCOPED_TRACE(text);
        try {
            vz::base64_decode(text);
            ADD_FAILURE() << "decoded";
        } catch (const boost::archive::iterators::dataflow_exception& e) {
            EXPECT_STREQ(e.what(), "attempt to decode a value not in base64 char set");
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not Boost's conversion error: " << e.what();
        }
    }
}

TEST(TextUtilsTest, TokenizeTable) {
    struct Case {
        const char* text;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {",a,,b,", {"", "a", "b"}},
        {"", {""}},
        {"a", {"a"}},
        {",,,a", {"", "a"}},
        {"audio:p,video", {"audio:p", "video"}},
        {",", {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(vz::str_tokenize(c.text, ','), c.pieces);
    }
    EXPECT_EQ(vz::str_tolower("AbC-\xc3\x89"), "abc-\xc3\x89");
}

TEST(VoIPNoticeTest, AttributesAndTheirErrors) {
    vz::VoIPNotice notice;
    notice.setAttribute("call_state", -5);
    notice.setAttribute("flag", "1");
    notice.setAttribute("word", "abc");
    EXPECT_EQ(notice.attribute("call_state"), "-5");
    EXPECT_EQ(notice.attributeT<int>("call_state"), -5);
    EXPECT_TRUE(notice.attributeT<bool>("flag"));
    EXPECT_THROW(notice.attributeT<int>("word"), boost::bad_lexical_cast);
    EXPECT_FALSE(notice.hasAttribute("info"));
    try {
        notice.attribute("info");
        ADD_FAILURE() << "no exception";
    } catch (const vz::VoIPException& e) {
        EXPECT_STREQ(e.what(), "Failed to find attribute 'info' in notice");
    }
    EXPECT_THROW(notice.attributeT<int>("info"), vz::VoIPException);
}

// Groups digits in threes with a dot, as many user locales do.
struct GroupingPunct : std::numpunct<char> {
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(VoIPNoticeTest, NumbersIgnoreTheGlobalLocale) {
    const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new GroupingPunct));
    vz::VoIPNotice notice;
    notice.setAttribute("n", 1234567);
    const std::string text = notice.attribute("n");
    const int value = notice.attributeT<int>("n");
    std::locale::global(saved);
    EXPECT_EQ(text, "1234567");
    EXPECT_EQ(value, 1234567);
}

TEST(CallInfoTest, GoldenJsonAndDefaults) {
    vz::VoIPClient::CallInfo info;
    EXPECT_EQ(info.serialize(),
              "{\"SbcUrl\":\"\",\"ToNumber\":\"\",\"UserName\":\"\",\"UserEmail\":\"\",\"UserNumber\":\"\","
              "\"UserToken\":\"\",\"ChatMode\":3,\"SessionId\":0,\"SessionKey\":0}");

    info.SbcUrl = "https://sbc.example/";
    info.ToNumber = "12345";
    info.UserName = "A \"B\"";
    info.SessionId = 4294967295u;
    info.SessionKey = 7;
    vz::VoIPClient::CallInfo back;
    back.deserialize(info.serialize());
    EXPECT_EQ(back.SbcUrl, info.SbcUrl);
    EXPECT_EQ(back.UserName, info.UserName);
    EXPECT_EQ(back.ChatMode, 3u);
    EXPECT_EQ(back.SessionId, 4294967295u);
    EXPECT_EQ(back.SessionKey, 7u);

    back.deserialize("{}");
    EXPECT_EQ(back.SbcUrl, "");
    EXPECT_EQ(back.ChatMode, 0u);
    EXPECT_EQ(back.SessionId, 0u);
}

TEST(ChatMessageTest, GoldenJsonEscapesAndRoundTrips) {
    vz::VoIPClient::ChatMessage message{"a@x", "b@y", "say \"hi\"\nbye", ""};
    std::string out = "prefix:";
    message.serializeTo(out);
    EXPECT_EQ(out, "prefix:{\"from\":\"a@x\",\"to\":\"b@y\",\"text\":\"say \\\"hi\\\"\\nbye\",\"meta\":\"\"}");

    vz::VoIPClient::ChatMessage back;
    back.deserialize(out.substr(7));
    EXPECT_EQ(back.text, message.text);
    back.deserialize("{\"to\":\"z\"}");
    EXPECT_EQ(back.from, "");
    EXPECT_EQ(back.to, "z");
}

TEST(MediaInfoTest, SetsHoldOneEntryPerType) {
    vz::SIPNotice::MediaSet set;
    set.insert(vz::VoIPClient::MediaInfo(vz::VoIPClient::MT_Video, 0));
    set.insert(vz::VoIPClient::MediaInfo(vz::VoIPClient::MT_Audio, 8));
    set.insert(vz::VoIPClient::MediaInfo(vz::VoIPClient::MT_Audio, vz::VoIPClient::MM_SendOnly, 9));
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set.begin()->type, vz::VoIPClient::MT_Audio);
    EXPECT_EQ(set.begin()->codec, 8);
    EXPECT_EQ(set.begin()->mode, vz::VoIPClient::MM_SendReceive);
}

TEST(ParticipantTest, HasMediaWithAndWithoutPresenterMark) {
    vz::SessionController::Participant p;
    EXPECT_EQ(p.role, vz::SessionController::RL_Listener);
    p.medias[vz::VoIPClient::MT_Audio] = false;
    p.medias[vz::VoIPClient::MT_ScreenSharing] = true;
    EXPECT_TRUE(p.hasMedia(vz::VoIPClient::MT_Audio, false));
    EXPECT_FALSE(p.hasMedia(vz::VoIPClient::MT_Audio, true));
    EXPECT_TRUE(p.hasMedia(vz::VoIPClient::MT_ScreenSharing, true));
    EXPECT_FALSE(p.hasMedia(vz::VoIPClient::MT_Video, false));
}

// The service hands out a test io context, so that posted reports can be counted as they run.
class SeamTest : public ::testing::Test {
protected:
    void SetUp() override { vz::VoIPService::instance()->setIOServiceForTesting(&io); }
    void TearDown() override {
        vz::VoIPService::cleanup();
        vz::SIPEngine::release();
    }

    boost::asio::io_context io;
};

TEST_F(SeamTest, AcknowledgeReportsOnlyForItsKinds) {
    struct Case {
        int32_t type;
        size_t reports;
    };
    const Case cases[] = {{vz::SIPNotice::StartCall, 1},
                          {vz::SIPNotice::HangUp, 1},
                          {vz::SIPNotice::SetMedia, 0},
                          {vz::SIPNotice::Hold, 1},
                          {vz::SIPNotice::DTMF, 1},
                          {vz::SIPNotice::Message, 1},
                          {vz::SIPNotice::ChatMessage, 1},
                          {vz::SIPNotice::VQR, 0},
                          {3, 0},
                          {12, 0}};
    auto session = std::make_shared<vz::VoIPSession>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        vz::SIPNotice(c.type, session).acknowledge(vz::VoIPClient::EC_NoCall);
        // Reports are posted, never run inline.
        io.restart();
        EXPECT_EQ(io.poll(), c.reports);
    }
}

class TestClient : public vz::VoIPClient {
public:
    void onCallStarted(ErrorCode) override {}
    void onCallHungUp(ErrorCode) override {}
    void onCallStateChanged(State) override {}
    void onMediaStateChanged(MediaType, State) override {}
};

TEST_F(SeamTest, ClientMessagesGoToTheSignallingEngine) {
    TestClient client;
    EXPECT_EQ(client.nextRTCommandId(), 1);
    EXPECT_EQ(client.nextRTCommandId(), 2);
    EXPECT_EQ(client.session()->attr("SESSION_ID"), "0");
    ASSERT_NE(client.audioEngine(), nullptr) << "the voice facade of the client's session";
    EXPECT_EQ(client.audioEngine()->playoutDevice(), -1);

    // Messages leave once the call is active.
    vz::VoIPNotice active;
    active.setAttribute("call_state", int(vz::VoIPClient::ST_Active));
    client.onCallStateChangedHandler(active, client.session().get());
    io.restart();
    io.poll();
    client.sendMessage("MUTE-SELF 3 False 77\r\nPING 4");
    EXPECT_THROW(client.sendMessage("MUTE-SELF 5 True x77"), boost::bad_lexical_cast);

    const auto notices = vz::SIPEngine::instance()->takeNoticesForTesting();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].type(), vz::SIPNotice::Message);
    EXPECT_EQ(notices[0].attribute("msg"), "MUTE-SELF 3 False 77\r\nPING 4");
    EXPECT_EQ(notices[0].session(), client.session());

    // Without a media dispatcher the mute is reported as failed, later, on the io context.
    client.muteCall(true);
    io.restart();
    EXPECT_EQ(io.poll(), 1u);
}

TEST_F(SeamTest, SessionCloseAsksForHangUp) {
    auto session = std::make_shared<vz::VoIPSession>();
    session->close();
    const auto notices = vz::SIPEngine::instance()->takeNoticesForTesting();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].type(), vz::SIPNotice::HangUp);
    EXPECT_EQ(notices[0].session(), session);
}

TEST(SIPEngineTest, NotifyNeedsASharedEngine) {
    vz::SIPEngine engine;
    EXPECT_THROW(engine.notify(vz::SIPNotice(vz::SIPNotice::Message, nullptr)), std::bad_weak_ptr);
}

}  // namespace
