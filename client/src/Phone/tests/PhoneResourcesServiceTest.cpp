/*
 * Checks the three resource lists end to end, with a real phone client talking to a fake softphone
 * service. Records built by the helpers travel from the service through the client and its adapter
 * into the lists, and deletions travel back the same way. The lists shrink when the service
 * answers, so the test pumps the main loop after connecting and again after deleting. Order
 * matters at both ends: the lists are attached before connecting and detached before the client is
 * destroyed.
 */
#include "Phone/Client/PhoneClient.h"
#include "Phone/Client/PhoneClientResources.h"
#include "Phone/History/CallHistory.h"
#include "Phone/Playback/PlaybackItems.h"

#include "cvn_common/ASIO/Processor.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/FakeSoftphoneService.h"
#include "cvn_testing/app/ServiceTesting.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace PhoneResourcesServiceTest {

using cvn::testing::FakeSoftphoneService;

// Ids, times and direction vary while the remote party is fixed, which lets neighbouring calls of
// one direction merge into one entry.
std::string call(uint64_t id, uint64_t mtime, const char* dir, uint32_t startTime) {
    return FakeSoftphoneService::element("history-item", {{"id", std::to_string(id)},
                                                          {"mtime", std::to_string(mtime)},
                                                          {"new", "yes"},
                                                          {"dir", dir},
                                                          {"status", "4"},
                                                          {"local", "1001"},
                                                          {"remote", "2002"},
                                                          {"remoteName", "Bob"},
                                                          {"destination", ""},
                                                          {"startTime", std::to_string(startTime)},
                                                          {"answerMS", "0"},
                                                          {"stopMS", "0"}});
}

std::string voiceMail(const std::string& id, uint32_t callTime) {
    return FakeSoftphoneService::element("voice-mail", {{"id", id},
                                                        {"callTime", std::to_string(callTime)},
                                                        {"duration", "20"},
                                                        {"new", "yes"},
                                                        {"url", "https://vm.test/box/" + id + ".wav"},
                                                        {"callId", "1"},
                                                        {"caller", "2002"},
                                                        {"callerName", "Bob"},
                                                        {"transcriptStatus", "none"}});
}

std::string recording(const std::string& id) {
    return FakeSoftphoneService::element("recording", {{"id", id},
                                                       {"url", "https://rec.test/" + id},
                                                       {"callId", "1"},
                                                       {"remote", "2002"},
                                                       {"remoteName", "Bob"},
                                                       {"startTime", "1700000000"},
                                                       {"duration", "20"}});
}

// The lists filled by a real phone client from our softphone service, and emptied by the service's echoes of the
// user's deletions.
TEST(PhoneResourcesServiceTest, ListsFollowTheServiceThroughThePhoneClient) {
    cvn::mainloop::TestMainLoop loop;
    FakeSoftphoneService service;
    // Calls 11 and 12 are both incoming from the same number and become one entry; 13 is outgoing
    // and stays apart. Three records thus make two items.
    service.setHistory(
        {call(11, 300, "in", 1700000300), call(12, 200, "in", 1700000200), call(13, 100, "out", 1700000100)});
    service.setVoiceMails({voiceMail("v1", 1700000000), voiceMail("v2", 1700000500)});
    service.setRecordings({recording("r1")});
    ASIO::Processor processor{"PHONE"};
    processor.start();
    processor.wait4Run();
    auto phone = std::make_shared<Phone::PhoneClient>(processor.ioService());
    phone->init();
    auto link = std::make_shared<Phone::PhoneClientResources>(phone);

    auto env = std::make_shared<Phone::ResourceEnvironment>();
    env->phoneClient = [link]() -> std::shared_ptr<Phone::IResourceClient> { return link; };
    env->voiceMailFolder = "/data/voicemails";
    Phone::CallHistory history(env);
    Phone::VoiceMailStore voiceMails(env);
    Phone::RecordingStore recordings(env);
    // Attached before connect(), so that no record can arrive while a list is not yet listening.
    history.reset(link);
    voiceMails.reset(link);
    recordings.reset(link);

    SPC::ConnectInfo info;
    info.url = service.url();
    info.phone = "1001";
    phone->connect(info, true);
    // All three counts are awaited together, so the test does not depend on which list is filled
    // first.
    ASSERT_TRUE(cvn::testing::pumpUntil(loop, [&] {
        return history.totalItems() == 2 && voiceMails.totalItems() == 2 && recordings.totalItems() == 1;
    }));
    auto merged = std::static_pointer_cast<Phone::CallHistoryItem>(history.itemAt(0));
    EXPECT_EQ(merged->getTotalCount(), 2u);
    EXPECT_EQ(merged->mergedCallIds, (std::vector<uint64_t>{11, 12}));
    EXPECT_TRUE(merged->isNew);
    EXPECT_EQ(history.itemAt(1)->resourceId, "13");
    // The address sent by the service ends in r1 without an extension. The item adds .mp3, and the
    // file name joins the id with that last part, giving r1-r1.mp3.
    EXPECT_EQ(recordings.itemAt(0)->getURL(), "https://rec.test/r1.mp3");
    EXPECT_EQ(recordings.itemAt(0)->getFileName(), "/data/voicemails/r1-r1.mp3");

    // One call on the merged entry covers both of its ids, so two chi-delete messages are expected
    // below.
    merged->deleteItem();
    voiceMails.itemAt(0)->deleteItem();
    // Read before any pumping, while the item still stands in the list: its removal waits for the
    // service's echo. After that, itemAt(0) is the other voicemail.
    const std::string deletedVoiceMail = voiceMails.itemAt(0)->resourceId;
    ASSERT_TRUE(
        cvn::testing::pumpUntil(loop, [&] { return history.totalItems() == 1 && voiceMails.totalItems() == 1; }));
    EXPECT_EQ(service.received("chi-delete").size(), 2u);
    EXPECT_EQ(history.itemAt(0)->resourceId, "13");
    EXPECT_NE(voiceMails.itemAt(0)->resourceId, deletedVoiceMail);

    // The lists leave the client before it goes.
    history.reset(nullptr);
    voiceMails.reset(nullptr);
    recordings.reset(nullptr);
    phone->destroy();
    // Runs what is still queued for the main thread after the client was destroyed, before the
    // processor is stopped.
    loop.runPending();
    processor.stop(false);
    processor.wait();
}

}  // namespace PhoneResourcesServiceTest
