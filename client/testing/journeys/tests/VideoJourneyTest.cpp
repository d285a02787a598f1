// Video in a meeting, through the real program: Ann hosts, Ben joins, each sends the local tree's synthetic test
// camera and sees the other's picture on the stage; from her attendee panel Ann locks her view to Ben and makes him
// presenter, and the service sees both; a view Ben chose still shows her when he joins again. Each step's screen goes
// into the test's output folder.
#include "cvn_journeys/Journey.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace cvn::journeys::video_journey {

using namespace std::chrono_literals;

// The toolbar's Attendees, and Video with its menu's arrow.
constexpr Spot kAttendees{531, 729};
constexpr Spot kVideo{114, 729};
constexpr Spot kVideoMenu{149, 729};
// The compact window with its attendee panel: its height, Ben's row, the row's actions and their Allow control.
constexpr int kCompactPanelHeight = 600;
constexpr Spot kCompactBenRow{90, 315};
constexpr Spot kCompactBenActions{277, 315};
constexpr Spot kCompactAllowControl{196, 455};
// Where Ben's row shows its labels after his name on its first line ("Controller" once he controls), and a place on
// the panel's top, away from every row (a hovered row shows its icons instead of its labels).
constexpr Box kCompactBenLabels{90, 299, 100, 15};
constexpr Spot kCompactAwayFromRows{90, 60};

// Inside the other's tile, the gallery's second on Ann's side (her attendee panel open) and first on Ben's.
constexpr Box kAnnSeesBen{380, 250, 300, 200};
constexpr Box kBenSeesAnn{30, 250, 450, 200};
// Where the video button's menu opens, over the stage's dark floor.
constexpr Box kCameraMenu{100, 570, 300, 120};
// An avatar and a name have a few colours; a camera's picture many.
constexpr int kFewColours = 150;
constexpr int kPictureColours = 300;
// Ben's row in Ann's attendee panel, and its actions icon.
constexpr Spot kBenRow{800, 275};
constexpr Spot kBenRowActions{1001, 275};
// The entries of the row's actions menu.
constexpr Spot kSwitchPresenter{931, 303};
constexpr Spot kRequestControl{930, 381};
// The menu's first two entries, below the actions icon.
constexpr Box kFirstEntry{850, 290, 150, 60};
constexpr Spot kLockView{909, 415};
// Ben's answer to a proposal that he present: the share chooser's Decline.
constexpr Spot kDeclinePresenting{661, 544};
// The confirmation's Yes, in its own window.
constexpr Spot kConfirmYes{183, 132};
// Ben's whole stage; with his camera off, the only picture on it is Ann's, wherever her tile stands.
constexpr Box kBenStage{0, kStageTop, 1024, kStageHeight};
// A guest's View button and its menu's Active Speaker View.
constexpr Spot kGuestView{822, 729};
constexpr Spot kActiveSpeakerView{884, 619};
// The join form's Back, as a guest's program shows it after a meeting; on the home screen nothing is there.
constexpr Spot kJoinFormBack{107, 94};

// The pixels of a tooltip's face, the page's rgb(40, 40, 40); a menu's text is thin and greyer.
int tooltipPixels(const Picture& picture) {
    const auto near = [](uint8_t v) { return v >= 34 && v <= 46; };
    int face = 0;
    for (size_t i = 0; i + 2 < picture.rgb.size(); i += 3)
        face += near(picture.rgb[i]) && near(picture.rgb[i + 1]) && near(picture.rgb[i + 2]) ? 1 : 0;
    return face;
}

// The pixels of a menu's white face; the stage's floor is a dark grey.
int whitePixels(const Picture& picture) {
    int white = 0;
    for (size_t i = 0; i + 2 < picture.rgb.size(); i += 3)
        white += picture.rgb[i] > 230 && picture.rgb[i + 1] > 230 && picture.rgb[i + 2] > 230 ? 1 : 0;
    return white;
}

// The columns of the picture that hold text (the labels' grey or darker) on the panel's white.
int textColumns(const Picture& picture) {
    int columns = 0;
    for (int x = 0; x < picture.width; ++x) {
        bool text = false;
        for (int y = 0; y < picture.height && !text; ++y) {
            const uint8_t* p = &picture.rgb[(size_t(y) * size_t(picture.width) + size_t(x)) * 3];
            text = p[0] + p[1] + p[2] < 600;
        }
        columns += text ? 1 : 0;
    }
    return columns;
}

