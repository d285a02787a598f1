// The session object over a real session facade in a call with the fake conference bridge: its trace lines, what
// reaches the bridge, the defaults once the session has gone, the feature objects and the call's start and close.
#include "ActiveSpeakerManagerImpl.h"
#include "MeetingSessionProxy.h"
#include "SessionTesting.h"
#include "cvn_common/Log/Handler.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/MeetingAttendee.h"

#include <boost/make_shared.hpp>
#include "cvn_meetingclient/rz/meeting/Attribute.h"
#include "cvn_meetingclient/rz/meeting/DialoutFeature.h"
#include "cvn_meetingclient/rz/meeting/MeetingAdvancedCallFeature.h"
#include "cvn_meetingclient/rz/meeting/MeetingAttendeeFeature.h"
#include "cvn_meetingclient/rz/meeting/MeetingAttendeeProxy.h"
#include "cvn_meetingclient/rz/meeting/MeetingBroadcastFeature.h"
#include "cvn_meetingclient/rz/meeting/MeetingChatFeature.h"
#include "cvn_meetingclient/rz/meeting/MeetingScreenSharingFeature.h"
#include "cvn_meetingclient/rz/meeting/MeetingVideoFeature.h"
#include "cvn_meetingclient/rz/meeting/MeetingVoIPFeature.h"
#include "cvn_meetingclient/rz/meeting/RawRTMessagesFeature.h"
#include "cvn_meetingclient/rz/meeting/SoftphoneRecordingFeature.h"
#include "cvn_meetingclient/rz/meeting/SubConferenceFeature.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace rz::meeting::session_proxy_test {

using cvn::testing::FakeConferenceServer;
using types::SessionId;

// The API trace lines, in order.
std::vector<std::string> apiTraces(const cvn::testing::LogCapture& log) {
    std::vector<std::string> out;
    for (const auto& line : log.lines())
        if (line.level == Log::INF && line.text.rfind("[SDK][API]", 0) == 0) out.push_back(line.text);
    return out;
}

// Throws on the session object's "close" trace while armed; the process logger owns it once added.
class ThrowingOnClose : public Log::Handler {
public:
    ThrowingOnClose() : Handler("THROW ON CLOSE") { setMask(0xFFFFFFFFu); }
    void pushMessage(uint32_t, const char*, int, const Utils::EString& text) override {
        if (armed.load() && text.toString() == "[SDK][API][Session] close ") throw std::runtime_error("log sink down");
    }
    static inline std::atomic<bool> armed{false};
};

class SessionProxyTest : public cvn::testing::SessionTest {
protected:
    SessionProxyTest() { session = newSession(); }

    MeetingSessionParameters hostParameters() const {
        MeetingSessionParameters p = parameters(server);
        p.isModerator = true;
        p.hostPin = FakeConferenceServer::Options().hostPin;
        return p;
    }

    // Starts the call through the session object and waits until the conference has given the client its id.
    void join(MeetingSessionProxy& proxy, bool host = true) {
        // The first call of the process may have id 0.
        ASSERT_GE(proxy.startCall(host ? hostParameters() : parameters(server)), 0);
        ASSERT_TRUE(eventually([&] { return proxy.getClientId() != SessionId(); }))
            << ::testing::PrintToString(delegates.texts());
    }

    // The session goes as the lobby's stop lets it go; the session object keeps only its weak pointer.
    void dropSession() {
        const boost::weak_ptr<MeetingClientSession> weak = session;
        session.reset();
        // Work the session posted holds it until it has run.
        ASSERT_TRUE(eventually([&] { return weak.expired(); }));
    }

    bool clientSentKeyword(const std::string& keyword) const {
        for (const std::string& line : server.clientLines())
            if (line.rfind(keyword + " ", 0) == 0) return true;
        return false;
    }
};

std::string printed(const Printable& value) {
    std::ostringstream out;
    value.printOn(out);
    return out.str();
}

std::string groupText(const GroupState& g) {
    std::ostringstream out;
    out << int(g.callRole) << int(g.mutePolicy) << g.groupHold << g.groupVideo << g.groupScreenSharing << g.groupChat;
    return out.str();
}

