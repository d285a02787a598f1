#include "Meeting/Events/MeetingEvents.h"

#include "cvn_platform_mainloop/TestMainLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <vector>

namespace Meeting {
namespace {

// --- describing and sampling notification arguments -------------------------------------------------------------

std::string describe(const std::string& s) { return '"' + s + '"'; }
std::string describe(bool b) { return b ? "true" : "false"; }
std::string describe(const unsigned char* p) {
    std::ostringstream out;
    out << static_cast<const void*>(p);
    return out.str();
}
std::string describe(const rz::types::SessionId& id) { return "sid" + std::to_string(id.value()); }
std::string describe(const rz::types::Rect& r) {
    return "rect" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
           std::to_string(r.height);
}
std::string describe(const rz::types::AudioKey& k) { return "key" + std::to_string(k.value()); }
std::string describe(const rz::types::ProposalParams& p) {
    return "proposal" + std::to_string(p.mode) + "/" + describe(p.from);
}
std::string describe(const WhiteBoard::Painter::DrawInfo& d) {
    return "draw" + std::to_string(d.x) + "," + std::to_string(d.y) + "," + std::to_string(d.userId);
}
std::string describe(const rz::meeting::Attribute& a) {
    return "attr" + std::to_string(a.numericValue()) + a.textValue();
}
std::string describe(const rz::MeetingSessionParameters& p) { return "params" + p.phoneNumber + "/" + p.meetingId; }
std::string describe(const RefObj::Ptr<WhiteBoard::Painter>& p) {
    return "painter" + describe((const unsigned char*)p.get());
}
std::string describe(rz::types::CallId id) { return std::to_string(id.value()); }
template <class T>
requires std::is_arithmetic_v<T> || std::is_enum_v<T> std::string describe(T v) {
    return std::to_string(static_cast<long long>(v));
}
template <class A, class B>
std::string describe(const std::pair<A, B>& p) {
    return "(" + describe(p.first) + "," + describe(p.second) + ")";
}
template <class T>
std::string describe(const std::vector<T>& v) {
    std::string s = "[";
    for (const auto& e : v) s += describe(e) + ";";
    return s + "]";
}
template <class K, class V>
std::string describe(const std::map<K, V>& m) {
    std::string s = "{";
    for (const auto& [k, v] : m) s += describe(k) + ":" + describe(v) + ";";
    return s + "}";
}

template <class... A>
std::string describeCall(const char* name, const A&... args) {
    std::string s = std::string(name) + "(";
    ((s += describe(args) + ","), ...);
    return s + ")";
}

// A distinct value per parameter position, so that swapped or lost arguments show.
template <class T>
T sample(int i) {
    if constexpr (std::is_same_v<T, bool>)
        return i % 2 == 0;
    else if constexpr (std::is_same_v<T, std::string>)
        return "text" + std::to_string(i);
    else if constexpr (std::is_same_v<T, rz::types::SessionId>)
        return rz::types::SessionId(700 + i);
    else if constexpr (std::is_same_v<T, rz::types::ChatId>)
        return rz::types::ChatId("c" + std::to_string(i));
    else if constexpr (std::is_same_v<T, rz::types::CallId>)
        return rz::types::CallId(10 + i);
    else if constexpr (std::is_same_v<T, rz::types::Rect>)
        return rz::types::Rect{i, i + 1, i + 2, i + 3};
    else if constexpr (std::is_same_v<T, rz::types::ProposalParams>)
        return {2, rz::types::SessionId(90 + i)};
    else if constexpr (std::is_same_v<T, rz::types::AudioKey>)
        return rz::types::AudioKey(60 + i);
    else if constexpr (std::is_same_v<T, WhiteBoard::Painter::DrawInfo>)
        return {i, -i, 5u, 6u};
    else if constexpr (std::is_same_v<T, rz::meeting::Attribute>)
        return rz::meeting::Attribute(rz::types::ConferenceAttributeType::Unknown, 40 + i, "v" + std::to_string(i));
    else if constexpr (std::is_same_v<T, rz::MeetingSessionParameters>) {
        rz::MeetingSessionParameters p;
        p.phoneNumber = "555" + std::to_string(i);
        p.meetingId = "m" + std::to_string(i);
        return p;
    } else if constexpr (std::is_same_v<T, RefObj::Ptr<WhiteBoard::Painter>>)
        return RefObj::Ptr<WhiteBoard::Painter>(new WhiteBoard::LocalPainter(1, 1, 8, 8, 0));
    else if constexpr (std::is_same_v<T, const unsigned char*>) {
        static const unsigned char pixels[4] = {1, 2, 3, 4};
        return pixels + (i % 4);
    } else if constexpr (std::is_enum_v<T>)
        return static_cast<T>(1 + i % 2);
    else if constexpr (std::is_arithmetic_v<T>)
        return static_cast<T>(10 + i);
    else if constexpr (requires { typename T::mapped_type; }) {
        T m;
        m.emplace(typename T::key_type(i), rz::types::SessionId(800 + i));
        return m;
    } else if constexpr (requires { typename T::value_type::first_type; })
        return T{{i, i + 1}, {i + 2, i + 3}};
    else
        return T{sample<typename T::value_type>(i), sample<typename T::value_type>(i + 1)};
}

// Raises fn on target with sampled arguments; returns how the call describes itself.
template <class I, class C, class... P>
std::string raise(I& target, void (C::*fn)(P...), const char* name) {
    auto args = [&]<size_t... N>(std::index_sequence<N...>) {
        return std::tuple<std::decay_t<P>...>(sample<std::decay_t<P>>(int(N))...);
    }
    (std::index_sequence_for<P...>{});
    const std::string expected = std::apply([&](const auto&... a) { return describeCall(name, a...); }, args);
    std::apply([&](auto&... a) { (target.*fn)(a...); }, args);
    return expected;
}

// --- listeners that record every notification they receive -----------------------------------------------------

struct Record {
    std::vector<std::string> calls;
    bool offMainThread = false;
    template <class... A>
    void record(const char* name, const A&... a) {
        if (!cvn::mainloop::isMainThread()) offMainThread = true;
        calls.push_back(describeCall(name, a...));
    }
};

#define RECORD_OVERRIDE(name, params, args) \
    void name params override { record(#name MEETING_MORE_ARGS args); }

class SessionRecorder : public rz::SessionNotificationsNullDelegate, public Record {
public:
    RZ_SPC_RECORDING_NOTIFICATIONS(RECORD_OVERRIDE)
    RZ_SESSION_NOTIFICATIONS(RECORD_OVERRIDE)
};
class AttendeeRecorder : public rz::AttendeeNotificationsNullDelegate, public Record {
public:
    RZ_ATTENDEE_NOTIFICATIONS(RECORD_OVERRIDE)
};
class BundledRecorder : public rz::BundledAttendeeNotificationsNullDelegate, public Record {
public:
    RZ_ATTENDEE_NOTIFICATIONS(RECORD_OVERRIDE)
    RZ_BUNDLE_NOTIFICATIONS(RECORD_OVERRIDE)
};
class VideoRecorder : public rz::VideoNotificationsNullDelegate, public Record {
public:
    RZ_VIDEO_NOTIFICATIONS(RECORD_OVERRIDE)
};
class ScreenRecorder : public rz::ScreenSharingNotificationsNullDelegate, public Record {
public:
    RZ_SCREEN_SHARING_NOTIFICATIONS(RECORD_OVERRIDE)
};
class VoIPRecorder : public rz::VoIPNotificationsNullDelegate, public Record {
public:
    RZ_VOIP_NOTIFICATIONS(RECORD_OVERRIDE)
};
class RecordingRecorder : public rz::BroadcasterRecordingNotificationsNullDelegate, public Record {
public:
    RZ_BROADCASTER_NOTIFICATIONS(RECORD_OVERRIDE)
    RZ_BROADCASTER_RECORDING_NOTIFICATIONS(RECORD_OVERRIDE)
};
class PresentationRecorder : public rz::BroadcasterPresentationNotificationsNullDelegate, public Record {
public:
    RZ_BROADCASTER_NOTIFICATIONS(RECORD_OVERRIDE)
    RZ_BROADCASTER_PRESENTATION_NOTIFICATIONS(RECORD_OVERRIDE)
};

// --- fixture -------------------------------------------------------------------------------------------------

class MeetingEventsTest : public ::testing::Test {
protected:
    // Runs fn on a thread of its own, standing in for the SDK's io thread, and waits for it.
    template <class F>
    void onSdkThread(F&& fn) {
        std::thread sdk(std::forward<F>(fn));
        sdk.join();
    }

    // For each notification of an interface: raised on the SDK thread, it reaches no listener there; once the
    // main thread runs, a posted one reaches the listener once, as itself, with its arguments; a dropped one
    // never does; a direct one posts nothing.
    template <class I, class Adaptor, class Recorder>
    void checkTable(Adaptor& adaptor, Recorder& recorder,
                    const std::vector<std::pair<const char*, std::string (*)(I&)>>& rows,
                    const std::set<std::string>& dropped, const std::set<std::string>& direct = {}) {
        adaptor.addListener(&recorder);
        size_t posted = 0;
        for (const auto& [name, raiseRow] : rows) {
            SCOPED_TRACE(name);
            recorder.calls.clear();
            std::string expected;
            // The lambda captures the function pointer by copy: clang 14 cannot capture a structured binding.
            onSdkThread([&, raise = raiseRow] { expected = raise(adaptor); });
            EXPECT_TRUE(recorder.calls.empty());
            const size_t ran = loop.runPending();
            if (dropped.count(name) || direct.count(name)) {
                EXPECT_EQ(ran, 0u);
                EXPECT_TRUE(recorder.calls.empty());
                continue;
            }
            ++posted;
            EXPECT_EQ(ran, 1u);
            EXPECT_EQ(recorder.calls, std::vector<std::string>{expected});
        }
        EXPECT_FALSE(recorder.offMainThread);
        EXPECT_EQ(posted + dropped.size() + direct.size(), rows.size());
        adaptor.removeListener(&recorder);
    }

    cvn::mainloop::TestMainLoop loop;
    MeetingEvents events;
};

#define MAKE_ROW(I, name) {#name, [](I& t) { return raise(t, &I::name, #name); }},
#define SESSION_ROW(name, params, args) MAKE_ROW(rz::ISessionNotificationsDelegate, name)
#define ATTENDEE_ROW(name, params, args) MAKE_ROW(rz::IAttendeeNotificationsDelegate, name)
#define BUNDLED_ROW(name, params, args) MAKE_ROW(rz::IBundledAttendeeNotificationsDelegate, name)
#define VIDEO_ROW(name, params, args) MAKE_ROW(rz::IVideoNotificationsDelegate, name)
#define SCREEN_ROW(name, params, args) MAKE_ROW(rz::IScreenSharingNotificationsDelegate, name)
#define VOIP_ROW(name, params, args) MAKE_ROW(rz::IVoIPNotificationsDelegate, name)
#define RECORDING_ROW(name, params, args) MAKE_ROW(rz::IBroadcasterRecordingNotificationsDelegate, name)
#define PRESENTATION_ROW(name, params, args) MAKE_ROW(rz::IBroadcasterPresentationNotificationsDelegate, name)

TEST_F(MeetingEventsTest, SessionNotifications) {
    SessionRecorder recorder;
    checkTable<rz::ISessionNotificationsDelegate>(
        events.session, recorder, {RZ_SPC_RECORDING_NOTIFICATIONS(SESSION_ROW) RZ_SESSION_NOTIFICATIONS(SESSION_ROW)},
        {"sessionAuthorizationFailed", "sessionTerminateNotificationReceived"});
}

TEST_F(MeetingEventsTest, SessionRestartIsNotAStart) {
    SessionRecorder recorder;
    events.session.addListener(&recorder);
    onSdkThread([&] { events.session.sessionRestarted(); });
    loop.runPending();
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"sessionRestarted()"});
    events.session.removeListener(&recorder);
}

TEST_F(MeetingEventsTest, AttendeeNotifications) {
    AttendeeRecorder recorder;
    std::set<std::string> dropped;
#define ATTENDEE_NAME(name, params, args) dropped.insert(#name);
    RZ_ATTENDEE_NOTIFICATIONS(ATTENDEE_NAME)
    for (const char* forwarded : {"onAttendeeJoined", "onAttendeeLeft", "onAttendeeMuteStateChanged",
                                  "onAttendeeQARequestChanged", "onAttendeeLobbyAdmit", "onAttendeeLobbyReject"})
        dropped.erase(forwarded);
    checkTable<rz::IAttendeeNotificationsDelegate>(events.attendee, recorder, {RZ_ATTENDEE_NOTIFICATIONS(ATTENDEE_ROW)},
                                                   dropped);
}

TEST_F(MeetingEventsTest, BundledAttendeeNotifications) {
    BundledRecorder recorder;
    checkTable<rz::IBundledAttendeeNotificationsDelegate>(
        events.bundledAttendee, recorder, {RZ_ATTENDEE_NOTIFICATIONS(BUNDLED_ROW) RZ_BUNDLE_NOTIFICATIONS(BUNDLED_ROW)},
        {"onAttendeeSetCallingNumberFailed"});
}

TEST_F(MeetingEventsTest, VideoNotifications) {
    VideoRecorder recorder;
    checkTable<rz::IVideoNotificationsDelegate>(events.video, recorder, {RZ_VIDEO_NOTIFICATIONS(VIDEO_ROW)},
                                                {"videoPresentersChanged", "videoDumpStarted", "videoDumpStartedFailed",
                                                 "videoDumpStopped", "videoDumpStoppedFailed"});
}

TEST_F(MeetingEventsTest, ScreenSharingNotifications) {
    ScreenRecorder recorder;
    checkTable<rz::IScreenSharingNotificationsDelegate>(
        events.screenSharing, recorder, {RZ_SCREEN_SHARING_NOTIFICATIONS(SCREEN_ROW)},
        {"screenSharingWhiteboardSnapshotReady"},
        {"screenSharingDisplaySnapshotReady", "screenSharingCursorPositionUpdated", "screenSharingCursorImageUpdated",
         "screenSharingCpuUsageRequest", "screenSharingCursorCaptureRequest", "screenSharingCursorImageCaptureRequest",
         "screenSharingClipboardContentRequest", "screenSharingDirectorClipboardContent"});
}

TEST_F(MeetingEventsTest, VoIPNotifications) {
    VoIPRecorder recorder;
    checkTable<rz::IVoIPNotificationsDelegate>(events.voip, recorder, {RZ_VOIP_NOTIFICATIONS(VOIP_ROW)},
                                               {"voipRecordDeviceInitError", "voipBundleSaved", "voipBundleRestored",
                                                "voipBundleSaveFailed", "voipBundleRestoreFailed"});
}

TEST_F(MeetingEventsTest, BroadcasterNotifications) {
    RecordingRecorder recording;
    checkTable<rz::IBroadcasterRecordingNotificationsDelegate>(
        events.broadcasterRecording, recording,
        {RZ_BROADCASTER_NOTIFICATIONS(RECORDING_ROW) RZ_BROADCASTER_RECORDING_NOTIFICATIONS(RECORDING_ROW)}, {});
    PresentationRecorder presentation;
    checkTable<rz::IBroadcasterPresentationNotificationsDelegate>(
        events.broadcasterPresentation, presentation,
        {RZ_BROADCASTER_NOTIFICATIONS(PRESENTATION_ROW) RZ_BROADCASTER_PRESENTATION_NOTIFICATIONS(PRESENTATION_ROW)},
        {});
}

// One listener of both broadcasters: one override serves both adaptors.
class BothBroadcasters : public rz::BroadcasterRecordingNotificationsNullDelegate,
                         public rz::BroadcasterPresentationNotificationsNullDelegate {
public:
    void onStateChanged(rz::types::BroadcasterState state) override { states.push_back(state); }
    std::vector<rz::types::BroadcasterState> states;
};

TEST_F(MeetingEventsTest, BroadcasterStateReachesTheOneOverrideOncePerAdaptor) {
    BothBroadcasters listener;
    events.broadcasterRecording.addListener(&listener);
    events.broadcasterPresentation.addListener(&listener);
    onSdkThread([&] {
        events.broadcasterRecording.onStateChanged(rz::types::BroadcasterState::Playing);
        events.broadcasterPresentation.onStateChanged(rz::types::BroadcasterState::Paused);
    });
    loop.runPending();
    EXPECT_EQ(listener.states,
              (std::vector{rz::types::BroadcasterState::Playing, rz::types::BroadcasterState::Paused}));
    events.broadcasterRecording.removeListener(&listener);
    events.broadcasterPresentation.removeListener(&listener);
}

TEST_F(MeetingEventsTest, ArgumentsAreCopiedOnTheSdkThread) {
    SessionRecorder recorder;
    events.session.addListener(&recorder);
    onSdkThread([&] {
        std::string name = "breakout";
        std::vector<std::string> targets = {"a", "b"};
        rz::MeetingSessionParameters params;
        params.phoneNumber = "123";
        events.session.sessionSetTimer(7, 60, name, targets);
        events.session.sessionSetTimer(8, 0, std::string(), {});
        events.session.sessionAuthorizationSucceeded(params);
        name = "changed";
        targets.clear();
        params.phoneNumber = "999";
    });
    loop.runPending();
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"sessionSetTimer(7,60,\"breakout\",[\"a\";\"b\";],)",
                                                        "sessionSetTimer(8,0,\"\",[],)",
                                                        "sessionAuthorizationSucceeded(params123/,)"}));
    events.session.removeListener(&recorder);
}