class VideoJourney : public Journey {
protected:
    static void SetUpTestSuite() { startSuite("VideoJourney"); }
    static void TearDownTestSuite() { stopSuite(); }

    // The colours the box of the program's window shows now.
    static int tileColours(Program& program, Box box) {
        auto window = s_desktop->waitForWindow(program.pid(), "Corvana", kStep);
        if (!window) return 0;
        return colourCount(s_desktop->grab(window->x + box.x, window->y + box.y, box.width, box.height));
    }
    // Ann's pointer over Ben's row in her attendee panel shows its icons; a click on the actions icon opens its menu.
    static bool openBenActions() {
        auto ann = front(*s_ann);
        if (!ann) return false;
        s_desktop->moveTo(ann->x + kBenRow.x, ann->y + kBenRow.y);
        std::this_thread::sleep_for(1s);
        click(*ann, kBenRowActions);
        std::this_thread::sleep_for(500ms);
        return true;
    }
    // The caller id of the service's line "<meeting> caller <id> joined<rest>"; empty when there is none.
    static std::string callerOf(const std::string& rest, size_t mark) {
        const auto line = s_service->line(" joined" + rest, kStep, mark);
        if (!line) return "";
        const size_t end = line->rfind(" joined");
        const size_t begin = line->rfind(' ', end - 1);
        return begin == std::string::npos ? "" : line->substr(begin + 1, end - begin - 1);
    }

    // The conference's ids of Ann's and Ben's calls.
    static std::string s_annCaller;
    static std::string s_benCaller;
};

std::string VideoJourney::s_annCaller;
std::string VideoJourney::s_benCaller;

// Ann signs in and hosts; Ben joins by her meeting's address and waits in the lobby; Ann admits him.
TEST_F(VideoJourney, SignInHostJoinAndAdmit) {
    ASSERT_TRUE(signIn(kAnn));
    size_t mark = s_service->lines();
    ASSERT_TRUE(host());
    s_annCaller = callerOf("", mark);

    mark = s_service->lines();
    ASSERT_TRUE(joinAsGuest());
    s_benCaller = callerOf(" (in the lobby)", mark);

    ASSERT_TRUE(admitFromList(kAttendees));
    shot("01-ann-admitted");
}

// Ann starts her video, then Ben his: each stage shows the other's picture, the synthetic camera's many colours
// where the attendee's tile had a few, Ann's on Ben's stage also once his own camera runs.
TEST_F(VideoJourney, VideoBothWays) {
    // Neither sends yet: each shows the other's tile with its avatar and name.
    for (const auto& [program, tile] : {std::pair{s_ann.get(), kAnnSeesBen}, {s_ben.get(), kBenSeesAnn}})
        ASSERT_LT(tileColours(*program, tile), kFewColours);
    shot("02-before-video");

    auto ann = front(*s_ann);
    ASSERT_TRUE(ann);
    // The video button's menu lists the cameras, the test camera named for what it is.
    const auto menuWhite = [] {
        auto window = s_desktop->waitForWindow(s_ann->pid(), "Corvana", kStep);
        return window ? whitePixels(s_desktop->grab(window->x + kCameraMenu.x, window->y + kCameraMenu.y,
                                                    kCameraMenu.width, kCameraMenu.height))
                      : 0;
    };
    const int closedWhite = menuWhite();
    click(*ann, kVideoMenu);
    EXPECT_TRUE(waitUntil([&] { return menuWhite() > closedWhite + kCameraMenu.width * kCameraMenu.height / 2; }, 10s))
        << closedWhite << " white before, " << menuWhite() << " after";
    shot("02-ann-cameras");
    s_desktop->key("Escape");
    std::this_thread::sleep_for(500ms);
    size_t annsLog = s_ann->log().size();
    click(*ann, kVideo);
    EXPECT_TRUE(s_ann->waitForLog("capture device: [NONE] => [Synthetic test camera]", kStep, annsLog)) << s_ann->log();
    EXPECT_TRUE(waitUntil([] { return tileColours(*s_ben, kBenSeesAnn) > kPictureColours; }, kStep))
        << tileColours(*s_ben, kBenSeesAnn);
    // Ann's own picture is no picture of Ben's.
    EXPECT_LT(tileColours(*s_ann, kAnnSeesBen), kFewColours);
    shot("03-ann-video");

    auto ben = front(*s_ben);
    ASSERT_TRUE(ben);
    click(*ben, kVideo);
    EXPECT_TRUE(waitUntil([] { return tileColours(*s_ann, kAnnSeesBen) > kPictureColours; }, kStep))
        << tileColours(*s_ann, kAnnSeesBen);
    shot("04-ben-video");
    // His own camera leaves Ann's picture on his stage, where his program still receives it: her tile shows it for
    // five seconds in a row, not her avatar.
    int held = 0;
    EXPECT_TRUE(shownWithin(
        [&] {
            held = tileColours(*s_ben, kBenSeesAnn) > kPictureColours ? held + 1 : 0;
            return held >= 10;
        },
        kStep, 500ms, "05-ben-still-sees-ann"))
        << "colours of Ann's tile on Ben's stage: " << tileColours(*s_ben, kBenSeesAnn);
}

