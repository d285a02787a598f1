// Arbitrary director input and clipboard packets from arbitrary senders, delivered through the application's
// adaptors as the SDK delivers them, into a presenter's director controller in each mode, mixed with the user's
// answers, control being granted, ended and taken back, attendees leaving and the clipboard changing. Nothing may
// crash, nothing is pressed unless this machine is controlled, and it is controlled only by an attendee the user
// agreed to.
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Director/DirectorControllerLinux.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/ScreenSharing/ScreenSharingController.h"

#include "cvn_meetingclient/rz/meeting/MeetingScreenSharingFeature.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_remoteinput/TestRemoteInput.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using Director::DirectorController;
using rz::types::SessionId;
using Kind = cvn::remoteinput::TestRemoteInput::Injection::Kind;

// The local user's id, small enough to lie in the 0 to 8 range that senders are drawn from, so the
// local user also turns up as the one who asks, is promoted or leaves.
constexpr uint32_t kSelf = 1;

// The screen-sharing feature with the answers the input sets; the commands go nowhere.
class FuzzFeature final : public rz::meeting::MeetingScreenSharingFeature {
public:
    // Decides isPresenter and isWatching together, so the two cannot contradict each other when
    // the input flips it.
    bool presenter = false;
    bool whiteboardAllowed = false;
    rz::types::SessionId presenterId{7};
    // The remote control's answers.
    bool director = false;
    // This and the flag above it keep their defaults for the whole run: the feature never says
    // that the local user directs someone else, whatever the notifications claim.
    rz::types::SessionId directorId;
    bool paused = false;
    RefObj::Ptr<WhiteBoard::Painter> painter;

