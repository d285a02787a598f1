// A meeting's share, speaking indicator, toolbar, ending, second meeting and recording, through the real program:
// the local tree's corvana against corvana-local-service, two instances on one screen under a window manager,
// clicked at with XTest, checked by what the screen shows and what the service saw.
#include "cvn_journeys/Journey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace cvn::journeys::share_journey {

using namespace std::chrono_literals;

// The host's toolbar holds Chat too, once her meeting's chat is there.
constexpr Spot kAttendees{500, 729};
constexpr Spot kMute{40, 729};
constexpr Spot kRecord{433, 729};
// Ann's stage beside her attendee list, and the light pixels of two tiles' avatars and names.
constexpr int kStageBesideList = 520;
constexpr int kTwoTiles = 15000;
// The compact meeting window's Leave.
constexpr Spot kCompactLeave{269, 169};
// Its More button, and the part of the window its menu covers (the window's right half, above the toolbar).
constexpr Spot kCompactMore{197, 160};
constexpr Box kCompactMenu{150, 30, 120, 100};
// In the host's leave box.
constexpr Spot kEndForAll{167, 126};
// The OK of a small box, from its top.
constexpr int kBoxOk = 104;
// The speaking bars of the attendee list's rows.
constexpr Spot kBars{975, 150};
constexpr int kBarsWidth = 40;
constexpr int kBarsHeight = 250;
// The toolbar's icons: the rows they are drawn in, and each button's middle, on the host's toolbar.
constexpr int kIconBandTop = 706;
constexpr int kIconBandHeight = 36;
constexpr std::pair<const char*, int> kToolbarIcons[] = {
    {"Mute", 41},       {"Video", 115}, {"Invite", 314},    {"Share", 373}, {"Record", 433},
    {"Attendees", 500}, {"Chat", 567},  {"Reactions", 631}, {"View", 823},  {"Preferences", 895},
};

// The recording box's link line as it shows: its link's blue text lies above the box's first button (rows more than
// half the window wide in the same blue); while the line reads "Please wait..." or the error it is in the page's
// text colour instead.
struct LinkLine {
    int columns = 0;  // columns of the link's blue text
    int buttonTop = -1;
    int buttonBottom = -1;
};

LinkLine linkLine(const Picture& window) {
    const auto blue = [&](int x, int y) {
        const uint8_t* p = &window.rgb[(size_t(y) * size_t(window.width) + size_t(x)) * 3];
        return p[2] > 150 && p[0] < 120 && p[2] - p[0] > 60;
    };
    LinkLine line;
    // Below the caption and the message (and the frame, where the grab has one).
    const int top = window.height / 3;
    for (int y = top; y < window.height; ++y) {
        int n = 0;
        for (int x = 0; x < window.width; ++x) n += blue(x, y) ? 1 : 0;
        if (n > window.width / 2) {
            if (line.buttonTop < 0) line.buttonTop = y;
            line.buttonBottom = y;
        } else if (line.buttonTop >= 0) {
            break;
        }
    }
    if (line.buttonTop < 0) return line;
    for (int x = 0; x < window.width; ++x) {
        bool text = false;
        for (int y = top; y < line.buttonTop && !text; ++y) text = blue(x, y);
        line.columns += text ? 1 : 0;
    }
    return line;
}

class ShareJourney : public Journey {
protected:
    static void SetUpTestSuite() {
        s_annSignedIn = false;
        startSuite("ShareJourney");
    }
    static void TearDownTestSuite() { stopSuite(); }