// In her attendee panel Ann locks her view to Ben: the video bridge gets her configuration with her stage locked to
// him. Then she makes him presenter (after her yes to the confirmation): the conference hears the proposal, Ben is
// offered what to share, and his no reaches the conference.
TEST_F(VideoJourney, LockAndMakePresenterFromTheAttendeePanel) {
    ASSERT_FALSE(s_annCaller.empty() || s_benCaller.empty()) << s_service->output();
    size_t mark = s_service->lines();
    ASSERT_TRUE(openBenActions());
    shot("05-ann-ben-actions");
    auto ann = front(*s_ann);
    ASSERT_TRUE(ann);
    click(*ann, kLockView);
    // Her view goes to one slot, locked to Ben.
    const std::string locked = "ann.local video client " + s_annCaller + " locks " + s_benCaller;
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto line = s_service->line(locked, Millis(0), mark);
            return line && line->size() >= locked.size() && line->substr(line->size() - locked.size()) == locked;
        },
        kStep))
        << s_service->output();
    shot("06-ann-locked-to-ben");

    mark = s_service->lines();
    ASSERT_TRUE(openBenActions());
    ann = front(*s_ann);
    ASSERT_TRUE(ann);
    click(*ann, kSwitchPresenter);
    auto confirm = s_desktop->waitForWindow(s_ann->pid(), "Make a selection", kStep);
    ASSERT_TRUE(confirm) << s_desktop->describeWindows();
    shot("07-ann-confirms-presenter");
    EXPECT_FALSE(s_service->line("ann.local command BROADCAST-PROPOSAL", 1s, mark)) << "proposed before the yes";
    click(*confirm, kConfirmYes);
    EXPECT_TRUE(s_service->line("ann.local command BROADCAST-PROPOSAL", kStep, mark)) << s_service->output();
    std::this_thread::sleep_for(2s);
    shot("08-ben-asked-to-present");
    const size_t annsLog = s_ann->log().size();
    EXPECT_TRUE(clickUntilService(*s_ben, kDeclinePresenting, "ann.local command BROADCAST-REJECT", mark, kStep))
        << s_service->output();
    // Ann hears of his no: Ben is no longer becoming presenter.
    EXPECT_TRUE(s_ann->waitForLog("RT_MESSAGE: NOTIFY-BROADCAST-REJECT, " + s_benCaller + ", ", kStep, annsLog));
    std::this_thread::sleep_for(1s);
    shot("09-ben-declined");
}

// Ann's menu on Ben's row offers remote control: her Request control asks the conference to have him present with
// her directing (after her yes to the confirmation), and Ben is asked for his consent (the share chooser naming her);
// his no reaches the conference.
TEST_F(VideoJourney, RequestControlAsksTheAttendeeToShareUnderHerControl) {
    ASSERT_FALSE(s_annCaller.empty() || s_benCaller.empty()) << s_service->output();
    const size_t mark = s_service->lines();
    const size_t bensLog = s_ben->log().size();
    ASSERT_TRUE(openBenActions());
    auto ann = front(*s_ann);
    ASSERT_TRUE(ann);
    // Her hand rests on the actions icon a while: its tooltip does not cover the menu the icon opened.
    s_desktop->moveTo(ann->x + kBenRowActions.x + 1, ann->y + kBenRowActions.y + 1);
    std::this_thread::sleep_for(2s);
    shot("10-ann-ben-actions");
    const Picture first =
        s_desktop->grab(ann->x + kFirstEntry.x, ann->y + kFirstEntry.y, kFirstEntry.width, kFirstEntry.height);
    EXPECT_LT(tooltipPixels(first), kFirstEntry.width * kFirstEntry.height / 10) << "a tooltip covers the menu";
    click(*ann, kRequestControl);
    // She confirms that she would take control over him.
    auto confirm = s_desktop->waitForWindow(s_ann->pid(), "Make a selection", kStep);
    ASSERT_TRUE(confirm) << s_desktop->describeWindows();
    shot("11-ann-confirms-control");
    EXPECT_FALSE(s_service->line("ann.local command BROADCAST-PROPOSAL", 1s, mark)) << "proposed before the yes";
    click(*confirm, kConfirmYes);
    ASSERT_TRUE(s_service->line("ann.local command BROADCAST-PROPOSAL", kStep, mark)) << s_service->output();
    // The proposal names Ann as the one who would direct.
    EXPECT_TRUE(s_ben->waitForLog(
        "[NOTIFY-BROADCAST-PROPOSAL " + s_benCaller + " screensharing mode=director,from=" + s_annCaller, kStep,
        bensLog))
        << s_ben->log().substr(bensLog);
    std::this_thread::sleep_for(2s);
    shot("12-ben-asked-for-control");
    EXPECT_TRUE(clickUntilService(*s_ben, kDeclinePresenting, "ann.local command BROADCAST-REJECT", mark, kStep))
        << s_service->output();
    std::this_thread::sleep_for(1s);
    shot("13-ben-declined-control");
}

