// A meeting's share, speaking indicator, toolbar, ending, second meeting and recording, through the real program:
// the local tree's corvana against corvana-local-service, two instances on one screen under a window manager,
// clicked at with XTest, checked by what the screen shows and what the service saw.
#include "cvn_journeys/Desktop.h"
#include "cvn_journeys/MeetingSteps.h"
#include "cvn_journeys/Programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace cvn::journeys::share_journey {

using cvn::journeys::Desktop;
using cvn::journeys::LocalService;
using cvn::journeys::Millis;
using cvn::journeys::Picture;
using cvn::journeys::Program;
using cvn::journeys::ShownWindow;
using cvn::journeys::waitUntil;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A start, a sign-in or a meeting's start in a sanitized program beside other tests.
constexpr Millis kStep = 45s;

// Where the pages put their controls in the program's 1024x768 main window, from its top-left corner: the window
// opens at that size, and the pages lay out with the fonts tools/deps.txt installs.
struct Spot {
    int x;
    int y;
};
constexpr Spot kLogInLink{980, 93};
constexpr Spot kSignInEmail{542, 355};
constexpr Spot kSignInPassword{542, 413};
constexpr Spot kSignInButton{542, 502};
constexpr Spot kHost{731, 419};
constexpr Spot kHomeJoin{326, 382};
constexpr Spot kJoinName{542, 335};
constexpr Spot kJoinEmail{542, 393};
constexpr Spot kJoinMeeting{542, 452};
constexpr Spot kJoinButton{542, 541};
// The host's toolbar holds Chat too, once her meeting's chat is there.
constexpr Spot kAttendees{500, 729};
constexpr Spot kAdmitAll{896, 237};
constexpr Spot kLeave{974, 738};
constexpr Spot kMute{40, 729};
constexpr Spot kShare{373, 729};
constexpr Spot kRecord{433, 729};
// Ben's toolbar, a guest's, has no Share or Record, but has Chat once his meeting's chat seats him.
constexpr Spot kBenAttendees{440, 729};
constexpr Spot kBenChat{507, 729};
constexpr Spot kChat{567, 729};
constexpr Spot kChatEditor{797, 666};
// The stage's rows in the main window.
constexpr int kStageTop = 70;
constexpr int kStageHeight = 620;
// Ann's stage beside her attendee list, and the light pixels of two tiles' avatars and names.
constexpr int kStageBesideList = 520;
constexpr int kTwoTiles = 15000;
// In the share selection window.
constexpr Spot kDesktopTile{114, 74};
constexpr Spot kContinue{574, 388};
// The compact meeting window's Share while sharing, and its menu's last entry.
constexpr Spot kCompactShare{77, 160};
constexpr Spot kStopSharing{146, 171};
constexpr Spot kCompactLeave{269, 169};
// Its More button, and the part of the window its menu covers (the window's right half, above the toolbar).
constexpr Spot kCompactMore{197, 160};
struct Box {
    int x;
    int y;
    int width;
    int height;
};
constexpr Box kCompactMenu{150, 30, 120, 100};
// The meeting chat's messages when it is alone in the side panel.
constexpr Box kSideMessages{712, 120, 300, 490};
// In the host's leave box.
constexpr Spot kEndForAll{167, 126};
// The OK of a small box, from its top.
constexpr int kBoxOk = 104;
// The close button of the sign-up offer, from its window's top-left corner.
constexpr Spot kOfferClose{540, 24};
// Where the waiting-list bubble stands over the attendees button, and a spot on its message.
constexpr Spot kBubble{420, 640};
constexpr int kBubbleWidth = 230;
constexpr int kBubbleHeight = 66;
constexpr Spot kBubbleMessage{500, 678};
// A point of the attendee list's panel, right of the stage.
constexpr Spot kListPanel{900, 450};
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

// Pixels of the picture near the colour (each channel within the tolerance).
int pixelsNear(const Picture& picture, int r, int g, int b, int tolerance = 14) {
    int count = 0;
    for (size_t i = 0; i + 2 < picture.rgb.size(); i += 3)
        count += std::abs(picture.rgb[i] - r) <= tolerance && std::abs(picture.rgb[i + 1] - g) <= tolerance &&
                         std::abs(picture.rgb[i + 2] - b) <= tolerance
                     ? 1
                     : 0;
    return count;
}