TEST_F(MeetingEventsTest, NotificationsKeepTheirOrderAcrossAdaptors) {
    struct Listener : rz::SessionNotificationsNullDelegate,
                      rz::VideoNotificationsNullDelegate,
                      rz::VoIPNotificationsNullDelegate {
        void sessionJoined() override { order.push_back("session"); }
        void videoStarted() override { order.push_back("video"); }
        void voipStarted() override { order.push_back("voip"); }
        std::vector<std::string> order;
    } listener;
    events.session.addListener(&listener);
    events.video.addListener(&listener);
    events.voip.addListener(&listener);
    onSdkThread([&] {
        events.voip.voipStarted();
        events.session.sessionJoined();
        events.video.videoStarted();
        events.voip.voipStarted();
    });
    loop.runPending();
    EXPECT_EQ(listener.order, (std::vector<std::string>{"voip", "session", "video", "voip"}));
    events.session.removeListener(&listener);
    events.video.removeListener(&listener);
    events.voip.removeListener(&listener);
}

// Listeners of the video adaptor whose handler runs an action; kept in one array, so addresses ascend by index.
struct ChainListener : rz::VideoNotificationsNullDelegate {
    void videoPresentersChainUpdated2(vz::ViE::ViewLayout, const std::vector<unsigned int>& chain,
                                      unsigned long) override {
        ++calls;
        lastChain = chain;
        if (action) action();
    }
    int calls = 0;
    std::vector<unsigned int> lastChain;
    std::function<void()> action;
};