// While Ann shares her whole screen, her menu on Ben's row (in the compact window's attendee panel) offers Allow
// control; after her yes, Ben's program grants itself the control she gave, and her list names him its controller.
TEST_F(VideoJourney, AllowControlWhileSharingHerScreen) {
    ASSERT_FALSE(s_annCaller.empty() || s_benCaller.empty()) << s_service->output();
    ASSERT_TRUE(shareDesktop());
    // While she shares, her meeting is in its compact window.
    std::optional<ShownWindow> compact;
    ASSERT_TRUE(waitUntil([&] { return (compact = compactWindow(*s_ann)).has_value(); }, kStep))
        << s_desktop->describeWindows();
    std::this_thread::sleep_for(2s);
    shot("20-ann-shares");
    // Meeting > In-meeting Commands > Show Attendee List (its submenu's second) opens the list under the compact
    // toolbar.
    ASSERT_TRUE(inMeetingCommand(*compact, 1, "20-ann-show-attendee-list"));
    ASSERT_TRUE(
        waitUntil([&] { return (compact = compactWindow(*s_ann)) && compact->height >= kCompactPanelHeight; }, kStep))
        << s_desktop->describeWindows();
    // Ben's row shows no label after his name yet.
    const auto benLabels = [&] {
        s_desktop->moveTo(compact->x + kCompactAwayFromRows.x, compact->y + kCompactAwayFromRows.y);
        std::this_thread::sleep_for(1s);
        return textColumns(s_desktop->grab(compact->x + kCompactBenLabels.x, compact->y + kCompactBenLabels.y,
                                           kCompactBenLabels.width, kCompactBenLabels.height));
    };
    EXPECT_EQ(benLabels(), 0) << shot("21-ann-ben-labelled-early");
    s_desktop->moveTo(compact->x + kCompactBenRow.x, compact->y + kCompactBenRow.y);
    std::this_thread::sleep_for(1s);
    click(*compact, kCompactBenActions);
    std::this_thread::sleep_for(1s);
    shot("21-ann-ben-actions");
    const size_t annsLog = s_ann->log().size();
    const size_t bensLog = s_ben->log().size();
    click(*compact, kCompactAllowControl);
    auto confirm = s_desktop->waitForWindow(s_ann->pid(), "Allow control", kStep);
    ASSERT_TRUE(confirm) << s_desktop->describeWindows();
    std::this_thread::sleep_for(1s);
    shot("22-ann-confirms-allow-control");
    EXPECT_EQ(s_ann->log().find("directorPromote toWhom", annsLog), std::string::npos) << "promoted before the yes";
    click(*confirm, kConfirmYes);
    const std::string promote = "ScreenSharingController::directorPromote toWhom = " + s_benCaller;
    ASSERT_TRUE(s_ann->waitForLog(promote, kStep, annsLog)) << s_ann->log().substr(annsLog);
    // Ben's program hears the offer and grants itself the control; hers learns that he directs.
    EXPECT_TRUE(s_ben->waitForLog(
        "onDirectorPromote clientId = " + s_benCaller + " who = " + s_annCaller + " toWhom = " + s_benCaller, kStep,
        bensLog))
        << s_ben->log().substr(bensLog);
    EXPECT_TRUE(s_ann->waitForLog("uStatus = 2 directorId = " + s_benCaller, kStep, annsLog))
        << s_ann->log().substr(annsLog);
    // Her panel labels his row "Controller": a word of some forty pixels after his name, where there was none.
    compact = compactWindow(*s_ann);
    ASSERT_TRUE(compact) << s_desktop->describeWindows();
    EXPECT_TRUE(shownWithin([&] { return benLabels() >= 40; }, kStep, 500ms, "23-ben-controls"))
        << "columns of text after Ben's name: " << benLabels();
}