// Each conference operation: its trace line (none for queries), the command the bridge receives, and its answer
// once the session has gone. The traced ones still trace then.
TEST_F(SessionProxyTest, OperationsTraceForwardAndAnswerTheirDefaultsOnceTheSessionHasGone) {
    server.addAttendee({7, "Ann", "Speaker", "audio,video", "5550107"});
    MeetingSessionProxy proxy(session, nullptr);
    // Not the host: a host never asks to become moderator.
    join(proxy, false);
    const auto text = [](auto value) {
        std::ostringstream out;
        out << value;
        return out.str();
    };
    struct Case {
        std::string trace;    // the whole line; empty for an untraced query
        std::string keyword;  // what the bridge receives; empty for none
        std::function<std::string()> call;
        std::string gone;  // the answer once the session has gone; empty for operations without one
    };
    const SessionId seven(7);
    const std::vector<Case> cases = {
        {"[SDK][API][Session] toggleRecording ", "RECORDING", [&] { return proxy.toggleRecording(), std::string(); },
         ""},
        {"[SDK][API][Session] toggleLock ", "SECURE", [&] { return proxy.toggleLock(), std::string(); }, ""},
        {"[SDK][API][Session] muteGroup 1 2 ", "MUTE-GROUP",
         [&] { return proxy.muteGroup(types::MutePolicy::Strict, types::CallRole::Speaker), std::string(); }, ""},
        {"[SDK][API][Session] holdGroup 1 4 ", "HOLD-GROUP",
         [&] { return proxy.holdGroup(true, types::CallRole::Listener), std::string(); }, ""},
        {"[SDK][API][Session] getGroupState 2 ", "",
         [&] { return groupText(proxy.getGroupState(types::CallRole::Speaker)); }, "000000"},
        {"[SDK][API][Session] setQAMode 1 ", "QA-MODE", [&] { return proxy.setQAMode(true), std::string(); }, ""},
        {"[SDK][API][Session] qaTalkNext ", "QA-TALK-NEXT", [&] { return proxy.qaTalkNext(), std::string(); }, ""},
        {"[SDK][API][Session] qaClearQueue ", "QA-CLEAR-QUEUE", [&] { return proxy.qaClearQueue(), std::string(); },
         ""},
        {"[SDK][API][Session] qaRequest 7 0 ", "QA-REQUEST",
         [&] { return proxy.qaRequest(seven, false), std::string(); }, ""},
        {"[SDK][API][Session] qaAllowTalk 7 1 ", "QA-TALK",
         [&] { return proxy.qaAllowTalk(seven, true), std::string(); }, ""},
        {"[SDK][API][Session] setModerator 4321 ", "SET-MODERATOR",
         [&] { return proxy.setModerator("4321"), std::string(); }, ""},
        {"[SDK][API][Session] setConferenceAttribute " +
             printed(Attribute(types::ConferenceAttributeType::EntryTones, 1u)) + " ",
         "ATTRIBUTE-SET",
         [&] {
             return proxy.setConferenceAttribute(Attribute(types::ConferenceAttributeType::EntryTones, 1u)),
                    std::string();
         },
         ""},
        {"[SDK][API][Session] setCallDropTimer 30 7 ", "SET-TIMER",
         [&] { return proxy.setCallDropTimer(30, seven), std::string(); }, ""},
        {"[SDK][API][Session] setConferenceDropTimer 4294967295 ", "SET-TIMER",
         [&] { return proxy.setConferenceDropTimer(4294967295u), std::string(); }, ""},
        {"[SDK][API][Session] deleteTimer 18446744073709551615 ", "DELETE-TIMER",
         [&] { return proxy.deleteTimer(UINT64_MAX), std::string(); }, ""},
        {"[SDK][API][Session] setLobbyMode 2 ", "LOBBY-MODE",
         [&] { return proxy.setLobbyMode(types::LobbyMode::Wait), std::string(); }, ""},
        {"[SDK][API][Session] setAppData one two ", "APPDATA",
         [&] { return proxy.setAppData("one two"), std::string(); }, ""},
        {"", "", [&] { return text(proxy.isActive()); }, "0"},
        {"", "", [&] { return text(proxy.isRecordingActive()); }, "0"},
        {"", "", [&] { return text(proxy.isRecordingAllowed()); }, "0"},
        {"", "", [&] { return text(proxy.isLocked()); }, "0"},
        {"", "", [&] { return text(proxy.isQAMode()); }, "0"},
        {"", "", [&] { return proxy.getMeetingId(); }, ""},
        {"", "", [&] { return text(proxy.getConferenceId()); }, "0"},
        {"", "", [&] { return text(proxy.getConferenceNumber()); }, "0"},
        {"", "", [&] { return text(proxy.getClientId().value()); }, "0"},
        {"", "", [&] { return proxy.getGUID(); }, ""},
        {"", "", [&] { return text(int(proxy.getClientRole())); }, "0"},
        {"", "", [&] { return text(proxy.getClientExtraRole()); }, "0"},
        {"", "", [&] { return text(proxy.getClientMedias()); }, "0"},
        {"", "", [&] { return text(proxy.hasMedia()); }, "0"},
        {"", "", [&] { return proxy.getCallingName(); }, ""},
        {"", "", [&] { return text(proxy.getAttendeesCount(-2)); }, "0"},
        {"", "", [&] { return text(proxy.isOnHold()); }, "0"},
        {"", "", [&] { return text(proxy.getConferenceCreationDateTime()); }, "0"},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace.empty() ? "query" : c.trace);
        cvn::testing::LogCapture log;
        c.call();
        EXPECT_EQ(apiTraces(log), c.trace.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.trace});
        if (!c.keyword.empty()) {
            EXPECT_TRUE(eventually([&] { return clientSentKeyword(c.keyword); }))
                << ::testing::PrintToString(server.clientLines());
        }
    }
    // The live answers are the session's own.
    EXPECT_TRUE(proxy.isActive());
    EXPECT_EQ(proxy.getClientId(), session->getClientId());
    EXPECT_EQ(proxy.getCallingName(), session->getCallingName());
    EXPECT_EQ(proxy.getAttendeesCount(-2), session->getAttendeesCount(-2));
    EXPECT_EQ(proxy.getGroupState(types::CallRole::Listener).groupHold,
              session->getGroupState(types::CallRole::Listener).groupHold);

    dropSession();
    const size_t linesBefore = server.clientLines().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace.empty() ? "query" : c.trace);
        cvn::testing::LogCapture log;
        EXPECT_EQ(c.call(), c.gone);
        EXPECT_EQ(apiTraces(log), c.trace.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.trace});
        for (const auto& line : log.lines()) EXPECT_GT(line.level, Log::WRN) << line.text;
    }
    EXPECT_EQ(server.clientLines().size(), linesBefore);
    EXPECT_EQ(proxy.startCall(hostParameters()), types::EMPTY_CALL_ID);
    EXPECT_FALSE(proxy.providePassword("hunter2"));
    EXPECT_FALSE(proxy.stopConference());
    EXPECT_FALSE(proxy.close());
}