    rz::meeting::MeetingSession* session() const override { return nullptr; }
    rz::meeting::MeetingConfiguration* configuration() const override { return nullptr; }
    void setScreenMode() override {}
    void setWhiteboardMode() override {}
    bool isScreenMode() override { return false; }
    bool isWhiteboardMode() override { return false; }
    void setWhiteboardSize(int width, int height) override {
        record("setWhiteboardSize " + std::to_string(width) + " " + std::to_string(height));
    }
    void setRemoteWhiteboardAllowed(bool allowed) override {
        record(std::string("setRemoteWhiteboardAllowed ") + (allowed ? "true" : "false"));
    }
    bool isWhiteboardAllowed() override { return whiteboardAllowed; }
    void requestWhiteboardAction(rz::types::SessionId id, rz::types::WhiteboardAction action) override {
        record("requestWhiteboardAction " + std::to_string(id.value()) + " " + std::to_string(int32_t(action)));
    }
    void requestPainter(unsigned painterId) override { record("requestPainter " + std::to_string(painterId)); }
    RefObj::Ptr<WhiteBoard::Painter> getPainter() override { return painter; }
    bool startPresenting(bool) override { return false; }
    void startWatching() override {}
    bool isPresenter() const override { return presenter; }
    bool isWatching() override { return !presenter; }
    bool stopWatching() override { return false; }
    bool stop() override { return false; }
    bool isActive() const override { return true; }
    rz::types::SessionId getPresenterId() const override { return presenterId; }
    rz::types::SessionId getPresenterId(int, const std::vector<rz::types::SessionId>&) const override {
        return presenterId;
    }
    void togglePause() override {}
    bool isPaused() const override { return paused; }
    void toggleSuspended() override {}
    void setDesktopSharingEnabled(bool) override {}
    bool isDesktopSharingEnabled() const override { return false; }
    void updateDisplayConfiguration() override {}
    void setCapturingEnabled(bool) override {}
    bool isCapturingEnabled() const override { return false; }
    void promoteAsPresenter(rz::types::SessionId) override {}
    void promoteAsPresenterAndTakeControl(rz::types::SessionId) override {}
    unsigned getPromotionState() const override { return 0; }
    void cancelPresenterPromotion() override {}
    void stopPresenterPromotion() override {}
    void takeBackPresenting() override {}
    void stopPresenter() override {}
    rz::types::SessionId getPromotedId() const override { return {}; }
    void directorRequest(rz::types::SessionId id) override { record("directorRequest " + id_(id)); }
    bool isDirector() const override { return director; }
    rz::types::SessionId getDirectorId() const override { return directorId; }
    void directorPromote(rz::types::SessionId id) override { record("directorPromote " + id_(id)); }
    void directorPromoteStatus(rz::types::SessionId id, unsigned status) override {
        record("directorPromoteStatus " + id_(id) + " " + std::to_string(status));
    }
    void directorKeyboardData(rz::types::SessionId id, const std::string& text, int code, bool down, bool repeat,
                              unsigned modifiers) override {
        record("directorKeyboardData " + id_(id) + " \"" + text + "\" " + std::to_string(code) + " " +
               (down ? "down" : "up") + (repeat ? " repeat " : " ") + std::to_string(modifiers));
    }
    void directorMouseData(rz::types::SessionId id, int type, int button, int clicks, int x, int y,
                           unsigned modifiers) override {
        record("directorMouseData " + id_(id) + " " + std::to_string(type) + " " + std::to_string(button) + " " +
               std::to_string(clicks) + " " + std::to_string(x) + " " + std::to_string(y) + " " +
               std::to_string(modifiers));
    }
    void directorScrollWheelData(rz::types::SessionId id, int dx, int dy, unsigned modifiers) override {
        record("directorScrollWheelData " + id_(id) + " " + std::to_string(dx) + " " + std::to_string(dy) + " " +
               std::to_string(modifiers));
    }
    void directorClipboardData(rz::types::SessionId id) override { record("directorClipboardData " + id_(id)); }
    void directorCancelRemoteControl(rz::types::SessionId) override {}
    void presenterTakeControl(rz::types::SessionId id) override { record("presenterTakeControl " + id_(id)); }
    void presenterReleaseControl(rz::types::SessionId id) override { record("presenterReleaseControl " + id_(id)); }
    bool isBroadcaster(rz::types::SessionId) const override { return false; }

private:
    // Keeps a count and drops the text, so a long run of commands takes no memory here.
    void record(const std::string&) { ++commands; }
    static std::string id_(rz::types::SessionId id) { return std::to_string(id.value()); }
    size_t commands = 0;
};