    // Ann signs in with her password (once per suite) and hosts her meeting with the computer's audio.
    static ::testing::AssertionResult signInAndHost() {
        if (!s_annSignedIn) {
            if (auto signedIn = signIn(kAnn); !signedIn) return signedIn;
            s_annSignedIn = true;
        }
        const size_t logMark = s_ann->log().size();
        if (auto hosted = host(); !hosted) return hosted;
        // Her meeting's chat, which puts Chat on her toolbar.
        if (!s_ann->waitForLog("active set to 1", kStep, logMark))
            return ::testing::AssertionFailure() << "no meeting chat: " << s_ann->log().substr(logMark);
        return ::testing::AssertionSuccess();
    }
    // Ben joins Ann's meeting into the lobby, by its address in the join form or by a meeting link handed to his
    // running program; Ann admits him from the waiting-list bubble.
    static ::testing::AssertionResult joinAndBeAdmitted(bool byLink = false) {
        if (byLink) {
            const size_t mark = s_service->lines();
            if (s_ben->startAgain({"qa-plenaro://--join ann.local -n Ben -e ben@example.org"}, kStep) != 0)
                return ::testing::AssertionFailure() << "the link was not handed over";
            if (!s_service->line("joined (in the lobby)", kStep, mark))
                return ::testing::AssertionFailure() << "Ben is not in the lobby";
        }
        if (auto joined = byLink ? enterMeeting(*s_ben) : joinAsGuest(); !joined) return joined;
        return admitFromBubble(byLink ? "41-ann-sees-ben-waiting" : "02-ann-sees-ben-waiting");
    }
    // Whether the program's main window shows its home screen: light, where a meeting's stage is dark.
    static bool showsHome(Program& program) {
        auto window = s_desktop->waitForWindow(program.pid(), "Corvana", 1s);
        if (!window || window->width != 1024) return false;
        const Picture page = s_desktop->grab(window->x, window->y + kStageTop, 1024, kStageHeight);
        size_t light = 0;
        for (size_t i = 0; i + 2 < page.rgb.size(); i += 3)
            light += page.rgb[i] > 200 && page.rgb[i + 1] > 200 && page.rgb[i + 2] > 200 ? 1 : 0;
        return light * 3 * 10 > page.rgb.size() * 7;
    }
    // Closes what the program shows once a meeting has ended, as a person does, and waits until each has gone: the
    // small box ("The meeting has ended") with its OK, and the sign-up offer a signed-out attendee may get after it
    // with its close button.
    static bool closeBox(Program& program) {
        const auto box = [&]() -> std::optional<ShownWindow> {
            for (const ShownWindow& w : s_desktop->windows(program.pid()))
                if (w.width < 500 && w.height < 300) return w;
            return std::nullopt;
        };
        const auto offer = [&]() -> std::optional<ShownWindow> {
            for (const ShownWindow& w : s_desktop->windows(program.pid()))
                if (w.title.find("Corvana") == std::string::npos && w.width >= 500) return w;
            return std::nullopt;
        };
        const auto close = [&](const std::function<std::optional<ShownWindow>()>& find, auto spot) {
            for (int attempt = 0; attempt < 3; ++attempt) {
                const auto shown = find();
                if (!shown) return true;
                s_desktop->activate(*shown);
                std::this_thread::sleep_for(300ms);
                click(*shown, spot(*shown));
                if (waitUntil([&] { return !find(); }, 3s)) return true;
            }
            return false;
        };
        if (!close(box, [](const ShownWindow& w) { return Spot{w.width / 2, kBoxOk}; })) return false;
        // The offer follows the box, once the service's popup decision has answered: seconds on a loaded machine.
        waitUntil([&] { return offer().has_value(); }, 10s, 250ms);
        return close(offer, [](const ShownWindow&) { return kOfferClose; });
    }
    static bool s_annSignedIn;
};

bool ShareJourney::s_annSignedIn = false;

// Ann signs in and hosts; Ben, signed out, joins by her meeting's address and Ann admits him from the lobby.
TEST_F(ShareJourney, SignInHostJoinAndAdmit) {
    ASSERT_TRUE(signInAndHost()) << s_service->output();
    ASSERT_TRUE(joinAndBeAdmitted()) << s_service->output();
    shot("01-admitted");
}