class ShareJourney : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const fs::path root = fs::path(CVN_JOURNEY_OUTPUT) / "ShareJourney";
        std::error_code ec;
        fs::remove_all(root, ec);
        // Room for the two main windows side by side, so that a click on one never lands on the other.
        s_desktop = std::make_unique<Desktop>(root / "screens", "2100x840");
        std::string error;
        if (!s_desktop->start(&error)) {
            s_failure = "desktop: " + error;
            return;
        }
        s_service = std::make_unique<LocalService>(CVN_LOCAL_SERVICE, root / "service");
        if (!s_service->start(CVN_JOURNEY_SERVICE_PORT, &error)) {
            s_failure = "service: " + error;
            return;
        }
        for (const auto& [name, tone] : {std::pair<const char*, double>{"ann", 440}, {"ben", 660}}) {
            std::vector<std::string> env = s_desktop->seat(name, tone);
            env.push_back("DISPLAY=" + s_desktop->display());
            env.push_back("SSL_CERT_DIR=" + (s_service->dataFolder() / "trust").string() + ":/usr/lib/ssl/certs");
            auto program = std::make_unique<Program>(CVN_LOCAL_PROGRAM, root / "profiles" / name, env);
            if (!program->start()) {
                s_failure = std::string("the program did not start for ") + name;
                return;
            }
            (std::string(name) == "ann" ? s_ann : s_ben) = std::move(program);
        }
        // Ann's window on the left, Ben's on the right.
        for (const auto& place : {std::pair<Program*, int>{s_ann.get(), 10}, {s_ben.get(), 1060}}) {
            Program* const program = place.first;
            const int left = place.second;
            auto window = s_desktop->waitForWindow(program->pid(), "Corvana", kStep);
            if (!window) {
                s_failure = "no main window: " + s_desktop->describeWindows();
                return;
            }
            s_desktop->move(*window, left, 40);
            const bool moved = cvn::journeys::waitUntil(
                [&] {
                    for (const ShownWindow& w : s_desktop->windows(program->pid()))
                        if (w.id == window->id) return w.x >= left && w.x < left + 40;
                    return false;
                },
                10s);
            if (!moved) {
                s_failure = "the window did not move: " + s_desktop->describeWindows();
                return;
            }
        }
    }
    static void TearDownTestSuite() {
        s_ben.reset();
        s_ann.reset();
        s_service.reset();
        s_desktop.reset();
    }
    void SetUp() override {
        if (!s_failure.empty()) GTEST_SKIP() << s_failure;
    }
    void TearDown() override {
        // The last step's screen, so that a failure shows what the person saw.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        s_desktop->screenshot(std::string(info->name()) + "-last");
    }

    // The program's main window, raised and focused as a click on it would; none when it did not show in time.
    static std::optional<ShownWindow> front(Program& program) {
        auto window = s_desktop->waitForWindow(program.pid(), "Corvana", kStep);
        if (!window) return window;
        s_desktop->activate(*window);
        std::this_thread::sleep_for(300ms);
        return window;
    }
    static void click(const ShownWindow& window, Spot spot) {
        s_desktop->click(window.x + spot.x, window.y + spot.y);
        std::this_thread::sleep_for(400ms);
    }
    static void fill(const ShownWindow& window, Spot spot, const std::string& text) {
        click(window, spot);
        s_desktop->type(text);
    }
    // Clicks the spot until the service logs the text after the mark; a first click can go to a tooltip or to the
    // window's focus rather than to the page.
    static bool clickUntilService(Program& program, Spot spot, const std::string& text, size_t mark, Millis bound) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            auto window = front(program);
            if (!window) return false;
            click(*window, spot);
            if (s_service->line(text, bound / 3, mark)) return true;
        }
        return false;
    }
    // Ann signs in with her password (once per suite) and hosts her meeting with the computer's audio.
    static bool signInAndHost() {
        auto ann = front(*s_ann);
        if (!ann) return false;
        size_t mark = s_service->lines();
        if (!s_annSignedIn) {
            click(*ann, kLogInLink);
            const std::string email = "ann.local@corvana.local";
            const std::string password = s_service->password(email);
            if (password.empty()) return false;
            fill(*ann, kSignInEmail, email);
            fill(*ann, kSignInPassword, password);
            if (!clickUntilService(*s_ann, kSignInButton, "ann.local@corvana.local signed in", mark, kStep))
                return false;
            s_annSignedIn = true;
            std::this_thread::sleep_for(1s);
        }
        mark = s_service->lines();
        const size_t logMark = s_ann->log().size();
        if (!clickUntilService(*s_ann, kHost, "ann.local gateway", mark, kStep)) return false;
        const FrontWindow annNow = [] { return front(*s_ann); };
        if (!chooseComputerAudio(*s_desktop, annNow, kStep) || !joinFromOptions(*s_desktop, annNow, kStep)) {
            ADD_FAILURE() << "Ann's meeting did not open: " << shot("ann-not-joined");
            return false;
        }
        if (!s_service->line("joined", kStep, mark)) return false;
        // Her meeting's chat, which puts Chat on her toolbar.
        return s_ann->waitForLog("active set to 1", kStep, logMark);
    }
    // Ben joins Ann's meeting into the lobby, by its address in the join form or by a meeting link handed to his
    // running program; Ann admits him from her attendee list.
    static bool joinAndBeAdmitted(bool byLink = false) {
        auto ben = front(*s_ben);
        if (!ben) return false;
        size_t mark = s_service->lines();
        if (byLink) {
            if (s_ben->startAgain({"qa-plenaro://--join ann.local -n Ben -e ben@example.org"}, kStep) != 0)
                return false;
            if (!s_service->line("joined (in the lobby)", kStep, mark)) return false;
        } else {
            click(*ben, kHomeJoin);
            fill(*ben, kJoinName, "Ben");
            fill(*ben, kJoinEmail, "ben@example.org");
            fill(*ben, kJoinMeeting, "ann.local");
            if (!clickUntilService(*s_ben, kJoinButton, "joined (in the lobby)", mark, kStep)) return false;
        }
        const FrontWindow benNow = [] { return front(*s_ben); };
        if (!chooseComputerAudio(*s_desktop, benNow, kStep) || !joinFromOptions(*s_desktop, benNow, kStep)) {
            ADD_FAILURE() << "Ben did not get to the lobby: " << shot("ben-not-in-lobby");
            return false;
        }
        // Ann learns of him from the bubble over her attendees button (white on the dark stage); a click on it
        // opens her attendee list.
        mark = s_service->lines();
        auto ann = front(*s_ann);
        if (!ann) return false;
        const auto bubbleShown = [&] {
            const Picture above = s_desktop->grab(ann->x + kBubble.x, ann->y + kBubble.y, kBubbleWidth, kBubbleHeight);
            return pixelsNear(above, 255, 255, 255, 4) >= 300;
        };
        const bool shown = waitUntil(bubbleShown, kStep, 250ms);
        shot(byLink ? "41-ann-sees-ben-waiting" : "02-ann-sees-ben-waiting");
        if (!shown) {
            ADD_FAILURE() << "no waiting-list bubble";
            return false;
        }
        click(*ann, kBubbleMessage);
        return clickUntilService(*s_ann, kAdmitAll, "admitted from the lobby", mark, kStep);
    }
    // Whether the window's attendee list is open (its panel is white where the stage would be dark).
    static bool listOpen(const ShownWindow& window) {
        const Picture panel = s_desktop->grab(window.x + kListPanel.x, window.y + kListPanel.y, 1, 1);
        return panel.rgb.size() == 3 && panel.rgb[0] > 200 && panel.rgb[1] > 200 && panel.rgb[2] > 200;
    }
    // The dark text of the meeting chat's messages in the window's side panel.
    static int chatText(const ShownWindow& window) {
        return pixelsNear(s_desktop->grab(window.x + kSideMessages.x, window.y + kSideMessages.y, kSideMessages.width,
                                          kSideMessages.height),
                          0x20, 0x20, 0x20, 60);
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
    static std::string shot(const std::string& step) { return s_desktop->screenshot(step); }

    static std::unique_ptr<Desktop> s_desktop;
    static std::unique_ptr<LocalService> s_service;
    static std::unique_ptr<Program> s_ann;
    static std::unique_ptr<Program> s_ben;
    static std::string s_failure;
    static bool s_annSignedIn;
};