// An attribute the conference never reported reads as unset, not as the writer's text for 0xFFFFFFFF; once the
// session has gone the answer is of type 0.
TEST_F(SessionProxyTest, ConferenceAttributesKeepTheAskedTypeAndAnUnknownOneReadsAsUnset) {
    MeetingSessionProxy proxy(session, nullptr);
    join(proxy);
    proxy.setConferenceAttribute(Attribute(types::ConferenceAttributeType::EntryTones, 1u));
    ASSERT_TRUE(
        eventually([&] { return session->getConferenceAttribute(types::ConferenceAttributeType::EntryTones) == 1u; }));
    const Attribute known = proxy.getConferenceAttribute(types::ConferenceAttributeType::EntryTones);
    EXPECT_EQ(known.type(), types::ConferenceAttributeType::EntryTones);
    EXPECT_EQ(known.numericValue(), 1u);
    EXPECT_EQ(known, Attribute(types::ConferenceAttributeType::EntryTones, 1u));

    ASSERT_EQ(session->getConferenceAttribute(types::ConferenceAttributeType::ConferenceStopHow),
              ATTRIBUTE_VALUE_UNREAD);
    const Attribute unknown = proxy.getConferenceAttribute(types::ConferenceAttributeType::ConferenceStopHow);
    EXPECT_EQ(unknown.type(), types::ConferenceAttributeType::ConferenceStopHow);
    EXPECT_EQ(unknown.numericValue(), ATTRIBUTE_VALUE_UNREAD);
    EXPECT_EQ(unknown.textValue(), "");

    dropSession();
    const Attribute gone = proxy.getConferenceAttribute(types::ConferenceAttributeType::EntryTones);
    EXPECT_EQ(gone.type(), types::ConferenceAttributeType::Unknown);
    EXPECT_EQ(gone.numericValue(), 0u);
    EXPECT_FALSE(gone);
}

