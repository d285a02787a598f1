/*
 * Feeds call records with varied meta JSON and user data to TCCCallMessage and checks the fields,
 * links, duration and log lines that come out. Each record is built by callRecord as an AMessage,
 * and the TCCCallMessage constructor then does its reading at once, so no main loop or server is
 * needed. The base 62 encoder is tested by itself, and the recordings test relies on it to build
 * the links it expects. The tables hold one input per row with the values it must give, including
 * broken JSON.
 */
#include "cvn_libucc_ui/UCC/UI/TCCCallMessage.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace cvn::testing {
namespace tcc_call_message_test {

using UCC::UI::AMessage;
using UCC::UI::MessageInfo;
using UCC::UI::TCCCallMessage;

// The upper 32 bits hold the seconds and the lower 32 a small number, so log lines show this stamp
// as 1700000000.3.
constexpr uint64_t kSent = (uint64_t(1700000000) << 32) | 3;

// Unless modTs is given, the record counts as never changed since it was sent. The info points at
// a record local to this function, and the tests use the returned message after that record is
// gone, so they count on the message not reaching back into it.
RefObj::Ptr<AMessage> callRecord(const std::string& meta, const std::string& userData, uint64_t modTs = kSent) {
    UCC::ChatMessage record;
    record.sender = 42;
    record.timeStamp = kSent;
    record.modTimeStamp = modTs;
    record.metaJSON = meta;
    record.userData = userData;
    MessageInfo info;
    info.type = MessageInfo::Text;
    info.time = kSent;
    info.message = &record;
    return RefObj::Ptr<AMessage>(new AMessage(info));
}

// b62Encode appends to the string it is given, so starting from an empty one yields the digits
// alone.
std::string b62(unsigned long long value) {
    std::string out;
    TCCCallMessage::b62Encode(out, value);
    return out;
}

TEST(TCCCallMessageTest, StatusEndReasonAndTheUsersCallState) {
    // A missing version reads as 1, and a missing or unknown status as Failed; the match is by
    // exact case, so "LIVE" is unknown too. An unknown end reason gives 0. With version 1 the
    // user's state stays 0 whatever the user data says: "JOINED" gives 0 there but 2 from version
    // 2 on.
    struct Case {
        const char* meta;
        const char* userData;
        uint32_t version, status;
        int32_t endReason, userState;
    } cases[] = {
        {R"({"type":"TCC"})", R"({"state":"JOINED"})", 1, TCCCallMessage::Failed, 0, 0},
        {R"({"type":"TCC","status":"failed"})", "", 1, TCCCallMessage::Failed, 0, 0},
        {R"({"type":"TCC","status":"finished","end_reason":"UNANSWERED"})", "", 1, TCCCallMessage::Finished, 2, 0},
        {R"({"type":"TCC","status":"moved","end_reason":"REJECTED"})", "", 1, TCCCallMessage::Moved, 1, 0},
        {R"({"type":"TCC","status":"live","end_reason":"odd"})", "", 1, TCCCallMessage::Live, 0, 0},
        {R"({"type":"TCC","status":"LIVE"})", "", 1, TCCCallMessage::Failed, 0, 0},
        // From version 2 on an absent state is a missed call.
        {R"({"type":"TCC","version":2})", "", 2, TCCCallMessage::Failed, 0, 4},
        {R"({"type":"TCC","version":2})", R"({"state":"JOINED"})", 2, TCCCallMessage::Failed, 0, 2},
        {R"({"type":"TCC","version":3})", R"({"state":"DECLINED"})", 3, TCCCallMessage::Failed, 0, 1},
        {R"({"type":"TCC","version":2})", R"({"state":"LEAVE"})", 2, TCCCallMessage::Failed, 0, 3},
        {R"({"type":"TCC","version":2})", R"({bad)", 2, TCCCallMessage::Failed, 0, 4},
        // What was read before a fault stays.
        {R"({"type":"TCC","version":2,"status":"finished",)", R"({"state":"JOINED"})", 2, TCCCallMessage::Finished, 0,
         2},
        {"not json", R"({"state":"JOINED"})", 1, TCCCallMessage::Failed, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.meta) + " / " + c.userData);
        auto message = callRecord(c.meta, c.userData);
        TCCCallMessage call(message.get(), "", "");
        EXPECT_EQ(call.metaType, uint32_t(UCC::UI::AMetaMessage::TCC));
        EXPECT_EQ(call.message.get(), message.get());
        EXPECT_EQ(call.version, c.version);
        EXPECT_EQ(call.status, c.status);
        EXPECT_EQ(call.endReason, c.endReason);
        EXPECT_EQ(call.userCallState, c.userState);
        EXPECT_TRUE(call.recordings.empty());
    }
}