std::unique_ptr<Desktop> ShareJourney::s_desktop;
std::unique_ptr<LocalService> ShareJourney::s_service;
std::unique_ptr<Program> ShareJourney::s_ann;
std::unique_ptr<Program> ShareJourney::s_ben;
std::string ShareJourney::s_failure;
bool ShareJourney::s_annSignedIn = false;

// Ann signs in and hosts; Ben, signed out, joins by her meeting's address and Ann admits him from the lobby.
TEST_F(ShareJourney, SignInHostJoinAndAdmit) {
    ASSERT_TRUE(signInAndHost()) << s_service->output();
    ASSERT_TRUE(joinAndBeAdmitted()) << s_service->output();
    shot("01-admitted");
}

// While Ann's microphone tone reaches him, Ben sees her speaking bars lit in his attendee list; when she mutes, they
// go dark, and when she unmutes they light again. Ben mutes himself first, so that only her voice is in the call.
TEST_F(ShareJourney, SpeakingBarsFollowTheVoiceHeard) {
    auto ben = front(*s_ben);
    ASSERT_TRUE(ben) << s_desktop->describeWindows();
    size_t mark = s_service->lines();
    ASSERT_TRUE(clickUntilService(*s_ben, kMute, "command MUTE-SELF", mark, kStep)) << s_service->output();
    ben = front(*s_ben);
    click(*ben, kBenAttendees);
    // The lit bars of the rows of Ben's attendee list.
    const auto litBars = [&] {
        const Picture bars = s_desktop->grab(ben->x + kBars.x, ben->y + kBars.y, kBarsWidth, kBarsHeight);
        return pixelsNear(bars, 39, 174, 96);
    };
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
        const bool shown = waitUntil([&] { return step.lit ? litBars() >= 10 : litBars() == 0; }, 15s, 250ms);
        shot(std::string("10-ben-sees-") + (step.lit ? "bars-lit" : "bars-dark"));
        EXPECT_TRUE(shown) << litBars() << " lit bar pixels";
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
    const Side sides[] = {{s_ann.get(), kAttendees, kChat, "ann"}, {s_ben.get(), kBenAttendees, kBenChat, "ben"}};
    // Each opens the chat alone in the side panel, from the toolbar's Chat that shows once the chat is there.
    for (const Side& side : sides) {
        SCOPED_TRACE(side.name);
        ASSERT_TRUE(side.program->waitForLog("active set to 1", kStep)) << side.program->log();
        auto window = front(*side.program);
        ASSERT_TRUE(window) << s_desktop->describeWindows();
        if (listOpen(*window)) click(*window, side.attendees);
        ASSERT_TRUE(waitUntil([&] { return !listOpen(*window); }, 5s))
            << shot(std::string("60-list-stays-") + side.name);
        click(*window, side.chat);
        // The chat's panel shows (its white background where the stage was dark).
        EXPECT_TRUE(waitUntil([&] { return listOpen(*window); }, 10s)) << shot(std::string("60-no-chat-") + side.name);
        shot(std::string("60-chat-open-") + side.name);
    }
    struct Line {
        const Side& from;
        const Side& to;
        const char* text;
    };
    for (const Line& line : {Line{sides[1], sides[0], "Hello from Ben"}, Line{sides[0], sides[1], "Hello Ben"}}) {
        SCOPED_TRACE(line.text);
        auto reader = front(*line.to.program);
        ASSERT_TRUE(reader);
        const int before = chatText(*reader);
        auto writer = front(*line.from.program);
        ASSERT_TRUE(writer);
        fill(*writer, kChatEditor, line.text);
        s_desktop->key("Return");
        reader = front(*line.to.program);
        ASSERT_TRUE(reader);
        EXPECT_TRUE(waitUntil([&] { return chatText(*reader) > before + 100; }, kStep, 250ms))
            << shot(std::string("61-") + line.to.name + "-reads-nothing") << line.to.program->log();
        shot(std::string("61-") + line.to.name + "-reads");
    }
    // Both close the chat again, so that the stage has the window's width for the steps after this one.
    for (const Side& side : sides) {
        auto window = front(*side.program);
        ASSERT_TRUE(window);
        click(*window, side.chat);
        EXPECT_TRUE(waitUntil([&] { return !listOpen(*window); }, 10s))
            << shot(std::string("62-chat-stays-") + side.name);
    }
}

