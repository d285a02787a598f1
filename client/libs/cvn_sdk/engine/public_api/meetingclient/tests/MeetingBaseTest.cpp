// The controller base's hold on the meeting client, the VoIP client proxy's relay, and the recording delegates.
#include "cvn_common/Log/Levels.h"
#include "cvn_meetingclient/rz/ChatController.h"
#include "cvn_meetingclient/rz/MeetingControllerBase.h"
#include "cvn_meetingclient/rz/VideoController.h"
#include "cvn_meetingclient/rz/VoIPClientProxy.h"
#include "cvn_meetingclient/rz/VoIPController.h"
#include "cvn_meetingclient_testing/RecordingDelegates.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace rz {
namespace {

using cvn::testing::RecordingDelegates;
using vz::VoIPClient;

// A stand-in owner whose reference count the meeting client pointer shares.
struct Owner {};

TEST(MeetingControllerBaseTest, ControllerHoldsExactlyOneReferenceUntilDestroyed) {
    auto owner = boost::make_shared<Owner>();
    // The aliasing constructor shares owner's count but points to null, so the test can count a
    // controller's hold without a real meeting client. The controllers' constructors and
    // destructors must therefore not dereference it.
    boost::shared_ptr<MeetingClient> client(owner, static_cast<MeetingClient*>(nullptr));
    // owner and client make this 2. It rises to 4 with both controllers, falls to 3 when video
    // goes and is back at 2 after the block, so an extra copy kept by a controller would show.
    const long base = owner.use_count();
    {
        ChatController chat(client);
        auto video = boost::make_shared<VideoController>(client);
        EXPECT_EQ(owner.use_count(), base + 2);
        video.reset();
        EXPECT_EQ(owner.use_count(), base + 1);
    }
    EXPECT_EQ(owner.use_count(), base);
    // The client stays alive while a controller does, even when every other owner let go.
    boost::weak_ptr<Owner> weak = owner;
    // Takes its reference while owner and client still hold theirs. After both resets the
    // controller is the last owner, and destroying it must end the Owner that weak watches.
    auto chat = std::make_unique<ChatController>(client);
    owner.reset();
    client.reset();
    EXPECT_FALSE(weak.expired());
    chat.reset();
    EXPECT_TRUE(weak.expired());
}

// Writes each transport event as one line.
class LineDelegate : public VoIPClientDelegate {
public:
    void onTransportCallStarted(VoIPClient::ErrorCode c) override { add("started", c); }
    void onTransportCallHungUp(VoIPClient::ErrorCode c) override { add("hungup", c); }
    void onTransportCallMuted(VoIPClient::ErrorCode c) override { add("muted", c); }
    void onTransportCallHeld(VoIPClient::ErrorCode c) override { add("held", c); }
    void onTransportDTMFSent(VoIPClient::ErrorCode c) override { add("dtmf", c); }
    void onTransportMessageSent(VoIPClient::ErrorCode c) override { add("sent", c); }
    void onTransportMessage(const std::string& text) override { lines.push_back("message " + text); }
    void onTransportCallStateChanged(VoIPClient::State s) override { add("state", s); }
    // The state comes first and the id second, so ST_Terminated with id 3 gives "retained 7 3".
    void onTransportRetainedCallStateChanged(VoIPClient::State s, int id) override {
        lines.push_back("retained " + std::to_string(s) + " " + std::to_string(id));
    }
    void onTransportMediaStateChanged(VoIPClient::MediaType t, VoIPClient::State s) override {
        lines.push_back("media " + std::to_string(t) + " " + std::to_string(s));
    }
    // The two flags are written without a space between them: true and false give "10", so
    // "broadcast 2 10" reads as type 2, then 1 and 0.
    void onBroadcastStateChanged(VoIPClient::MediaType t, bool b, bool p) override {
        lines.push_back("broadcast " + std::to_string(t) + " " + std::to_string(b) + std::to_string(p));
    }