// The service names a recording by the conference and part numbers in base 62 with its own digits.
TEST(TCCCallMessageTest, Base62UsesTheServicesDigitsMostSignificantFirst) {
    const char* digits = TCCCallMessage::kB62Alphabet;
    ASSERT_EQ(std::strlen(digits), 62u);
    // A repeated digit would make two numbers share a name and would break the reading back by
    // strchr further down.
    EXPECT_EQ(std::set<char>(digits, digits + 62).size(), 62u) << "62 distinct digits";
    for (const char* d = digits; *d; ++d) {
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(*d))) << *d;
    }
    // Zero has no digits at all rather than a single zero digit, so a caller can't tell it from
    // nothing appended.
    EXPECT_EQ(b62(0), "");
    EXPECT_EQ(b62(1), std::string(1, digits[1]));
    EXPECT_EQ(b62(61), std::string(1, digits[61]));
    EXPECT_EQ(b62(62), std::string({digits[1], digits[0]}));
    // 62 * 62 + 5 is 3849, that is 1 * 3844 + 0 * 62 + 5, so the digits are 1, 0 and 5 and the
    // zero in the middle is kept.
    EXPECT_EQ(b62(62 * 62 + 5), std::string({digits[1], digits[0], digits[5]}));
    const std::string widest = b62(~0ull);
    // 62^10 is about 8.4e17 and 62^11 about 5.2e19; the largest 64-bit value, about 1.8e19, lies
    // between them and so takes eleven digits.
    EXPECT_EQ(widest.size(), 11u);
    // Reading the digits back gives the number again.
    unsigned long long back = 0;
    for (char d : widest) back = back * 62 + static_cast<unsigned long long>(std::strchr(digits, d) - digits);
    EXPECT_EQ(back, ~0ull);
    // Text already in the string stays in front: 63 is 1 * 62 + 1, which adds digit 1 twice after
    // the "x".
    std::string appended = "x";
    TCCCallMessage::b62Encode(appended, 63);
    EXPECT_EQ(appended, std::string({'x', digits[1], digits[1]}));
}

TEST(TCCCallMessageTest, RecordingsTakeTheirLinksFromThePartsInOrder) {
    const std::string conf = b62(123456789), one = b62(1), seventy = b62(70);
    // In the player link the colon of the base becomes %3A while the base's own slashes stay
    // plain. The slashes added while joining become %2F, so a base that already ends with a slash
    // keeps that one plain and only the slash before the part number is escaped.
    struct Case {
        const char* name;
        const char* recordingsBase;
        std::vector<std::string> bases, players;
    } cases[] = {
        {"base without a slash",
         "https://rec.example/r",
         {"https://rec.example/r/" + conf + "/" + one, "https://rec.example/r/" + conf + "/" + seventy},
         {"https://player.example/p?audioRecordingUrl=https%3A//rec.example/r%2F" + conf + "%2F" + one,
          "https://given.example/x?y=1"}},
        {"base ending with a slash",
         "https://rec.example/r/",
         {"https://rec.example/r/" + conf + "/" + one, "https://rec.example/r/" + conf + "/" + seventy},
         {"https://player.example/p?audioRecordingUrl=https%3A//rec.example/r/" + conf + "%2F" + one,
          "https://given.example/x?y=1"}},
    };
    // Only a rec that is true or a string makes a recording, which leaves parts 1 and 70. The
    // string entry, the false, the missing and the numeric rec are passed over without ending the
    // list. A string is taken unchanged as the player link, while the recording base is still
    // built from the numbers.
    const std::string meta = R"({"type":"TCC","status":"finished","conf_number":123456789,"conf_parts":[)"
                             R"({"id":1,"rec":true},"not an object",{"id":5,"rec":false},{"id":6},{"id":7,"rec":1},)"
                             R"({"id":70,"rec":"https://given.example/x?y=1"}]})";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto message = callRecord(meta, "");
        TCCCallMessage call(message.get(), c.recordingsBase, "https://player.example/p");
        std::vector<uint64_t> ids;
        std::vector<std::string> bases, players;
        for (const auto& rec : call.recordings) {
            ids.push_back(rec.partId);
            bases.push_back(rec.recordingBase);
            players.push_back(rec.playerLink);
        }
        EXPECT_EQ(ids, (std::vector<uint64_t>{1, 70}));
        EXPECT_EQ(bases, c.bases);
        EXPECT_EQ(players, c.players);
    }
}

// The metas here carry no type, so that only the reader under test reads them.
TEST(TCCCallMessageTest, FaultyMetaOrUserDataIsLoggedWithoutItsText) {
    struct Case {
        const char* meta;
        const char* userData;
        // A conf_parts of the wrong type is logged at the debug level only, unlike JSON that can't
        // be parsed or an entry that is not an object.
        uint32_t level;
        const char* line;
    } cases[] = {
        {R"({"secret-meta")", "", Log::PNC, "UCC::UI:: fail parse message meta of message 1700000000.3"},
        {R"({"version":2})", R"({"secret-data")", Log::PNC,
         "UCC::UI:: fail parse message user data of message 1700000000.3"},
        {R"({"conf_parts":{"id":1,"rec":true}})", "", Log::DBG, "Conf parts not found or not a array"},
        {R"({"conf_parts":["secret",{"id":1,"rec":true}]})", "", Log::PNC,
         "UCC::UI skip not object entry in conf_parts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meta);
        auto message = callRecord(c.meta, c.userData);
        // Capturing starts after the record is built, so the lines checked below come from the
        // TCCCallMessage constructor.
        LogCapture log;
        TCCCallMessage call(message.get(), "", "");
        EXPECT_TRUE(log.contains(c.level, c.line));
        for (const auto& line : log.lines()) {
            EXPECT_EQ(line.text.find("secret"), std::string::npos) << line.text;
        }
    }
}

TEST(TCCCallMessageTest, DurationIsTheSecondsFromTheRecordToItsLastChange) {
    struct Case {
        uint32_t changedAt;
        int32_t seconds;
    } cases[] = {{1700000000, 0}, {1700000095, 95}, {1699999990, -10}};
    for (const auto& c : cases) {
        // The low halves differ, 9 here against 3 in kSent, and must not count. A change stamped
        // ten seconds before the record gives -10, so the difference is signed and is not cut off
        // at zero.
        auto message = callRecord(R"({"type":"TCC"})", "", (uint64_t(c.changedAt) << 32) | 9);
        EXPECT_EQ(TCCCallMessage(message.get(), "", "").durationInSec(), c.seconds) << c.changedAt;
    }
}

}  // namespace tcc_call_message_test
}  // namespace cvn::testing