// With a few listeners and with more than a delivery keeps at hand.
TEST_F(MeetingEventsTest, FanOutFollowsSubscriptionsAtDeliveryInPointerOrder) {
    for (const size_t count : {size_t(5), size_t(40)}) {
        SCOPED_TRACE(count);
        std::vector<ChainListener> l(count);
        auto* v = &events.video;
        auto raise = [&] {
            onSdkThread([&] {
                std::vector<unsigned int> chain = {1, 2, 3};
                v->videoPresentersChainUpdated2(vz::ViE::Gallery, chain, 9);
                chain.push_back(4);
            });
        };
        for (auto& x : l) v->addListener(&x);
        v->addListener(&l[0]);                            // twice: still called once
        l[1].action = [&] { v->removeListener(&l[1]); };  // one-shot, like the conference object
        l[2].action = [&] {
            v->removeListener(&l[3]);
            v->removeListener(&l[0]);
        };  // after and before itself
        ChainListener late;
        l[4].action = [&] { v->addListener(&late); };  // subscribed during the delivery
        raise();
        loop.runPending();
        EXPECT_EQ(l[0].calls, 1);
        EXPECT_EQ(l[1].calls, 1);
        EXPECT_EQ(l[2].calls, 1);
        EXPECT_EQ(l[3].calls, 0);
        EXPECT_EQ(l[4].calls, 1);
        EXPECT_EQ(late.calls, 0);
        EXPECT_EQ(l[4].lastChain, (std::vector<unsigned int>{1, 2, 3}));
        for (size_t i = 5; i < count; ++i) EXPECT_EQ(l[i].calls, 1) << i;

        for (auto& x : l) x.action = nullptr;
        raise();
        // Raised while subscribed, unsubscribed before the main thread ran it: not delivered.
        v->removeListener(&l[2]);
        v->addListener(&l[3]);  // Subscribed after the raise, before the delivery: delivered.
        loop.runPending();
        EXPECT_EQ(l[0].calls, 1);
        EXPECT_EQ(l[1].calls, 1);
        EXPECT_EQ(l[2].calls, 1);
        EXPECT_EQ(l[3].calls, 1);
        EXPECT_EQ(l[4].calls, 2);
        EXPECT_EQ(late.calls, 1);
        for (size_t i = 5; i < count; ++i) EXPECT_EQ(l[i].calls, 2) << i;
        for (auto& x : l) v->removeListener(&x);
        v->removeListener(&late);
        v->removeListener(&late);  // absent: nothing changes
    }
}