// While Ann's microphone tone reaches him, Ben sees her speaking bars lit in his attendee list, and Ann sees her own
// lit in hers; when she mutes, they go dark, and when she unmutes they light again. Ben mutes himself first, so
// that only her voice is in the call.
TEST_F(ShareJourney, SpeakingBarsFollowTheVoiceHeard) {
    auto ben = front(*s_ben);
    ASSERT_TRUE(ben) << s_desktop->describeWindows();
    size_t mark = s_service->lines();
    ASSERT_TRUE(clickUntilService(*s_ben, kMute, "command MUTE-SELF", mark, kStep)) << s_service->output();
    ben = front(*s_ben);
    click(*ben, kGuestAttendees);
    const auto ann = front(*s_ann);
    ASSERT_TRUE(ann) << s_desktop->describeWindows();
    // The lit bars of the rows of an attendee list: Ben's, and Ann's, whose own row lights with her voice.
    const auto litBarsOf = [&](const ShownWindow& w) {
        const Picture bars = s_desktop->grab(w.x + kBars.x, w.y + kBars.y, kBarsWidth, kBarsHeight);
        return pixelsNear(bars, 39, 174, 96);
    };
    const auto litBars = [&] { return std::min(litBarsOf(*ben), litBarsOf(*ann)); };
    const auto anyLit = [&] { return std::max(litBarsOf(*ben), litBarsOf(*ann)); };
    struct Step {
        const char* name;
        bool annClicksMute;
        bool lit;
    };
    for (const Step& step :
         {Step{"Ann speaks", false, true}, Step{"Ann muted", true, false}, Step{"Ann unmuted", true, true}}) {
        SCOPED_TRACE(step.name);
        if (step.annClicksMute) {
            mark = s_service->lines();
            ASSERT_TRUE(clickUntilService(*s_ann, kMute, "ann.local command MUTE-SELF", mark, kStep))
                << s_service->output();
        }
        EXPECT_TRUE(shownWithin([&] { return step.lit ? litBars() >= 10 : anyLit() == 0; }, 15s, 250ms,
                                std::string("10-ben-sees-") + (step.lit ? "bars-lit" : "bars-dark")))
            << litBarsOf(*ben) << " lit bar pixels in Ben's list, " << litBarsOf(*ann) << " in Ann's";
    }
    mark = s_service->lines();
    EXPECT_TRUE(clickUntilService(*s_ben, kMute, "command MUTE-SELF", mark, kStep)) << s_service->output();
}

// Each button of Ann's toolbar draws its own picture: a glyph as tall as an icon, not the More button's flat row of
// three dots and not nothing.
TEST_F(ShareJourney, EveryToolbarButtonDrawsItsIcon) {
    auto ann = front(*s_ann);
    ASSERT_TRUE(ann) << s_desktop->describeWindows();
    // Away from the buttons, so that none is lit by the pointer.
    s_desktop->moveTo(ann->x + 200, ann->y + 300);
    std::this_thread::sleep_for(500ms);
    shot("20-ann-toolbar");
    const Picture band = s_desktop->grab(ann->x, ann->y + kIconBandTop, 1024, kIconBandHeight);
    ASSERT_EQ(band.width, 1024);
    const uint8_t* background = &band.rgb[size_t(200) * 3];
    // The drawn columns of the band, and how many rows each glyph spans.
    const auto inked = [&](int x, int y) {
        const uint8_t* p = &band.rgb[(size_t(y) * size_t(band.width) + size_t(x)) * 3];
        return p[0] + p[1] + p[2] - background[0] - background[1] - background[2] > 150;
    };
    for (const auto& [name, x] : kToolbarIcons) {
        SCOPED_TRACE(name);
        // The glyph around the button's middle: the inked columns next to each other.
        int left = x, right = x;
        const auto columnInked = [&](int column) {
            for (int y = 0; y < band.height; ++y)
                if (inked(column, y)) return true;
            return false;
        };
        int nearest = -1;
        for (int d = 0; d <= 12 && nearest < 0; ++d)
            for (const int c : {x - d, x + d})
                if (nearest < 0 && c >= 0 && c < band.width && columnInked(c)) nearest = c;
        ASSERT_GE(nearest, 0) << "no glyph at all";
        left = right = nearest;
        while (left > 0 && (columnInked(left - 1) || (left > 1 && columnInked(left - 2)))) --left;
        while (right + 1 < band.width && (columnInked(right + 1) || (right + 2 < band.width && columnInked(right + 2))))
            ++right;
        int top = band.height, bottom = -1;
        for (int column = left; column <= right; ++column)
            for (int y = 0; y < band.height; ++y)
                if (inked(column, y)) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        // The dots are a row 4 pixels high across the cell; every icon is at least 14 high.
        EXPECT_GE(bottom - top + 1, 12) << "columns " << left << "-" << right;
        EXPECT_GE(right - left + 1, 10) << "rows " << top << "-" << bottom;
    }
}