// A desk of its own: Ann hosts with her camera on and Ben watches her in the active speaker's view, the view a
// program keeps for the meetings after.
class SpeakerViewJourney : public VideoJourney {
protected:
    static void SetUpTestSuite() { startSuite("SpeakerViewJourney"); }
};

// Ben leaves and joins Ann's meeting again in the view he chose: once she admits him his stage shows her picture
// again, not a dark stage with nobody on it.
TEST_F(SpeakerViewJourney, TheKeptSpeakerViewShowsTheHostOnTheNextJoin) {
    ASSERT_TRUE(signIn(kAnn));
    ASSERT_TRUE(host());
    ASSERT_TRUE(joinAsGuest());
    ASSERT_TRUE(admitFromList(kAttendees));
    auto ann = front(*s_ann);
    ASSERT_TRUE(ann);
    const size_t annsLog = s_ann->log().size();
    click(*ann, kVideo);
    ASSERT_TRUE(s_ann->waitForLog("capture device: [NONE] => [Synthetic test camera]", kStep, annsLog));
    const auto benSeesAnn = [] { return tileColours(*s_ben, kBenStage) > kPictureColours; };
    ASSERT_TRUE(shownWithin(benSeesAnn, kStep, 500ms, "01-ben-sees-ann")) << tileColours(*s_ben, kBenStage);

    // His View menu's Active Speaker View: her picture fills his stage.
    auto ben = front(*s_ben);
    ASSERT_TRUE(ben);
    size_t bensLog = s_ben->log().size();
    click(*ben, kGuestView);
    std::this_thread::sleep_for(1s);
    click(*ben, kActiveSpeakerView);
    ASSERT_TRUE(s_ben->waitForLog("[video] changeView mode=1", kStep, bensLog)) << s_ben->log().substr(bensLog);
    ASSERT_TRUE(shownWithin(benSeesAnn, kStep, 500ms, "02-ben-speaker-view")) << tileColours(*s_ben, kBenStage);

    // He leaves, closes the sign-up offer and joins again, into the lobby; Ann admits him from her open list.
    size_t mark = s_service->lines();
    ASSERT_TRUE(clickUntilService(*s_ben, kLeave, "left", mark, kStep)) << s_service->output();
    const auto offer = [&]() -> std::optional<ShownWindow> {
        for (const ShownWindow& w : s_desktop->windows(s_ben->pid()))
            if (w.title.find("Corvana") == std::string::npos && w.width >= 500) return w;
        return std::nullopt;
    };
    waitUntil([&] { return offer().has_value(); }, 10s, 250ms);
    for (int attempt = 0; attempt < 3 && offer(); ++attempt) {
        const auto shown = offer();
        s_desktop->activate(*shown);
        std::this_thread::sleep_for(300ms);
        click(*shown, kOfferClose);
        waitUntil([&] { return !offer(); }, 3s);
    }
    ASSERT_FALSE(offer()) << s_desktop->describeWindows();
    ben = front(*s_ben);
    ASSERT_TRUE(ben);
    click(*ben, kJoinFormBack);
    std::this_thread::sleep_for(1s);
    bensLog = s_ben->log().size();
    ASSERT_TRUE(joinAsGuest("03-ben-joins-again"));
    ann = front(*s_ann);
    ASSERT_TRUE(ann);
    if (!sidePanelOpen(*ann)) click(*ann, kAttendees);
    mark = s_service->lines();
    ASSERT_TRUE(clickUntilService(*s_ann, kAdmitAll, "admitted from the lobby", mark, kStep)) << s_service->output();
    // Still the active speaker's view, and her picture on it.
    EXPECT_EQ(s_ben->log().find("[video] changeView mode=2", bensLog), std::string::npos) << "back in the gallery";
    EXPECT_TRUE(shownWithin(benSeesAnn, kStep, 500ms, "04-ben-sees-ann-again"))
        << "colours where Ann's picture would be: " << tileColours(*s_ben, kBenStage);
}

}  // namespace cvn::journeys::video_journey