// The start traces the parameters with their secrets masked; the password never reaches the log but reaches the
// bridge; stopConference ends the conference, which ends the call; a later start closes a running call before it
// starts. The bridge's end and a close of the same call race, so the running call closed is one the bridge keeps up.
TEST_F(SessionProxyTest, StartCallClosesThePreviousCallAndSecretsStayOutOfTheTraces) {
    MeetingSessionProxy proxy(session, nullptr);
    cvn::testing::LogCapture log;
    const MeetingSessionParameters p = hostParameters();
    const types::CallId first = proxy.startCall(p);
    ASSERT_GE(first, 0);
    ASSERT_TRUE(eventually([&] { return proxy.getClientId() != SessionId(); }));

    EXPECT_TRUE(proxy.providePassword("hunter2"));
    ASSERT_TRUE(eventually([&] { return clientSentKeyword("PASSWORD"); }));
    EXPECT_TRUE(proxy.stopConference());
    ASSERT_TRUE(eventually([&] { return clientSentKeyword("CONF-DROP"); }));
    // Slow under ThreadSanitizer on a loaded machine.
    constexpr auto kBound = std::chrono::seconds(30);
    ASSERT_TRUE(delegates.waitFor("sessionCleanUpRequired", 1, kBound)) << ::testing::PrintToString(delegates.texts());
    const auto ended = delegates.callsNamed("sessionTerminatedWithReason");
    ASSERT_FALSE(ended.empty());
    for (const auto& call : ended) EXPECT_EQ(call.args.at(0), std::to_string(first.value())) << call.text();

    const types::CallId second = proxy.startCall(p);
    EXPECT_GE(second, 0);
    EXPECT_NE(second, first);
    ASSERT_TRUE(delegates.waitFor("sessionJoined", 2, kBound)) << ::testing::PrintToString(delegates.texts());
    const types::CallId third = proxy.startCall(p);
    EXPECT_GE(third, 0);
    EXPECT_NE(third, second);
    ASSERT_TRUE(delegates.waitFor("sessionEnded", 1, kBound)) << ::testing::PrintToString(delegates.texts());
    EXPECT_EQ(delegates.callsNamed("sessionEnded").front().text(),
              "sessionEnded(" + std::to_string(second.value()) + ")");
    EXPECT_TRUE(delegates.waitFor("sessionStartInitiated", 3, kBound)) << ::testing::PrintToString(delegates.texts());

    const std::string start = "[SDK][API][Session] startCall " + printed(p) + " ";
    const std::string close = "[SDK][API][Session] close ";
    EXPECT_EQ(apiTraces(log),
              (std::vector<std::string>{start, "[SDK][API][Session] providePassword ",
                                        "[SDK][API][Session] stopConference ", start, close, start, close}));
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.text.find("hunter2"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("hostPin=4321"), std::string::npos) << line.text;
    }
}

// A call the session retains stays up: the next start closes nothing first.
TEST_F(SessionProxyTest, StartCallLeavesARetainedCallUp) {
    MeetingSessionProxy proxy(session, nullptr);
    const MeetingSessionParameters p = hostParameters();
    const types::CallId first = proxy.startCall(p);
    ASSERT_GE(first, 0);
    ASSERT_TRUE(delegates.waitFor("sessionEstablished")) << ::testing::PrintToString(delegates.texts());
    ASSERT_TRUE(session->retainCall(first));
    ASSERT_TRUE(eventually([&] { return session->retainedCalls() == std::vector<types::CallId>{first}; }));

    cvn::testing::LogCapture log;
    proxy.startCall(p);
    EXPECT_EQ(apiTraces(log), std::vector<std::string>{"[SDK][API][Session] startCall " + printed(p) + " "});
}