TEST_F(MeetingEventsTest, NotificationWithoutListenersIsPostedAndReachesNobody) {
    onSdkThread([&] { events.session.sessionStartInitiated(); });
    EXPECT_EQ(loop.runPending(), 1u);
}

// --- the screen-sharing adaptor's direct handlers ---------------------------------------------------------------

struct View final : IScreenSharingView {
    void updateSnapshot(const unsigned char* p, int w, int h, const rz::types::Rect& area, unsigned char format,
                        const std::vector<rz::types::Rect>& dirty) override {
        onSdk = !cvn::mainloop::isMainThread();
        calls.push_back(describeCall("snapshot", p, w, h, area, format, dirty));
        if (inCall) inCall();
    }
    void updateCursorPosition(const std::vector<std::pair<int, int>>& positions) override {
        calls.push_back(describeCall("position", positions));
    }
    void updateCursorImage(const std::vector<unsigned char>& image, int x, int y) override {
        calls.push_back(describeCall("image", image, x, y));
    }
    std::vector<std::string> calls;
    bool onSdk = false;
    std::function<void()> inCall;
};

struct Director final : IDirectorView {
    void getClipboard(int& type, std::vector<unsigned char>& data, std::vector<unsigned char>& extra) override {
        type = 3;
        data = {7, 8};
        extra = {9};
    }
    void setClipboard(const int& type, const std::vector<unsigned char>& data,
                      const std::vector<unsigned char>& extra) override {
        received = describeCall("set", type, data, extra);
    }
    std::string received;
};

