#include "OM/Phone/PhoneResourceItem.h"

#include "Phone/Resources/ResourceItem.h"
#include "Platform/Player/AudioPlayer.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace PhoneResourceItemObjectTest_ {

using sciter::value;

// A voice mail as the stores keep one: a kind with a transcript and a seekable position; deletion takes it out of
// its list.
class VoiceMail : public Phone::ResourceItem {
public:
    explicit VoiceMail(std::vector<std::shared_ptr<Phone::ResourceItem>>* list)
        : Phone::ResourceItem(std::make_shared<Phone::ResourceEnvironment>()), m_list(list) {}
    Phone::ResourceType getType() const override { return Phone::ResourceVoiceMail; }
    void deleteItem() override {
        m_list->erase(std::remove_if(m_list->begin(), m_list->end(), [this](const auto& p) { return p.get() == this; }),
                      m_list->end());
    }
    unsigned durationSeconds() const override { return 83; }
    float currentTime() const override { return position; }
    void setCurrentTime(float seconds) override { position = seconds; }
    void download() override { log.push_back("download"); }
    Phone::Transcript* getTranscript() override { return withTranscript ? &transcript : nullptr; }

    float position = 1.5f;
    bool withTranscript = true;
    Phone::Transcript transcript;
    std::vector<std::string> log;

private:
    std::vector<std::shared_ptr<Phone::ResourceItem>>* m_list;
};

class PhoneResourceItemObjectTest : public ::testing::Test {
protected:
    PhoneResourceItemObjectTest() {
        auto mail = std::make_shared<VoiceMail>(&list);
        mail->resourceId = "4711";
        mail->phoneNumber = "15550100";
        mail->phoneNumberFormatted = "+1 555-0100";
        mail->primaryIdentifier = "Ada Lovelace";
        mail->secondaryIdentifier = "+1 555-0100";
        mail->startTime = 1628672400;
        mail->isNewUI = true;
        voiceMail = mail.get();
        list.push_back(mail);
        auto a = std::make_shared<OM::PhoneResourceActions>();
        a->togglePlayback = [this](const auto& item) { voiceMail->log.push_back("toggle " + item->resourceId); };
        a->useResource = [this](const auto& item) {
            item->setIsNewUI(false);
            voiceMail->log.push_back("use " + item->resourceId);
        };
        a->transcriptDownload = [this](const auto& item) {
            voiceMail->log.push_back("transcript " + item->resourceId);
        };
        a->startCall = [this](const std::string& number) { voiceMail->log.push_back("call " + number); };
        a->isBlocked = [](const std::string& number) { return number == "15550100"; };
        actions = a;
        object = new OM::ResourceItem(list.front(), actions);
    }
    value get(const char* name) { return cvn::uikit::Kit::getProperty(object.ptr(), name); }
    value call(const char* name, std::vector<value> args = {}) {
        return cvn::uikit::Kit::callMethod(object.ptr(), name, args);
    }

    cvn::mainloop::TestMainLoop loop;
    std::vector<std::shared_ptr<Phone::ResourceItem>> list;
    VoiceMail* voiceMail = nullptr;  // Owned by list, then by the object.
    std::shared_ptr<const OM::PhoneResourceActions> actions;
    sciter::om::hasset<OM::ResourceItem> object;
};

TEST_F(PhoneResourceItemObjectTest, PropertiesDescribeTheEntryWithItsStartAsAUtcDate) {
    EXPECT_EQ(value("4711"), get("resourceId"));
    EXPECT_EQ(value("Ada Lovelace"), get("primaryIdentifier"));
    EXPECT_EQ(value("+1 555-0100"), get("secondaryIdentifier"));
    EXPECT_EQ(value("+1 555-0100"), get("phoneNumberFormatted"));
    EXPECT_EQ(value("15550100"), get("phoneNumber"));
    EXPECT_EQ(value(true), get("blocked"));
    EXPECT_EQ(value(true), get("isNewUI"));
    EXPECT_EQ(value(1), get("totalCount"));
    EXPECT_EQ(value(0), get("direction"));
    EXPECT_EQ(value(83), get("duration"));
    EXPECT_EQ(value(1.5), get("currentTime"));
    const value start = get("startTime");
    ASSERT_TRUE(start.is_date());
    std::string text;
    start.to_string(&text);
    EXPECT_EQ("2021-08-11T09:00:00.000Z", text);
    voiceMail->startTime = 0;
    get("startTime").to_string(&text);
    EXPECT_EQ("1970-01-01T00:00:00.000Z", text);
    voiceMail->startTime = 4294967295u;
    get("startTime").to_string(&text);
    EXPECT_EQ("2106-02-07T06:28:15.000Z", text);

    call("setCurrentTime", {value(42.25)});
    EXPECT_FLOAT_EQ(42.25f, voiceMail->position);
    call("setCurrentTime", {value("soon")});
    EXPECT_FLOAT_EQ(0.f, voiceMail->position);
}