// The features are made once per type and kept across close; close reaches them and the speaker manager even when
// the session has gone.
TEST_F(SessionProxyTest, FeaturesAreKeptAcrossCloseAndTheSpeakerManagerRestarts) {
    MeetingSessionProxy proxy(session, nullptr);
    MeetingVoIPFeature* const voip = proxy.voip();
    ASSERT_NE(voip, nullptr);
    EXPECT_EQ(proxy.voip(), voip);
    EXPECT_EQ(proxy.requestFeature(MeetingFeatureType::VoIP).get(), static_cast<MeetingFeature*>(voip));
    EXPECT_FALSE(proxy.requestFeature(static_cast<MeetingFeatureType>(11)));
    EXPECT_FALSE(proxy.requestFeature(static_cast<MeetingFeatureType>(-1)));
    const std::vector<MeetingFeature*> all = {
        proxy.voip(), proxy.screen(),  proxy.video(),     proxy.chat(),          proxy.attendees(),   proxy.broadcast(),
        proxy.rt(),   proxy.dialout(), proxy.recording(), proxy.subconference(), proxy.advancedCall()};
    for (size_t type = 0; type < all.size(); ++type) {
        SCOPED_TRACE(type);
        ASSERT_NE(all[type], nullptr);
        EXPECT_EQ(all[type]->session(), &proxy);
        EXPECT_EQ(all[type]->configuration(), nullptr) << "no client, no configuration";
        EXPECT_EQ(proxy.requestFeature(static_cast<MeetingFeatureType>(type)).get(), all[type]);
    }

    const boost::shared_ptr<ActiveSpeakerManager> manager = proxy.getActiveSpeakerManager();
    ASSERT_TRUE(manager);
    EXPECT_EQ(proxy.getActiveSpeakerManager(), manager);
    auto* impl = dynamic_cast<ActiveSpeakerManagerImpl*>(manager.get());
    ASSERT_NE(impl, nullptr);
    EXPECT_EQ(impl->getIdleTime(), 30u);
    EXPECT_EQ(impl->getPassiveTime(), 1u);
    EXPECT_EQ(impl->speakersLimit(), 10u);

    join(proxy);
    impl->trackForTesting(boost::make_shared<MeetingAttendee>(), false);
    impl->trackForTesting(boost::make_shared<MeetingAttendee>(), true);
    {
        cvn::testing::LogCapture log;
        EXPECT_TRUE(proxy.close());
        EXPECT_EQ(apiTraces(log), std::vector<std::string>{"[SDK][API][Session] close "});
    }
    EXPECT_TRUE(impl->trackedAttendees().empty());
    EXPECT_TRUE(impl->presenceSpeakers().empty());
    EXPECT_EQ(proxy.voip(), voip);

    impl->trackForTesting(boost::make_shared<MeetingAttendee>(), false);
    EXPECT_TRUE(proxy.stopConference());
    EXPECT_TRUE(impl->trackedAttendees().empty());

    dropSession();
    impl->trackForTesting(boost::make_shared<MeetingAttendee>(), true);
    EXPECT_FALSE(proxy.close());
    EXPECT_TRUE(impl->presenceSpeakers().empty()) << "restarted although the session has gone";
    EXPECT_EQ(proxy.voip(), voip);
}

// The attendee feature forwards to the session and traces under its own tag; the speaker manager's delegate reads
// the local client through it.
TEST_F(SessionProxyTest, AttendeeFeatureReachesTheSessionAndFeedsTheSpeakerDelegate) {
    server.addAttendee({7, "Ann", "Speaker", "audio,video", "5550107"});
    MeetingSessionProxy proxy(session, nullptr);
    join(proxy);
    MeetingAttendeeFeature* const attendees = proxy.attendees();
    ASSERT_TRUE(eventually([&] { return attendees->getAttendee(SessionId(7)) != nullptr; }));
    EXPECT_EQ(attendees->getAttendee(SessionId(7))->getName(), "Ann");
    EXPECT_FALSE(attendees->getAttendee(SessionId(99)));

    const boost::shared_ptr<ActiveSpeakerManagerImpl::Delegate> delegate =
        factory::createActiveSpeakerDelegate(attendees);
    EXPECT_EQ(delegate->getClientId(), proxy.getClientId());
    EXPECT_EQ(delegate->getClientRole(), proxy.getClientRole());
    EXPECT_FALSE(delegate->showAttendees()) << "an attribute never reported";

    {
        cvn::testing::LogCapture log;
        attendees->reactWithEmoji(types::ReactionType::Laugh);
        EXPECT_EQ(apiTraces(log), std::vector<std::string>{"[SDK][API][Attendee] reactWithEmoji 4 "});
    }
    const std::string own = std::to_string(proxy.getClientId().value());
    EXPECT_TRUE(eventually([&] {
        for (const std::string& line : server.clientLines())
            if (line.rfind("SET-TELEMOJI ", 0) == 0 && line.find(" " + own + " 4") != std::string::npos) return true;
        return false;
    })) << ::testing::PrintToString(server.clientLines());

    dropSession();
    EXPECT_FALSE(attendees->getAttendee(SessionId(99))) << "nothing pooled and no session";
    attendees->reactWithEmoji(types::ReactionType::Like);
    EXPECT_EQ(delegate->getClientId(), SessionId());
    EXPECT_EQ(delegate->getClientRole(), types::CallRole::None);
}