    std::vector<std::string> lines;

private:
    // Takes an int so that both ErrorCode and State convert to it. The line holds the enum's
    // number, as in "hungup 4" for EC_Failed, so renumbering the enums changes the expected lines.
    void add(const char* what, int value) { lines.push_back(std::string(what) + " " + std::to_string(value)); }
};

// The VoIP engine raises its events through the client's virtual callbacks; each reaches the delegate's operation
// of the same meaning, with its values, on the calling thread.
TEST(VoIPClientProxyTest, RelaysEveryEventToItsDelegate) {
    LineDelegate delegate;
    VoIPClientProxy proxy(&delegate);
    VoIPClient& client = proxy;
    struct Case {
        std::function<void()> raise;
        std::string line;
    };
    // Each event has its own first word, so a callback relayed to the wrong operation shows up
    // even when the values agree.
    const Case cases[] = {
        {[&] { client.onCallStarted(VoIPClient::EC_Success); }, "started 1"},
        {[&] { client.onCallHungUp(VoIPClient::EC_Failed); }, "hungup 4"},
        {[&] { client.onCallMuted(VoIPClient::EC_NoCall); }, "muted 3"},
        {[&] { client.onCallHeld(VoIPClient::EC_HoldError); }, "held 7"},
        {[&] { client.onDTMFSent(VoIPClient::EC_Success); }, "dtmf 1"},
        {[&] { client.onMessageSent(VoIPClient::EC_RequestError); }, "sent 10"},
        {[&] { client.onCallMessage("NOTIFY-PIN 1"); }, "message NOTIFY-PIN 1"},
        {[&] { client.onCallStateChanged(VoIPClient::ST_Active); }, "state 4"},
        {[&] { client.onRetainedCallStateChanged(VoIPClient::ST_Terminated, 3); }, "retained 7 3"},
        {[&] { client.onMediaStateChanged(VoIPClient::MT_Video, VoIPClient::ST_Active); }, "media 4 4"},
        {[&] { client.onBroadcastStateChanged(VoIPClient::MT_ScreenSharing, true, false); }, "broadcast 2 10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        delegate.lines.clear();
        c.raise();
        // Comparing the whole vector catches a lost event as well as one relayed twice. It is read
        // straight after raise() with no wait, so a relay that queued the event would fail.
        EXPECT_EQ(delegate.lines, std::vector<std::string>{c.line});
    }
    // The delegate is still alive here, so an event that got through after clearDelegate would
    // leave a line instead of going unnoticed.
    proxy.clearDelegate();
    delegate.lines.clear();
    client.onCallStateChanged(VoIPClient::ST_Terminated);
    EXPECT_TRUE(delegate.lines.empty());
}

// Each of the VoIP objects names itself and its address when it goes; the proxy drops its target first.
TEST(VoIPClientProxyTest, DestructionLogsEachObjectWithItsAddress) {
    // Addresses differ from run to run, so the expected text is built with %p while the test runs.
    // snprintf cuts off at the buffer's size, which is well above the length of these lines.
    const auto line = [](const char* text, const void* address) {
        char buffer[128];
        std::snprintf(buffer, sizeof buffer, "%s - %p", text, address);
        return std::string(buffer);
    };
    auto owner = boost::make_shared<Owner>();
    boost::shared_ptr<MeetingClient> client(owner, static_cast<MeetingClient*>(nullptr));
    cvn::testing::LogCapture log;
    auto delegate = std::make_unique<LineDelegate>();
    auto proxy = std::make_unique<VoIPClientProxy>(delegate.get());
    auto controller = boost::make_shared<VoIPController>(client);
    // Built while the objects still exist, because the resets below clear the pointers. The
    // entries stand in the order of destruction. The delegate's address is taken as its base type,
    // since the base destructor writes that line and sees its own this pointer.
    const std::vector<std::string> expected = {
        line("VoIPController::~VoIPController", controller.get()),
        line("VoIPClientProxy::~VoIPClientProxy", proxy.get()),
        line("VoIPClientDelegate::~VoIPClientDelegate", static_cast<VoIPClientDelegate*>(delegate.get())),
    };
    controller.reset();
    // The proxy was given the delegate's bare address and does not own it, so it goes before the
    // delegate.
    proxy.reset();
    delegate.reset();
    EXPECT_EQ(log.firstMissingInOrder(expected), "");
    for (const auto& l : log.lines())
        if (l.text.find("::~VoIP") != std::string::npos) {
            EXPECT_EQ(l.level, Log::EVT) << l.text;
        }
}

TEST(RecordingDelegatesTest, RecordsEachCallbackWithItsArgumentsAcrossThreads) {
    RecordingDelegates rec;
    auto provider = factory::createDelegateProvider();
    rec.installInto(*provider);
#define CVN_CHECK_INSTALLED(stem, I, N) EXPECT_EQ(provider->get##stem##Delegate(), rec.get##stem##Delegate()) << #stem;
    RZ_DELEGATE_KINDS(CVN_CHECK_INSTALLED)
#undef CVN_CHECK_INSTALLED

    std::thread sdk([&] {
        // Arguments are recorded as numbers: Strict is 1, None 0, Relaxed 2 and true 1, which
        // gives "onAttendeeMuteStateChanged(12,1,0,2,1)".
        provider->getAttendeeDelegate()->onAttendeeMuteStateChanged(
            types::SessionId(12), types::MutePolicy::Strict, types::MutePolicy::None, types::MutePolicy::Relaxed, true);
        provider->getSessionDelegate()->sessionTerminatedWithReason(-1, "retained");
        // Fetching a delegate without calling it must leave no record, so four texts are expected
        // from this thread and not five.
        provider->getSpeakersDelegate();
        provider->getVoIPDelegate()->voipStarted();
        provider->getVoIPDelegate()->voipStarted();
    });
    // The two voipStarted calls are the last on the thread, so once both are recorded the earlier
    // ones are too. Their order can then be compared exactly.
    EXPECT_TRUE(rec.waitFor("voipStarted", 2));
    sdk.join();
    EXPECT_EQ(rec.texts(),
              (std::vector<std::string>{"onAttendeeMuteStateChanged(12,1,0,2,1)",
                                        "sessionTerminatedWithReason(-1,retained)", "voipStarted()", "voipStarted()"}));
    EXPECT_EQ(rec.calls()[0].delegate, "Attendee");
    EXPECT_EQ(rec.count("voipStarted"), 2u);
    // With a zero timeout this asks about the present state only, so checking that an event is
    // absent costs no waiting time.
    EXPECT_FALSE(rec.waitFor("voipStopped", 1, std::chrono::milliseconds(0)));
    rec.clear();
    EXPECT_TRUE(rec.calls().empty());
}

}  // namespace
}  // namespace rz