// Ann shares her desktop (Share, the desktop's tile, Continue) and Ben's stage shows it; she stops sharing, then
// ends the meeting for all: both are home, and Ben is told that the meeting ended, not that his session broke off.
TEST_F(ShareJourney, ShareStopThenEndForAll) {
    auto ben = front(*s_ben);
    ASSERT_TRUE(ben) << s_desktop->describeWindows();
    // Ben's attendee list closed: the stage has the window's width.
    if (listOpen(*ben)) click(*ben, kBenAttendees);
    ASSERT_TRUE(waitUntil([&] { return !listOpen(*ben); }, 5s));
    const auto stageColours = [&] {
        return cvn::journeys::colourCount(s_desktop->grab(ben->x, ben->y + kStageTop, 1024, kStageHeight));
    };
    const int before = stageColours();
    auto ann = front(*s_ann);
    ASSERT_TRUE(ann);
    click(*ann, kShare);
    auto chooser = s_desktop->waitForWindow(s_ann->pid(), "corvana-local", kStep);
    ASSERT_TRUE(chooser) << s_desktop->describeWindows();
    std::this_thread::sleep_for(1s);
    click(*chooser, kDesktopTile);
    shot("30-ann-chose-a-desktop");
    click(*chooser, kContinue);
    // Ben's stage shows Ann's desktop: a picture of far more colours than the two avatars that were there.
    const bool shown = waitUntil([&] { return stageColours() > 2 * before; }, kStep, 500ms);
    shot("31-ben-sees-the-share");
    ASSERT_TRUE(shown) << "colours before " << before << ", now " << stageColours();

    // While she shares, her meeting shows in its compact window; its Share opens the sharing menu.
    std::optional<ShownWindow> compact;
    for (const ShownWindow& w : s_desktop->windows(s_ann->pid()))
        if (w.title == "Corvana" && w.width < 400) compact = w;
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
    // Ben's stage shows the avatars again; Ann's meeting stays in its compact window until she leaves it.
    const bool stopped = waitUntil([&] { return stageColours() < 2 * before; }, kStep, 500ms);
    shot("33-ann-stopped-sharing");
    ASSERT_TRUE(stopped) << "colours " << stageColours();

    // End for all: Leave, then End meeting for all in the leave box.
    const size_t benLog = s_ben->log().size();
    size_t mark = s_service->lines();
    std::optional<ShownWindow> box;
    for (int attempt = 0; attempt < 3 && !box; ++attempt) {
        s_desktop->activate(*compact);
        click(*compact, kCompactLeave);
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
    const bool drawn = waitUntil(
        [&] { return tilesDrawn(*s_ann, kStageBesideList) >= kTwoTiles && tilesDrawn(*s_ben, 1024) >= kTwoTiles; },
        kStep, 500ms);
    shot("40-second-meeting");
    EXPECT_TRUE(drawn) << "light pixels: Ann " << tilesDrawn(*s_ann, kStageBesideList) << ", Ben "
                       << tilesDrawn(*s_ben, 1024);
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
    EXPECT_TRUE(s_desktop->waitForWindow(s_ann->pid(), "Recording is Ready", kStep)) << s_desktop->describeWindows();
    EXPECT_TRUE(s_service->line("POST /api/v4/short_urls 200", kStep, mark)) << s_service->output();
    std::this_thread::sleep_for(1s);
    shot("52-ann-recording-ready");
    const auto answered = s_service->line("GET /api/v4/recordings/", 1s, mark);
    ASSERT_TRUE(answered);
    EXPECT_NE(answered->find(" 200"), std::string::npos) << s_service->output();
    // Never a "not found" for it, which the box would show as an error.
    const std::string asked = answered->substr(answered->find("GET "), answered->rfind(' ') - answered->find("GET "));
    EXPECT_FALSE(s_service->line(asked + " 404", 1s, mark)) << s_service->output();
    EXPECT_TRUE(closeBox(*s_ben)) << s_desktop->describeWindows();
}

}  // namespace cvn::journeys::share_journey