// The public attendee objects: the own line's mute goes out as the own request (no prompt written "novoice"),
// another attendee's as the moderator's; once the meeting has gone a request sends nothing.
TEST_F(SessionProxyTest, AttendeeObjectsRequestsReachTheBridge) {
    server.addAttendee({7, "Ann", "Speaker", "audio", "5550107"});
    MeetingSessionProxy proxy(session, nullptr);
    join(proxy);
    MeetingAttendeeFeature* const attendees = proxy.attendees();
    ASSERT_TRUE(eventually([&] {
        return attendees->getAttendee(SessionId(7)) != nullptr &&
               attendees->getAttendee(proxy.getClientId()) != nullptr;
    }));
    const std::string own = std::to_string(proxy.getClientId().value());
    const boost::shared_ptr<MeetingAttendeePublic> self = attendees->getAttendee(proxy.getClientId());
    const boost::shared_ptr<MeetingAttendeePublic> ann = attendees->getAttendee(SessionId(7));
    ASSERT_TRUE(self && ann);
    // The command lines without their request ids.
    const auto sent = [&] {
        std::vector<std::string> out;
        for (const std::string& line : server.clientLines()) {
            const size_t first = line.find(' ');
            const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
            out.push_back(line.substr(0, first) + (second == std::string::npos ? "" : line.substr(second)));
        }
        return out;
    };
    struct Case {
        std::function<void()> request;
        std::string line;
    };
    const Case cases[] = {
        {[&] { self->muteWithPrompt(true); }, "MUTE-SELF Strict " + own},
        {[&] { self->unmuteWithPrompt(false); }, "MUTE-SELF False " + own + " novoice"},
        // Ann is a participant of her own audio key: her group is not strictly muted, so the moderator's mute is
        // relaxed.
        {[&] { ann->muteWithPrompt(false); }, "MUTE Relaxed 7"},
        {[&] { ann->unmuteWithPrompt(true); }, "MUTE False 7"},
        {[&] { ann->qaRequest(true); }, "QA-REQUEST 7 True"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        c.request();
        EXPECT_TRUE(eventually([&] {
            const std::vector<std::string> lines = sent();
            return std::count(lines.begin(), lines.end(), c.line) == 1;
        })) << ::testing::PrintToString(sent());
    }
    EXPECT_TRUE(eventually([&] { return ann->hasQARequest(); }));
    EXPECT_FALSE(self->hasQARequest());

    dropSession();
    const size_t before = server.clientLines().size();
    self->muteWithPrompt(false);
    ann->qaRequest(false);
    EXPECT_FALSE(eventually([&] { return server.clientLines().size() > before; }, std::chrono::milliseconds(200)));
}

// What close throws while the session object goes is logged, not passed on.
TEST_F(SessionProxyTest, DestructionSurvivesACloseThatThrows) {
    static ThrowingOnClose* const sink = [] {
        auto* h = new ThrowingOnClose();
        Log::Logger::instance()->addHandler(h);
        return h;
    }();
    ASSERT_NE(sink, nullptr);
    cvn::testing::LogCapture log;
    {
        auto proxy = std::make_unique<MeetingSessionProxy>(session, nullptr);
        join(*proxy);
        ThrowingOnClose::armed = true;
        EXPECT_THROW(proxy->close(), std::runtime_error);
        // The logger folds a repeated line; another line in between lets the next close line through.
        LOGS(Log::INF, "closing once more");
        proxy.reset();
        ThrowingOnClose::armed = false;
    }
    EXPECT_TRUE(log.contains(Log::FLT, "[SDK] MeetingSession: close failed on destruction: log sink down"));
}

// The public attendee objects on a real SDK io thread: pooled per leg, id 0 for the local attendee, actions posted
// or dispatched, refused with a warning once the attendee has left, pools emptied when the session closes.
TEST_F(SessionProxyTest, PublicAttendeeObjectsArePooledAndCarryTheirActions) {
    server.addAttendee({7, "Ann", "Speaker", "audio", "5550107"});
    MeetingSessionProxy proxy(session, nullptr);
    join(proxy);
    MeetingAttendeeFeature* const attendees = proxy.attendees();
    ASSERT_TRUE(eventually([&] {
        return attendees->getBridgeAttendee(SessionId(7)) != nullptr &&
               attendees->getBridgeAttendee(proxy.getClientId()) != nullptr;
    }));
    BundleAttendee::reset_pool();
    BridgeAttendee::reset_pool();
    const auto ann = attendees->getBridgeAttendee(SessionId(7));
    EXPECT_EQ(attendees->getBridgeAttendee(SessionId(7)), ann) << "a live attendee's object is reused";
    const auto own = attendees->getBridgeAttendee(SessionId());
    ASSERT_TRUE(own);
    EXPECT_EQ(own->getId(), proxy.getClientId());
    EXPECT_EQ(attendees->getBridgeAttendee(proxy.getClientId()), own) << "id 0 is pooled under the real id";
    {
        cvn::testing::LogCapture log;
        EXPECT_FALSE(attendees->getBridgeAttendee(SessionId(99)));
        EXPECT_TRUE(log.contains(Log::WRN, "[SDK][attendee][cache] No attendee found for sessionId=99"));
    }

    // Posted actions run later even on the SDK thread; dispatched ones run before they return there.
    onSdkThread([&] {
        const auto client = session->meetingClientForTesting();
        const uint32_t first = client->nextRtCommandId();
        ann->qaRequest(true);
        EXPECT_EQ(client->nextRtCommandId(), first + 1) << "posted: nothing sent yet";
        ann->lobbyAdmit();
        EXPECT_EQ(client->nextRtCommandId(), first + 3) << "dispatched: sent at once";
    });
    EXPECT_TRUE(eventually([&] { return clientSentKeyword("QA-REQUEST") && clientSentKeyword("LOBBY-ADMIT"); }));

    server.dropAttendee(7);
    ASSERT_TRUE(eventually([&] { return !ann->isAlive(); }));
    {
        cvn::testing::LogCapture log;
        const size_t before = server.clientLines().size();
        ann->drop();
        EXPECT_FALSE(ann->isInLobby());
        size_t warnings = 0;
        for (const auto& line : log.lines()) warnings += line.level == Log::WRN;
        EXPECT_EQ(warnings, 2u);
        EXPECT_TRUE(log.contains(Log::WRN, "function  drop cannot be handled as attendee 7 is not alive"));
        EXPECT_TRUE(log.contains(Log::WRN, "function  isInLobby cannot be handled as attendee 7 is not alive"));
        EXPECT_EQ(ann->getName(), "Ann") << "reads answer with the last values";
        EXPECT_EQ(attendees->getBridgeAttendee(SessionId(7)), ann) << "the old object, as the store knows none";
        EXPECT_FALSE(eventually([&] { return server.clientLines().size() > before; }, std::chrono::milliseconds(200)));
    }
    {
        cvn::testing::LogCapture log;
        EXPECT_TRUE(proxy.close());
        std::vector<std::string> cleaned;
        for (const auto& line : log.lines())
            if (line.text.find("[SDK][attendee][cache]") == 0) cleaned.push_back(line.text);
        EXPECT_EQ(cleaned, (std::vector<std::string>{"[SDK][attendee][cache][bundle] cleaned",
                                                     "[SDK][attendee][cache][bridge] cleaned"}));
    }
}

}  // namespace rz::meeting::session_proxy_test