struct FakeCursor final : ICursorCapture {
    void getCursorInfo(CursorInfo& info) override { info = {11, 12, true}; }
    void getCursorShape(CursorShapeInfo& shape) override { shape = {{0x89, 'P'}, 2, 3}; }
};

TEST_F(MeetingEventsTest, ViewsReceivePicturesAndCursorSynchronouslyOnTheSdkThread) {
    auto& screen = events.screenSharing;
    static const unsigned char pixels[4] = {};
    auto raiseAll = [&] {
        onSdkThread([&] {
            screen.screenSharingDisplaySnapshotReady(pixels, 2, 1, {0, 0, 2, 1}, 4, {{1, 1, 1, 1}});
            screen.screenSharingCursorPositionUpdated({{5, 6}});
            screen.screenSharingCursorImageUpdated({1, 2}, 3, 4);
        });
    };
    raiseAll();  // No view: discarded.
    View view;
    screen.screenSharingView = &view;
    raiseAll();
    EXPECT_EQ(view.calls, (std::vector<std::string>{
                              describeCall("snapshot", (const unsigned char*)pixels, 2, 1, rz::types::Rect{0, 0, 2, 1},
                                           4, std::vector<rz::types::Rect>{{1, 1, 1, 1}}),
                              "position([(5,6);],)", "image([1;2;],3,4,)"}));
    EXPECT_TRUE(view.onSdk);
    screen.screenSharingView = nullptr;
    raiseAll();
    EXPECT_EQ(view.calls.size(), 3u);
    EXPECT_EQ(loop.runPending(), 0u);
}