// Presses and moves; releases may come at any time (what was held is let go when control ends).
size_t presses(const std::vector<cvn::remoteinput::TestRemoteInput::Injection>& injected) {
    // The list of injections only grows, so the caller compares two totals around an operation. A
    // key down, the same key up and a motion give 2: the release is left out, because letting go
    // of held keys is allowed after control has ended.
    size_t n = 0;
    for (const auto& i : injected)
        n += i.kind == Kind::Motion || i.kind == Kind::Post || i.kind == Kind::Activate ||
             ((i.kind == Kind::Button || i.kind == Kind::Key) && i.down);
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The locals that the services capture by reference are declared before the director
    // controller, so its handle is destroyed while they still exist. A new captured local belongs
    // above the controller for the same reason.
    FuzzedDataProvider in(data, size);
    cvn::mainloop::TestMainLoop loop;
    FuzzFeature feature;
    feature.presenter = true;
    feature.presenterId = SessionId(kSelf);
    Meeting::MeetingEvents events;
    auto input = std::make_shared<cvn::remoteinput::TestRemoteInput>();
    auto clipboard = std::make_shared<cvn::remoteinput::TestClipboard>();
    // Open boxes, oldest first, each with the attendee it asks about. A box may stay open over
    // many operations, so its answer can arrive when the mode, the presenter or the attendee's
    // presence has changed.
    std::vector<std::pair<uint32_t, std::function<void(const std::string&)>>> boxes;
    uint32_t asked = 0;  // the attendee the next box is about
    // Ids are added and never removed, so the check at the end of the loop means "agreed at some
    // time in this input": an attendee answered with yes and later with no still counts as agreed.
    std::set<uint32_t> agreed;
    uint64_t now = 0;
    std::vector<std::function<void()>> tasks;

    Director::DirectorServices s;
    s.feature = [&]() -> rz::meeting::MeetingScreenSharingFeature* { return &feature; };
    s.events = &events;
    s.showYesNoBox = [&](const std::string&, const std::string&, std::function<void(const std::string&)> answer) {
        // The box itself carries only texts and a callback, so the id is taken from asked, which
        // the operations that can open a box set just before their call.
        boxes.emplace_back(asked, std::move(answer));
    };
    s.attendeeName = [](SessionId id) -> std::optional<std::string> {
        // With senders drawn from 0 to 8, ids 7 and 8 have no name, odd ids up to 5 have an empty
        // one and even ids up to 6 a usable one, so each outcome of the lookup is reached.
        if (id.value() > 6) return std::nullopt;
        return std::string(id.value() % 2 ? "" : "Attendee");
    };
    // Reads the same flag as the feature's isPresenter, so both ways of asking give one answer.
    s.isPresentingScreen = [&] { return feature.presenter; };
    s.nowMs = [&] { return now; };
    // The period is ignored: a registered step runs whenever the input lets time pass, so it may
    // come earlier or later than asked for and has to go by nowMs.
    s.every = [&](uint32_t, std::function<void()> step) {
        auto alive = std::make_shared<bool>(true);
        tasks.push_back([alive, step] {
            if (*alive) step();
        });
        // The handle owns nothing but the flag. When its last copy goes, the deleter clears the
        // flag and the entry in tasks stays behind as a call that does nothing, which keeps the
        // indexes of the other tasks unchanged even when a step drops its own handle.
        return std::shared_ptr<void>(alive.get(), [alive](void*) { *alive = false; });
    };
    s.input = input;
    s.clipboard = clipboard;
    const auto director = Director::createDirectorControllerLinux(std::move(s));
    const auto sharing = std::make_shared<Meeting::ScreenSharingController>();
    const auto attendees =
        std::make_shared<Meeting::Attendee::AttendeeManager>(SessionId(kSelf), std::list<SessionId>{});
    // The handlers have to be in place before the first notification, so the startup comes before
    // the loop.
    director->startup(sharing, attendees);

    auto& sdk = events.screenSharing;
    // The limit of 300 bounds the time one input can take. An operation that begins on the last
    // bytes still completes, since the data provider then hands out the lowest value of each range
    // or an empty string.
    for (int op = 0; op < 300 && in.remaining_bytes() > 0; ++op) {
        // Mode and press count are taken before the operation, and the checks after it use these
        // values. An operation that hands over control is therefore judged by the old mode: it may
        // switch to Dependant but may not press anything yet.
        const auto mode = director->getState().mode;
        const size_t before = presses(input->injections);
        const SessionId who(in.ConsumeIntegralInRange<uint32_t>(0, 8));
        switch (in.ConsumeIntegralInRange(0, 13)) {
            case 0:
                // Set before the call, as the box may open inside it and would otherwise be filed
                // under the attendee of an earlier operation.
                asked = who.value();
                director->promoteControl(who);
                break;
            case 1:
                asked = who.value();
                sdk.screenSharingDirectorRequest(who, SessionId());
                break;
            case 2:
                if (!boxes.empty()) {
                    const bool yes = in.ConsumeBool();
                    // The entry is moved out and erased before the answer runs, because the answer
                    // may open another box and so append to the same vector.
                    auto [id, answer] = std::move(boxes.front());
                    boxes.erase(boxes.begin());
                    if (yes) agreed.insert(id);
                    answer(yes ? "yes" : "no");
                }
                break;
            case 3:
                // A status can name any 32-bit id and come from any sender, without a box having
                // been shown. Whatever it claims, it must not put this machine under the control
                // of someone the user did not agree to.
                sdk.screenSharingDirectorPromoteStatus(SessionId(in.ConsumeIntegral<uint32_t>()), who,
                                                       in.ConsumeIntegralInRange<unsigned>(0, 5));
                break;
            case 4:
                sdk.screenSharingDirectorPromote(SessionId(), who);
                break;
            case 5: {
                const std::string text = in.ConsumeRandomLengthString(8);
                // The code range reaches below zero and the modifiers take any bit pattern, so the
                // handler meets keys it cannot map as well as ordinary ones.
                sdk.screenSharingDirectorKeyboardEvent(text, in.ConsumeIntegralInRange(-2, 130), in.ConsumeBool(),
                                                       in.ConsumeBool(), in.ConsumeIntegral<unsigned>());
                break;
            }
            case 6:
                // Type and button start at -1 and the coordinates span the whole 16-bit range,
                // negative positions included, so the values need not fit any screen or button.
                sdk.screenSharingDirectorMouseEvent(in.ConsumeIntegralInRange(-1, 5), in.ConsumeIntegralInRange(-1, 6),
                                                    in.ConsumeIntegralInRange(0, 3), in.ConsumeIntegral<int16_t>(),
                                                    in.ConsumeIntegral<int16_t>(), in.ConsumeIntegral<unsigned>());
                break;
            case 7:
                sdk.screenSharingDirectorScrollWheelEvent(in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>(),
                                                          in.ConsumeIntegral<unsigned>());
                break;
            case 8: {
                // Each value is read in a statement of its own, which fixes the order in which
                // they use up the input; C++ leaves the order of evaluation among the arguments of
                // one call open.
                const int type = in.ConsumeIntegral<int>();
                const std::string text = in.ConsumeRandomLengthString(64);
                const std::string contentType = in.ConsumeRandomLengthString(24);
                sdk.screenSharingDirectorClipboardContent(
                    type, std::vector<unsigned char>(text.begin(), text.end()),
                    std::vector<unsigned char>(contentType.begin(), contentType.end()));
                break;
            }
            case 9: {
                int type = 0;
                std::vector<unsigned char> bytes, contentType;
                sdk.screenSharingClipboardContentRequest(type, bytes, contentType);
                // The type stays 0 unless a handler fills it in, so a nonzero type means that
                // clipboard content was handed out. That is allowed only while one side controls
                // the other, in Dependant or Director mode.
                if (type != 0 && mode != DirectorController::Mode::Dependant &&
                    mode != DirectorController::Mode::Director)
                    std::abort();
                break;
            }
            case 10:
                clipboard->copyElsewhere(in.ConsumeRandomLengthString(16));
                break;
            case 11:
                input->playLocalInput(static_cast<cvn::remoteinput::LocalInput>(in.ConsumeIntegralInRange(0, 2)));
                break;
            case 12:
                now += in.ConsumeIntegralInRange<uint32_t>(0, 3000);
                // Walked by index with the size read anew on each pass, since a step can register
                // a further task through s.every; a task added that way runs in this same pass.
                for (size_t i = 0; i < tasks.size(); ++i) tasks[i]();
                break;
            default:
                // Either an attendee leaves, possibly the one in control or one with an open box,
                // or the presenter flag flips. No notification goes with the flip, so the
                // controller learns of it only by asking.
                if (in.ConsumeBool())
                    attendees->participantLeft(who);
                else
                    feature.presenter = !feature.presenter;
                break;
        }
        // Posted work runs before the checks, so what an operation causes is counted against it
        // and not against the next one.
        loop.runPending();
        if (mode != DirectorController::Mode::Dependant && presses(input->injections) != before) std::abort();
        // Checked after every operation, so control gained by any path, be it a box, a status or a
        // promotion, has to lead back to a yes for this same id.
        if (director->getState().mode == DirectorController::Mode::Dependant &&
            agreed.count(director->getDirectorId().value()) == 0)
            std::abort();
    }
    director->shutdown();
    return 0;
}