// Ben, a guest without an account, has the meeting's chat as its guest: what he writes shows in Ann's chat, and
// what she writes in his.
TEST_F(ShareJourney, AGuestWritesAndReadsInTheMeetingChat) {
    EXPECT_TRUE(s_service->line("may join the chat of ann.local", kStep, 0)) << s_service->output();
    struct Side {
        Program* program;
        Spot attendees;
        Spot chat;
        const char* name;
    };
    const Side sides[] = {{s_ann.get(), kAttendees, kHostChat, "ann"},
                          {s_ben.get(), kGuestAttendees, kGuestChat, "ben"}};
    // Each opens the chat alone in the side panel, from the toolbar's Chat that shows once the chat is there.
    for (const Side& side : sides) {
        SCOPED_TRACE(side.name);
        ASSERT_TRUE(side.program->waitForLog("active set to 1", kStep)) << side.program->log();
        ASSERT_TRUE(
            openMeetingChat(*side.program, side.attendees, side.chat, std::string("60-chat-open-") + side.name));
    }
    struct Line {
        const Side& from;
        const Side& to;
        const char* text;
    };
    for (const Line& line : {Line{sides[1], sides[0], "Hello from Ben"}, Line{sides[0], sides[1], "Hello Ben"}}) {
        SCOPED_TRACE(line.text);
        EXPECT_TRUE(writeInMeetingChat(*line.from.program, *line.to.program, line.text))
            << shot(std::string("61-") + line.to.name + "-reads-nothing");
        shot(std::string("61-") + line.to.name + "-reads");
    }
    // Both close the chat again, so that the stage has the window's width for the steps after this one.
    for (const Side& side : sides)
        EXPECT_TRUE(closeMeetingChat(*side.program, side.chat, std::string("62-chat-stays-") + side.name));
}