TEST_F(MeetingEventsTest, RequestsAreAnsweredOnTheSdkThreadOrLeftAlone) {
    auto& screen = events.screenSharing;
    struct Answers {
        unsigned long usage = 77;
        int x = -1, y = -2;
        bool changed = false;
        std::vector<unsigned char> image{42};
        int ix = -3, iy = -4;
        int type = -5;
        std::vector<unsigned char> data{1}, extra{2};
    };
    auto ask = [&] {
        Answers a;
        onSdkThread([&] {
            screen.screenSharingCpuUsageRequest(a.usage);
            screen.screenSharingCursorCaptureRequest(a.x, a.y, a.changed);
            screen.screenSharingCursorImageCaptureRequest(a.image, a.ix, a.iy);
            screen.screenSharingClipboardContentRequest(a.type, a.data, a.extra);
        });
        return a;
    };
    const Answers untouched = ask();  // No module, no director view.
    EXPECT_EQ(untouched.usage, 77u);
    EXPECT_EQ(std::tie(untouched.x, untouched.y, untouched.changed), std::make_tuple(-1, -2, false));
    EXPECT_EQ(untouched.image, std::vector<unsigned char>{42});
    EXPECT_EQ(std::tie(untouched.ix, untouched.iy, untouched.type), std::make_tuple(-3, -4, -5));
    EXPECT_EQ(untouched.data, std::vector<unsigned char>{1});

    auto cursor = std::make_shared<FakeCursor>();
    screen.setCursorCaptureSource([cursor] { return cursor; });
    Director director;
    screen.directorView = &director;
    const Answers answered = ask();
    EXPECT_EQ(answered.usage, 77u);
    EXPECT_EQ(std::tie(answered.x, answered.y, answered.changed), std::make_tuple(11, 12, true));
    EXPECT_EQ(answered.image, (std::vector<unsigned char>{0x89, 'P'}));
    EXPECT_EQ(std::tie(answered.ix, answered.iy, answered.type), std::make_tuple(2, 3, 3));
    EXPECT_EQ(answered.data, (std::vector<unsigned char>{7, 8}));
    EXPECT_EQ(answered.extra, std::vector<unsigned char>{9});

    onSdkThread([&] { screen.screenSharingDirectorClipboardContent(4, {5}, {}); });
    EXPECT_EQ(director.received, "set(4,[5;],[],)");
    screen.directorView = nullptr;
    director.received.clear();
    onSdkThread([&] { screen.screenSharingDirectorClipboardContent(4, {5}, {}); });
    EXPECT_TRUE(director.received.empty());
    EXPECT_EQ(loop.runPending(), 0u);
}

TEST_F(MeetingEventsTest, ClearingAViewWaitsForTheCallInProgress) {
    auto& screen = events.screenSharing;
    View view;
    std::atomic<bool> entered{false}, release{false}, finished{false};
    view.inCall = [&] {
        entered = true;
        while (!release) std::this_thread::yield();
        finished = true;
    };
    screen.screenSharingView = &view;
    static const unsigned char pixel = 0;
    std::thread sdk([&] { screen.screenSharingDisplaySnapshotReady(&pixel, 1, 1, {}, 0, {}); });
    while (!entered) std::this_thread::yield();
    std::thread releaser([&] { release = true; });
    screen.screenSharingView = nullptr;  // The view's owner is about to destroy it.
    EXPECT_TRUE(finished);
    sdk.join();
    releaser.join();
}

}  // namespace
}  // namespace Meeting