TEST_F(PhoneResourceItemObjectTest, PlaybackAndTranscriptStatesAreTextsOrUndefinedNeverNull) {
    const struct {
        Audio::PlaybackStatus status;
        value expected;
    } playback[] = {{Audio::None, value()},
                    {Audio::Error, value("error")},
                    {Audio::Downloading, value("downloading")},
                    {Audio::Playing, value("playing")},
                    {Audio::Paused, value("paused")},
                    {Audio::Complete, value("complete")},
                    {Audio::PlaybackStatus(9), value()}};
    for (const auto& c : playback) {
        SCOPED_TRACE(int(c.status));
        voiceMail->playbackStatus = c.status;
        EXPECT_EQ(c.expected, get("playbackStatus"));
    }
    const struct {
        bool present;
        int status;
        value expected;
    } transcript[] = {{false, 3, value()},           {true, 0, value("not_available")},
                      {true, 1, value("available")}, {true, 2, value("loading")},
                      {true, 3, value("ready")},     {true, 4, value("not_available")}};
    for (const auto& c : transcript) {
        SCOPED_TRACE(c.status);
        voiceMail->withTranscript = c.present;
        voiceMail->transcript.status = c.status;
        voiceMail->transcript.text = "Call me back";
        EXPECT_EQ(c.expected, get("transcriptStatus"));
        EXPECT_EQ(value(c.present ? "Call me back" : ""), get("transcriptText"));
    }
}

TEST_F(PhoneResourceItemObjectTest, FormatDurationSwitchesToHoursAtOneHour) {
    const struct {
        value seconds;
        const char* text;
    } cases[] = {{value(0), "00:00"},    {value(59), "00:59"},      {value(60), "01:00"},
                 {value(3599), "59:59"}, {value(3600), "01:00:00"}, {value(86399), "23:59:59"},
                 {value(-5), "00:00"},   {value("ninety"), "00:00"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(value(c.text), call("formatDuration", {c.seconds}));
    }
}

TEST_F(PhoneResourceItemObjectTest, ActionsReachThePhoneAndCallingOrDownloadingUsesTheEntry) {
    EXPECT_TRUE(call("togglePlayback").is_undefined());
    call("transcriptDownload");
    EXPECT_TRUE(call("callTo").is_undefined());
    EXPECT_EQ(value(false), get("isNewUI"));
    voiceMail->setIsNewUI(true);
    call("download");
    EXPECT_EQ(value(false), get("isNewUI"));
    const std::vector<std::string> expected = {"toggle 4711", "transcript 4711", "call +1 555-0100",
                                               "use 4711",    "download",        "use 4711"};
    EXPECT_EQ(expected, voiceMail->log);

    // Without a phone around it the entry still answers and its actions do nothing.
    sciter::om::hasset<OM::ResourceItem> alone(new OM::ResourceItem(list.front(), nullptr));
    EXPECT_TRUE(cvn::uikit::Kit::callMethod(alone.ptr(), "callTo", {}).is_undefined());
    EXPECT_EQ(value(false), cvn::uikit::Kit::getProperty(alone.ptr(), "blocked"));
}

TEST_F(PhoneResourceItemObjectTest, AnEntryHeldAfterItsDeletionStillAnswers) {
    call("deleteItem");
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(value("4711"), get("resourceId"));
    EXPECT_EQ(value(83), get("duration"));
    EXPECT_EQ(value("ready"), (voiceMail->transcript.status = 3, get("transcriptStatus")));
}

}  // namespace PhoneResourceItemObjectTest_