// Ann shares her desktop (Share, the desktop's tile, Continue) and Ben's stage shows it; she stops sharing, and both
// have their meeting windows back in place of the compact one; then she ends the meeting for all: both are home, and
// Ben is told that the meeting ended, not that his session broke off.
TEST_F(ShareJourney, ShareStopThenEndForAll) {
    auto ben = front(*s_ben);
    ASSERT_TRUE(ben) << s_desktop->describeWindows();
    // Ben's attendee list closed: the stage has the window's width.
    if (sidePanelOpen(*ben)) click(*ben, kGuestAttendees);
    ASSERT_TRUE(waitUntil([&] { return !sidePanelOpen(*ben); }, 5s));
    const auto stageColours = [&] {
        return colourCount(s_desktop->grab(ben->x, ben->y + kStageTop, 1024, kStageHeight));
    };
    const int before = stageColours();
    ASSERT_TRUE(shareDesktop("30-ann-chose-a-desktop"));
    // Ben's stage shows Ann's desktop: a picture of far more colours than the two avatars that were there.
    ASSERT_TRUE(shownWithin([&] { return stageColours() > 2 * before; }, kStep, 500ms, "31-ben-sees-the-share"))
        << "colours before " << before << ", now " << stageColours();

    // While she shares, her meeting shows in its compact window; its Share opens the sharing menu.
    const std::optional<ShownWindow> compact = compactWindow(*s_ann);
    ASSERT_TRUE(compact) << s_desktop->describeWindows();
    // Its More menu holds the buttons the compact toolbar has no room for, more than the window is high: the menu
    // keeps inside the window and scrolls to its last entries.
    s_desktop->activate(*compact);
    click(*compact, kCompactMore);
    std::this_thread::sleep_for(1s);
    const auto menuPicture = [&] {
        return s_desktop->grab(compact->x + kCompactMenu.x, compact->y + kCompactMenu.y, kCompactMenu.width,
                               kCompactMenu.height);
    };
    // The pointer rests on the menu (its entry lit) before the wheel turns, so that only the scrolling changes it.
    const int wheelX = compact->x + kCompactMenu.x + 20;
    const int wheelY = compact->y + kCompactMenu.y + 30;
    s_desktop->moveTo(wheelX, wheelY);
    std::this_thread::sleep_for(500ms);
    const Picture opened = menuPicture();
    shot("32-ann-more-menu");
    EXPECT_GT(pixelsNear(opened, 255, 255, 255, 4), kCompactMenu.width * kCompactMenu.height / 2) << "no menu";
    for (int notch = 0; notch < 5; ++notch) s_desktop->click(wheelX, wheelY, 5);
    std::this_thread::sleep_for(500ms);
    shot("32-ann-more-menu-scrolled");
    EXPECT_TRUE(menuPicture().rgb != opened.rgb) << "the menu did not scroll to its last entries";
    s_desktop->key("Escape");
    std::this_thread::sleep_for(500ms);
    click(*compact, kCompactShare);
    shot("32-ann-share-menu");
    click(*compact, kStopSharing);
    // Ben's stage shows the avatars again.
    ASSERT_TRUE(shownWithin([&] { return stageColours() < 2 * before; }, kStep, 500ms, "33-ann-stopped-sharing"))
        << "colours " << stageColours();
    // Both have their meeting windows again, the compact control gone.
    EXPECT_TRUE(shownWithin([&] { return meetingWindowShown(*s_ann) && meetingWindowShown(*s_ben); }, kStep, 500ms,
                            "33-meeting-windows-back"))
        << s_desktop->describeWindows();

    // End for all: Leave, then End meeting for all in the leave box.
    const size_t benLog = s_ben->log().size();
    size_t mark = s_service->lines();
    std::optional<ShownWindow> box;
    for (int attempt = 0; attempt < 3 && !box; ++attempt) {
        if (const auto still = compactWindow(*s_ann)) {
            s_desktop->activate(*still);
            click(*still, kCompactLeave);
        } else if (auto ann = front(*s_ann)) {
            click(*ann, kLeave);
        }
        box = s_desktop->waitForWindow(s_ann->pid(), "Leave Meeting", 5s);
    }
    ASSERT_TRUE(box) << s_desktop->describeWindows();
    std::this_thread::sleep_for(1s);
    shot("34-ann-leave-box");
    click(*box, kEndForAll);
    EXPECT_TRUE(s_service->line("ann.local command CONF-DROP", kStep, mark)) << s_service->output();
    EXPECT_TRUE(s_service->line("callers now -", kStep, mark)) << s_service->output();
    // Ben is told that the meeting ended (its box), not that his session broke off; signed out, he may be offered
    // the service's sign-up in its place, as the service's popup decision answers.
    EXPECT_TRUE(waitUntil(
        [&] {
            const std::string told = s_ben->log().substr(benLog);
            return told.find("[screen] showModalBox: 8") != std::string::npos ||
                   told.find("[screen] showModalBox: 16") != std::string::npos;
        },
        kStep, 500ms))
        << s_ben->log().substr(benLog);
    EXPECT_TRUE(waitUntil([&] { return showsHome(*s_ann) && showsHome(*s_ben); }, kStep, 500ms));
    shot("35-both-home");
    const std::string told = s_ben->log().substr(benLog);
    EXPECT_EQ(told.find("terminated unexpectedly"), std::string::npos);
    // Nothing was recorded: nobody asks for a recording's address.
    std::this_thread::sleep_for(2s);
    EXPECT_FALSE(s_service->line("GET /api/v4/recordings/", 1s, mark)) << s_service->output();
    // Ben closes the box that told him.
    EXPECT_TRUE(closeBox(*s_ben)) << s_desktop->describeWindows();
}

// In the same processes Ann hosts again and Ben joins again (from a meeting link): both stages draw the two attendees'
// tiles, not a black stage left over from the meeting before.
TEST_F(ShareJourney, ASecondMeetingDrawsItsTiles) {
    // An offer that came after Ben closed the last meeting's box, gone as he would close it.
    ASSERT_TRUE(closeBox(*s_ben)) << s_desktop->describeWindows();
    ASSERT_TRUE(signInAndHost()) << s_service->output();
    ASSERT_TRUE(joinAndBeAdmitted(true)) << s_service->output();
    // The tiles' avatars and names on the dark stage; Ann's attendee list (white) is open on the right of hers.
    const auto tilesDrawn = [](Program& program, int width) {
        auto window = s_desktop->waitForWindow(program.pid(), "Corvana", 1s);
        if (!window) return 0;
        const Picture stage = s_desktop->grab(window->x, window->y + kStageTop, width, kStageHeight);
        int light = 0;
        for (size_t i = 0; i + 2 < stage.rgb.size(); i += 3)
            light += stage.rgb[i] > 200 && stage.rgb[i + 1] > 200 && stage.rgb[i + 2] > 200 ? 1 : 0;
        return light;
    };
    EXPECT_TRUE(shownWithin(
        [&] { return tilesDrawn(*s_ann, kStageBesideList) >= kTwoTiles && tilesDrawn(*s_ben, 1024) >= kTwoTiles; },
        kStep, 500ms, "40-second-meeting"))
        << "light pixels: Ann " << tilesDrawn(*s_ann, kStageBesideList) << ", Ben " << tilesDrawn(*s_ben, 1024);
}

// Ann records the second meeting and stops; when she has ended it, her recording's box shows its link (the service
// answers for the recording the bridge named), not an error.
TEST_F(ShareJourney, ARecordingsLinkIsShownAfterTheMeeting) {
    size_t mark = s_service->lines();
    ASSERT_TRUE(clickUntilService(*s_ann, kRecord, "ann.local command RECORDING", mark, kStep)) << s_service->output();
    std::this_thread::sleep_for(2s);
    shot("50-ann-records");
    mark = s_service->lines();
    ASSERT_TRUE(clickUntilService(*s_ann, kRecord, "ann.local command RECORDING", mark, kStep)) << s_service->output();
    shot("51-ann-stopped-recording");
    mark = s_service->lines();
    std::optional<ShownWindow> box;
    for (int attempt = 0; attempt < 3 && !box; ++attempt) {
        auto ann = front(*s_ann);
        ASSERT_TRUE(ann) << s_desktop->describeWindows();
        click(*ann, kLeave);
        box = s_desktop->waitForWindow(s_ann->pid(), "Leave Meeting", 5s);
    }
    ASSERT_TRUE(box) << s_desktop->describeWindows();
    std::this_thread::sleep_for(1s);
    click(*box, kEndForAll);
    EXPECT_TRUE(s_service->line("ann.local command CONF-DROP", kStep, mark)) << s_service->output();
    EXPECT_TRUE(s_service->line("GET /api/v4/recordings/", kStep, mark)) << s_service->output();
    // Her box, with the link once the service has shortened the recording's address.
    const auto ready = s_desktop->waitForWindow(s_ann->pid(), "Recording is Ready", kStep);
    ASSERT_TRUE(ready) << s_desktop->describeWindows();
    EXPECT_TRUE(s_service->line("POST /api/v4/short_urls 200", kStep, mark)) << s_service->output();
    // The link line shows a link (the service's short one is some twenty-five characters), not "Please wait...".
    LinkLine line;
    EXPECT_TRUE(shownWithin(
        [&] {
            line = linkLine(s_desktop->grab(ready->x, ready->y, ready->width, ready->height));
            return line.columns >= 100;
        },
        kStep, 500ms, "52-ann-recording-ready"))
        << "link columns " << line.columns << ", first button's rows " << line.buttonTop << "-" << line.buttonBottom;
    // Its "Copy to clipboard", under OK, hands her the service's short link.
    ASSERT_GE(line.buttonTop, 0);
    const std::string shortLinks = "http://127.0.0.1:" + std::to_string(s_service->port()) + "/s/";
    click(*ready, {ready->width / 2, line.buttonBottom + (line.buttonBottom - line.buttonTop) / 2 + 8});
    const auto copied = s_desktop->clipboardText();
    ASSERT_TRUE(copied) << shot("52-ann-recording-copy");
    EXPECT_EQ(copied->rfind(shortLinks, 0), 0u) << *copied;
    EXPECT_GT(copied->size(), shortLinks.size()) << *copied;
    const auto answered = s_service->line("GET /api/v4/recordings/", 1s, mark);
    ASSERT_TRUE(answered);
    EXPECT_NE(answered->find(" 200"), std::string::npos) << s_service->output();
    // Never a "not found" for it, which the box would show as an error.
    const std::string asked = answered->substr(answered->find("GET "), answered->rfind(' ') - answered->find("GET "));
    EXPECT_FALSE(s_service->line(asked + " 404", 1s, mark)) << s_service->output();
    EXPECT_TRUE(closeBox(*s_ben)) << s_desktop->describeWindows();
}

}  // namespace cvn::journeys::share_journey
