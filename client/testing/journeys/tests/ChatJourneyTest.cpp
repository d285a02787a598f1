// What two signed-in people do with the team chat, the phone, the update check and the settings, through the real
// program: the local tree's corvana against corvana-local-service, Ann's and Ben's instances side by side on one
// screen under a window manager, clicked and typed at with XTest, checked by what the screen shows, what each
// speaker plays and what the service saw. Each step's screen goes into the suite's output folder.
#include "cvn_journeys/Journey.h"
#include "cvn_testing/ChildProcess.h"
#include "cvn_testing/DBusFixture.h"
#include "cvn_testing/TestPictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Its own namespace: the suites share a unity batch.
namespace cvn::journeys::chat {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr Spot kSidebarPhone{31, 228};
constexpr Spot kSidebarMessages{31, 297};
constexpr Spot kSidebarContacts{31, 368};
constexpr Spot kSidebarHome{31, 158};
constexpr Spot kNewMessage{266, 155};
constexpr Spot kFirstChat{160, 242};
constexpr Spot kChatEditor{619, 718};
// The signed-in home screen's Join; in the meeting, the toolbar's Attendees.
constexpr Spot kSignedInHomeJoin{326, 418};
constexpr Spot kAttendees{497, 729};
// The host's toolbar has Share and Record before Chat, an attendee's neither; each spot holds with the audio
// button as Mute or as Audio (joined without audio).
constexpr Spot kHostMeetingChat{563, 729};
constexpr Spot kMeetingChat{504, 729};
// The Yes of the host's Leave meeting window, from its top.
constexpr int kLeaveYesY = 132;
// The chat's attach and send buttons, right of its editor.
constexpr Spot kAttach{899, 721};
constexpr Spot kSend{976, 725};
// A message menu's first item from where it opened, and its rows.
constexpr Spot kMenuItem{40, 14};
constexpr int kMenuRow = 28;
// A chat header's menu's Search (its second item, below Manage/Invite) from where it opened.
constexpr Spot kHeaderMenuSearch{40, 73};
// The phone screen's dialer and call panel.
constexpr Spot kDialNumber{689, 202};
constexpr Spot kDialCall{689, 572};
constexpr Spot kHangUp{689, 502};
constexpr Spot kMainMenu{23, 11};
// The main menu's Check for Updates, below the menu bar.
constexpr Spot kCheckForUpdates{96, 89};
constexpr Spot kMenuPreferences{74, 63};
// In the Incoming Call window.
constexpr Spot kAcceptCall{93, 302};
// In the Preferences window: the panels' list, one panel a row, and General's shortcuts switch.
constexpr int kPanelsX = 44;
constexpr int kFirstPanelY = 29;
constexpr double kPanelStep = 34.0;
constexpr Spot kEnableShortcuts{204, 269};
constexpr Spot kMicrophoneChoice{356, 157};
// The rows of a choice's open list.
constexpr int kChoiceRow = 23;
// In the New message window, from its top-left corner: the row below the user's own.
constexpr Spot kSecondContact{150, 163};

// The contacts screen's row below the user's own.
constexpr Box kOtherContact{70, 240, 690, 50};
// The avatar of the first chat of the messages screen's list.
constexpr Box kFirstChatAvatar{86, 226, 34, 34};
// The messages icon of the sidebar with its counter.
constexpr Box kMessagesCounter{20, 262, 40, 40};
// The Preferences window's panel, right of its list.
constexpr Box kPanel{180, 10, 560, 400};
// The open chat's messages, right of the list of chats and above the editor.
constexpr Box kChatMessages{336, 140, 670, 550};
// The open chat's header above them, with a private chat's status line.
constexpr Box kChatHeader{336, 40, 670, 100};
// The Updates panel's changelog, below the running version.
constexpr Box kChangelog{190, 80, 400, 60};
// Text pixels of a chat's message area that a few lines of messages give, well above what an empty one shows.
constexpr int kEarlierMessagesText = 300;

struct Rgb {
    int r;
    int g;
    int b;
};
// The default avatar's figure.
constexpr Rgb kAvatarGrey{0x9d, 0xa1, 0xa4};
// The counters' and the main buttons' orange.
constexpr Rgb kOrange{0xf7, 0x89, 0x1f};
constexpr Rgb kText{0x20, 0x20, 0x20};
// The test picture's halves.
constexpr Rgb kRed{0xff, 0x00, 0x00};
constexpr Rgb kBlue{0x00, 0x00, 0xff};
// A file's icon in a message.
constexpr Rgb kFileIcon{0x7d, 0x87, 0x96};
// A status line's dot for an active user; a disconnected one has none.
constexpr Rgb kActiveStatus{0x70, 0xc9, 0x28};

// The desk's other microphones, loaded before the seats' own (so listed first).
constexpr std::pair<const char*, int> kOtherMicrophones[] = {{"desk_microphone", 880}, {"headset_microphone", 990}};

class ChatJourney : public Journey {
protected:
    static void SetUpTestSuite() {
        if (!startDesk("ChatJourney")) return;
        // The desktop's notification server, on a session bus of the journey's own.
        auto& buses = cvn::testing::PrivateBuses::shared();
        if (!buses.ok()) {
            s_failure = "no private session bus";
            return;
        }
        cvn::testing::FakeDesktopServices::Options desktopServices;
        desktopServices.screenSaver = false;
        desktopServices.logind = false;
        s_notifications = std::make_unique<cvn::testing::FakeDesktopServices>(desktopServices);
        if (!waitUntil([] { return s_notifications->ready(); }, 10s)) {
            s_failure = "the notification server did not start";
            return;
        }
        // Two more microphones on Ann's desk, each with a tone of its own.
        for (const auto& [name, tone] : kOtherMicrophones) s_desktop->sound().loadToneSource(name, tone);
        if (!startPrograms({"DBUS_SESSION_BUS_ADDRESS=" + buses.sessionAddress()})) return;
        for (const Person& person : {kAnn, kBen}) {
            if (!place(person)) return;
        }
        for (const Person& person : {kAnn, kBen}) {
            if (const auto signedIn = signIn(person); !signedIn) {
                s_failure = signedIn.message();
                return;
            }
            shot(std::string("00-") + person.name + "-signed-in");
        }
    }
    static void TearDownTestSuite() {
        stopSuite();
        s_notifications.reset();
    }

    // Ann's chat with Ben: she attaches the file through the file dialog (its location typed, as a person may) and
    // sends it.
    static bool attachAndSend(const fs::path& file, const std::string& step) {
        auto ann = front(*s_ann);
        if (!ann) return false;
        click(*ann, kSidebarMessages);
        click(*ann, kFirstChat);
        std::this_thread::sleep_for(1s);
        shot(step + "-ann-chat");
        click(*ann, kAttach);
        auto chooser = s_desktop->waitForWindow(s_ann->pid(), "Attach file", 10s);
        if (!chooser) {
            ADD_FAILURE() << "no file dialog: " << s_desktop->describeWindows();
            return false;
        }
        std::this_thread::sleep_for(1s);
        s_desktop->key("l", {"Control_L"});
        s_desktop->type(file.string());
        std::this_thread::sleep_for(500ms);
        s_desktop->key("Return");
        if (!waitUntil([&] { return !s_desktop->waitForWindow(s_ann->pid(), "Attach file", 0s); }, 10s)) {
            ADD_FAILURE() << "the file dialog stayed: " << s_desktop->describeWindows();
            return false;
        }
        std::this_thread::sleep_for(1s);
        shot(step + "-ann-attached");
        ann = front(*s_ann);
        click(*ann, kSend);
        return true;
    }

    // Main > the item, until the Preferences window shows. A click that reached the menu before it was mapped
    // leaves it open with the item only lit: the menu is closed and picked again (bounded).
    static std::optional<ShownWindow> preferencesFromMainMenu(Program& program, Spot item) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            auto window = front(program);
            if (!window) return window;
            click(*window, kMainMenu);
            // The item is clicked once the menu shows; a click before would go to the window under it.
            if (menusOpen(program.pid(), 1, 10s)) {
                std::this_thread::sleep_for(300ms);
                click(*window, item);
            }
            auto preferences = s_desktop->waitForWindow(program.pid(), "Preferences", 15s);
            if (preferences) {
                std::this_thread::sleep_for(1s);
                return preferences;
            }
            shot("menu-pick-missed-" + std::to_string(attempt));
            closeMenus(program.pid());
        }
        return std::nullopt;
    }

    // Main > Preferences...
    static std::optional<ShownWindow> openPreferences(Program& program) {
        return preferencesFromMainMenu(program, kMenuPreferences);
    }

    // The pixels of the window's box near the colour: how many, and their centre.
    struct Found {
        int count = 0;
        Spot centre{0, 0};
    };
    static Found findColour(const ShownWindow& window, Box box, Rgb colour, int tolerance = 40) {
        const Picture picture = s_desktop->grab(window.x + box.x, window.y + box.y, box.width, box.height);
        Found found;
        long sx = 0, sy = 0;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                const uint8_t* p = &picture.rgb[(size_t(y) * size_t(picture.width) + size_t(x)) * 3];
                if (std::abs(p[0] - colour.r) <= tolerance && std::abs(p[1] - colour.g) <= tolerance &&
                    std::abs(p[2] - colour.b) <= tolerance) {
                    ++found.count;
                    sx += x;
                    sy += y;
                }
            }
        if (found.count > 0) found.centre = Spot{box.x + int(sx / found.count), box.y + int(sy / found.count)};
        return found;
    }
    // The lowest row of the window's box (from the box's top) holding a pixel near the colour; -1 for none.
    static int lowestRow(const ShownWindow& window, Box box, Rgb colour, int tolerance = 60) {
        const Picture picture = s_desktop->grab(window.x + box.x, window.y + box.y, box.width, box.height);
        for (int y = picture.height - 1; y >= 0; --y)
            for (int x = 0; x < picture.width; ++x) {
                const uint8_t* p = &picture.rgb[(size_t(y) * size_t(picture.width) + size_t(x)) * 3];
                if (std::abs(p[0] - colour.r) <= tolerance && std::abs(p[1] - colour.g) <= tolerance &&
                    std::abs(p[2] - colour.b) <= tolerance)
                    return y;
            }
        return -1;
    }
    // Waits (bounded) until the window's box shows at least `least` pixels of the colour.
    static bool waitForColour(Program& program, Box box, Rgb colour, int least, Millis bound) {
        return waitUntil(
            [&] {
                auto window = s_desktop->waitForWindow(program.pid(), "Corvana", 1s);
                return window && findColour(*window, box, colour).count >= least;
            },
            bound, 250ms);
    }

    // Ann hosts her meeting and Ben, signed in too, joins it from his home screen (admitted from her list when he
    // waits in the lobby); each opens the meeting's chat in the side panel. The step names the shots.
    static void meetWithTheChatOpen(const std::string& step) {
        const size_t annLog = s_ann->log().size(), benLog = s_ben->log().size();
        auto ann = front(*s_ann);
        ASSERT_TRUE(ann) << s_desktop->describeWindows();
        click(*ann, kSidebarHome);
        size_t mark = s_service->lines();
        ASSERT_TRUE(host());
        EXPECT_TRUE(s_service->line("ann.local@corvana.local in the chat of ann.local", kStep, mark))
            << s_service->output();
        shot(step + "-ann-hosts");

        auto ben = front(*s_ben);
        ASSERT_TRUE(ben) << s_desktop->describeWindows();
        click(*ben, kSidebarHome);
        click(*ben, kSignedInHomeJoin);
        std::this_thread::sleep_for(1s);
        shot(step + "-ben-join-form");
        fill(*ben, kJoinName, "Ben Local");
        fill(*ben, kJoinEmail, kBen.email);
        fill(*ben, kJoinMeeting, "ann.local");
        mark = s_service->lines();
        ASSERT_TRUE(clickUntilService(*s_ben, kJoinButton, "joined", mark, kStep)) << s_service->output();
        ASSERT_TRUE(enterMeeting(*s_ben));
        shot(step + "-ben-joined");
        // Whether the program's side panel shows, once the page has drawn it (bounded).
        const auto panelShows = [](Program& program, bool open, Millis bound) {
            return waitUntil(
                [&] {
                    auto window = front(program);
                    return window && sidePanelOpen(*window) == open;
                },
                bound, 250ms);
        };
        if (s_service->line("(in the lobby)", 2s, mark)) {
            ASSERT_TRUE(admitFromList(kAttendees));
            // The list closes again, so that the chat has the side panel to itself; a click the busy page missed is
            // given again.
            bool closed = false;
            for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
                ann = front(*s_ann);
                ASSERT_TRUE(ann) << s_desktop->describeWindows();
                if (sidePanelOpen(*ann)) click(*ann, kAttendees);
                closed = panelShows(*s_ann, false, 5s);
            }
            ASSERT_TRUE(closed) << "the attendee list stays: " << shot(step + "-ann-list-stays");
        }
        EXPECT_TRUE(s_service->line("ben.local@corvana.local in the chat of ann.local", kStep, mark))
            << s_service->output();

        // Each opens the chat beside the meeting: Ann with the toolbar's Chat, which shows once the meeting's chat is
        // there; Ben with Meeting > In-meeting Commands > Show Chat.
        for (Program* program : {s_ann.get(), s_ben.get()}) {
            EXPECT_TRUE(program->waitForLog("active set to 1", kStep, program == s_ann.get() ? annLog : benLog))
                << program->log();
            std::this_thread::sleep_for(1s);
            // The chat's panel is seen open before anyone writes in it; a click or key the busy page missed is given
            // again.
            bool open = false;
            for (int attempt = 0; attempt < 3 && !open; ++attempt) {
                auto window = front(*program);
                ASSERT_TRUE(window);
                if (sidePanelOpen(*window)) break;
                if (program == s_ann.get()) {
                    click(*window, kHostMeetingChat);
                } else {
                    // Its submenu: Show Invite, Show Attendee List, Show Chat.
                    ASSERT_TRUE(inMeetingCommand(*window, 2, step + "-ben-show-chat"));
                }
                open = panelShows(*program, true, 10s);
            }
            const std::string who = program == s_ann.get() ? "ann" : "ben";
            EXPECT_TRUE(panelShows(*program, true, 0s))
                << "no chat beside the meeting: " << shot(step + "-chat-closed-" + who);
            std::this_thread::sleep_for(1s);
            shot(step + "-chat-open-" + who);
        }
    }
    // Ben leaves, then Ann, who is asked first.
    static void bothLeave(const std::string& step) {
        size_t mark = s_service->lines();
        EXPECT_TRUE(clickUntilService(*s_ben, kLeave, "left", mark, kStep)) << s_service->output();
        // The host is asked first.
        mark = s_service->lines();
        auto ann = front(*s_ann);
        ASSERT_TRUE(ann) << s_desktop->describeWindows();
        click(*ann, kLeave);
        auto asked = s_desktop->waitForWindow(s_ann->pid(), "Leave meeting", kStep);
        ASSERT_TRUE(asked) << s_desktop->describeWindows();
        std::this_thread::sleep_for(500ms);
        for (int attempt = 0; attempt < 3 && !s_service->line("left", 5s, mark); ++attempt) {
            s_desktop->activate(*asked);
            click(*asked, Spot{asked->width / 2, kLeaveYesY});
        }
        EXPECT_TRUE(s_service->line("left", 1s, mark)) << s_service->output();
        shot(step + "-both-left");
    }

    static std::unique_ptr<cvn::testing::FakeDesktopServices> s_notifications;
    // The text pixels of Ben's meeting chat before Ann's first message in a meeting, and with it.
    static int s_emptyMeetingChat;
    static int s_oneMessageMeetingChat;
};

std::unique_ptr<cvn::testing::FakeDesktopServices> ChatJourney::s_notifications;
int ChatJourney::s_emptyMeetingChat = 0;
int ChatJourney::s_oneMessageMeetingChat = 0;

// Both see the other in their contacts, as the chat server's roster and presence give them.
TEST_F(ChatJourney, TheTwoSeeEachOtherInContacts) {
    for (Program* program : {s_ann.get(), s_ben.get()}) {
        auto window = front(*program);
        ASSERT_TRUE(window) << s_desktop->describeWindows();
        click(*window, kSidebarContacts);
        EXPECT_TRUE(waitForColour(*program, kOtherContact, kAvatarGrey, 100, kStep)) << program->log();
        shot(std::string("01-contacts-") + (program == s_ann.get() ? "ann" : "ben"));
    }
}

// Whether the desktop was asked to show a notification whose title or text holds the text, within the bound.
bool notified(const cvn::testing::FakeDesktopServices& server, const std::string& text, Millis bound) {
    return waitUntil(
        [&] {
            for (const auto& n : server.notifies())
                if (n.summary.find(text) != std::string::npos || n.body.find(text) != std::string::npos) return true;
            return false;
        },
        bound, 250ms);
}

// Ann writes to Ben from New message; Ben, on another screen, sees the messages counter and a notification, opens the
// chat (the counter goes) and answers; Ann, back home, sees hers.
TEST_F(ChatJourney, AMessageEachWayWithItsUnreadCountAndNotification) {
    auto ann = front(*s_ann);
    ASSERT_TRUE(ann) << s_desktop->describeWindows();
    click(*ann, kSidebarMessages);
    click(*ann, kNewMessage);
    auto dialog = s_desktop->waitForWindow(s_ann->pid(), "New message", kStep);
    ASSERT_TRUE(dialog) << s_desktop->describeWindows();
    std::this_thread::sleep_for(1s);
    click(*dialog, kSecondContact);
    const Box whole{0, 0, dialog->width, dialog->height};
    // The window's orange button lights up once someone is chosen.
    Found button;
    EXPECT_TRUE(waitUntil(
        [&] {
            button = findColour(*dialog, whole, kOrange, 12);
            return button.count > 1000;
        },
        10s));
    shot("02-ann-new-message");
    click(*dialog, button.centre);
    ASSERT_TRUE(waitUntil([&] { return !s_desktop->waitForWindow(s_ann->pid(), "New message", 0s); }, 10s))
        << s_desktop->describeWindows();
    ann = front(*s_ann);
    fill(*ann, kChatEditor, "Hello Ben");
    s_desktop->key("Return");
    click(*ann, kSidebarHome);
    shot("03-ann-sent");

    EXPECT_TRUE(waitForColour(*s_ben, kMessagesCounter, kOrange, 15, kStep)) << s_ben->log();
    EXPECT_TRUE(notified(*s_notifications, "Hello Ben", kStep));
    shot("04-ben-unread");
    auto ben = front(*s_ben);
    click(*ben, kSidebarMessages);
    click(*ben, kFirstChat);
    EXPECT_TRUE(waitUntil([&] { return findColour(*ben, kMessagesCounter, kOrange).count < 5; }, 10s));
    fill(*ben, kChatEditor, "Hello Ann");
    s_desktop->key("Return");
    shot("05-ben-answered");

    EXPECT_TRUE(waitForColour(*s_ann, kMessagesCounter, kOrange, 15, kStep)) << s_ann->log();
    EXPECT_TRUE(notified(*s_notifications, "Hello Ann", kStep));
    ann = front(*s_ann);
    click(*ann, kSidebarMessages);
    click(*ann, kFirstChat);
    shot("06-ann-reads");
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Ann sends Ben a small picture; his chat shows it as a thumbnail (its red and blue halves).
TEST_F(ChatJourney, ASmallPictureAttachedShowsItsThumbnailOnTheOtherSide) {
    const fs::path picture = s_ann->profile() / "halves.png";
    const std::vector<uint8_t> bytes = cvn::testing::makePicture("png", 96, 96);
    writeBytes(picture, std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(attachAndSend(picture, "07"));
    shot("07-ann-sent");
    auto ben = front(*s_ben);
    ASSERT_TRUE(ben) << s_desktop->describeWindows();
    click(*ben, kSidebarMessages);
    click(*ben, kFirstChat);
    EXPECT_TRUE(waitUntil(
        [&] {
            return findColour(*ben, kChatMessages, kRed, 30).count > 500 &&
                   findColour(*ben, kChatMessages, kBlue, 30).count > 500;
        },
        kStep, 250ms))
        << s_ben->log();
    shot("08-ben-sees-thumbnail");
}

// Ann sends Ben a file; he saves it to his downloads folder from its menu, and it lands there byte for byte.
TEST_F(ChatJourney, AFileSentIsDownloadedIntoTheOthersDownloadsFolder) {
    const fs::path file = s_ann->profile() / "minutes.txt";
    std::string bytes = "Minutes of the local meeting\n";
    for (int i = 0; i < 256; ++i) bytes += char(i);
    writeBytes(file, bytes);
    ASSERT_TRUE(attachAndSend(file, "09"));
    shot("09-ann-sent");
    auto ben = front(*s_ben);
    ASSERT_TRUE(ben) << s_desktop->describeWindows();
    click(*ben, kSidebarMessages);
    click(*ben, kFirstChat);
    // The file's tile, by its icon; its menu saves it.
    Found icon;
    ASSERT_TRUE(waitUntil(
        [&] {
            icon = findColour(*ben, kChatMessages, kFileIcon, 8);
            return icon.count > 500;
        },
        kStep, 250ms))
        << s_ben->log();
    shot("09-ben-file");
    s_desktop->click(ben->x + icon.centre.x, ben->y + icon.centre.y, 3);
    std::this_thread::sleep_for(700ms);
    shot("09-ben-file-menu");
    click(*ben, Spot{icon.centre.x + kMenuItem.x, icon.centre.y + kMenuItem.y + kMenuRow});
    const fs::path saved = s_ben->profile() / "Downloads" / "minutes.txt";
    EXPECT_TRUE(waitUntil([&] { return cvn::testing::readFile(saved.string()) == bytes; }, kStep, 250ms))
        << s_ben->log();
    shot("09-ben-saved");
}

// The personal number the service bound to the account, from its start-up lines.
std::string numberOf(LocalService& service, const std::string& email) {
    const std::string output = service.output();
    const size_t at = output.find(email + " ");
    if (at == std::string::npos) return {};
    std::string digits;
    for (size_t i = at + email.size() + 1; i < output.size() && std::isdigit(static_cast<unsigned char>(output[i]));
         ++i)
        digits += output[i];
    return digits;
}

// Ann dials Ben's number on her phone screen; his program rings, he answers and hears her voice, she hears his;
// either hangs up.
TEST_F(ChatJourney, APhoneCallFromOneNumberToTheOther) {
    const std::string bens = numberOf(*s_service, kBen.email);
    ASSERT_FALSE(bens.empty()) << s_service->output();
    auto ann = front(*s_ann);
    ASSERT_TRUE(ann) << s_desktop->describeWindows();
    click(*ann, kSidebarPhone);
    const size_t benLog = s_ben->log().size();
    fill(*ann, kDialNumber, bens);
    click(*ann, kDialCall);
    shot("10-ann-dials");
    ASSERT_TRUE(s_ben->waitForLog("[phone] Incoming call silentCall: no", kStep, benLog))
        << s_ben->log().substr(benLog);
    // His program is not in front: the call rings in a window of its own.
    auto incoming = s_desktop->waitForWindow(s_ben->pid(), "Incoming Call", kStep);
    ASSERT_TRUE(incoming) << s_desktop->describeWindows();
    std::this_thread::sleep_for(1s);
    shot("11-ben-rings");
    // A first click may only bring the window to the front.
    bool answered = false;
    for (int attempt = 0; attempt < 3 && !answered; ++attempt) {
        // The window places itself after it shows: where it is now.
        if (auto now = s_desktop->waitForWindow(s_ben->pid(), "Incoming Call", 1s)) incoming = now;
        s_desktop->activate(*incoming);
        std::this_thread::sleep_for(300ms);
        click(*incoming, kAcceptCall);
        answered = waitUntil([&] { return !s_desktop->waitForWindow(s_ben->pid(), "Incoming Call", 0s); }, 5s);
    }
    EXPECT_TRUE(answered) << s_desktop->describeWindows();
    // Each hears the other's voice: the two programs' calls meet in the service's calls conference.
    EXPECT_TRUE(s_ben->waitForLog("receive stream", kStep, benLog));
    EXPECT_TRUE(hears(kAnn.name, kBen.tone));
    shot("12-in-call");
    ann = front(*s_ann);
    click(*ann, kHangUp);
    // The voice ends with the call.
    EXPECT_TRUE(waitUntil([] { return s_desktop->heard(kAnn.name, kBen.tone) < 0.01; }, 20s, 200ms));
    shot("13-hung-up");
}

// The phone screen's call panel: its Keypad button, and the keypad's "5" (the pad's centre) and end-call button.
constexpr Spot kInCallKeypad{689, 355};
constexpr Spot kKeypadFive{689, 379};
constexpr Spot kKeypadEndCall{689, 607};
// The incoming call's banner over the main window: its Accept Call.
constexpr Spot kBannerAcceptCall{858, 87};
// The close control of the Call Ended box that follows a call.
constexpr Spot kPostCallClose{835, 311};
// The newest entry of the phone screen's list, below its headers: as tall as an entry whose name takes two lines
// beside its time and duration.
constexpr Box kNewestEntry{70, 166, 290, 96};
// The keypad's "5": its row's and its column's tones.
constexpr double kFiveLow = 770;
constexpr double kFiveHigh = 1336;

// The rows of the picture with from `least` to `most` pixels near the colour.
int rowsWith(const Picture& picture, Rgb colour, int tolerance, int least, int most) {
    int rows = 0;
    for (int y = 0; y < picture.height; ++y) {
        int count = 0;
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t* p = &picture.rgb[(size_t(y) * size_t(picture.width) + size_t(x)) * 3];
            count += std::abs(p[0] - colour.r) <= tolerance && std::abs(p[1] - colour.g) <= tolerance &&
                     std::abs(p[2] - colour.b) <= tolerance;
        }
        rows += count >= least && count <= most;
    }
    return rows;
}

// In the middle of a call Ann opens the keypad and clicks "5": Ben's speaker plays the key's two tones. Once she
// has hung up, each opens the phone screen and sees the call in the history: hers outgoing, his an incoming call
// he took.
TEST_F(ChatJourney, AKeypadToneInACallAndTheCallInBothHistories) {
    const std::string bens = numberOf(*s_service, kBen.email);
    ASSERT_FALSE(bens.empty()) << s_service->output();
    auto ann = front(*s_ann);
    ASSERT_TRUE(ann) << s_desktop->describeWindows();
    click(*ann, kSidebarPhone);
    // A call before this one leaves its Call Ended box over the dialer.
    click(*ann, kPostCallClose);
    shot("14-ann-dialer");
    const size_t benLog = s_ben->log().size();
    fill(*ann, kDialNumber, bens);
    click(*ann, kDialCall);
    ASSERT_TRUE(s_ben->waitForLog("[phone] Incoming call silentCall: no", kStep, benLog))
        << s_ben->log().substr(benLog);
    auto incoming = s_desktop->waitForWindow(s_ben->pid(), "Incoming Call", kStep);
    ASSERT_TRUE(incoming) << s_desktop->describeWindows();
    std::this_thread::sleep_for(1s);
    // Ben answers in the call's window, or else in the banner his main window shows.
    bool answered = false;
    for (int attempt = 0; attempt < 4 && !answered; ++attempt) {
        // The window places itself after it shows: where it is now.
        if (auto now = s_desktop->waitForWindow(s_ben->pid(), "Incoming Call", 1s)) incoming = now;
        if (attempt < 2) {
            s_desktop->activate(*incoming);
            std::this_thread::sleep_for(300ms);
            click(*incoming, kAcceptCall);
        } else if (auto ben = front(*s_ben)) {
            click(*ben, kBannerAcceptCall);
        }
        answered = waitUntil([&] { return !s_desktop->waitForWindow(s_ben->pid(), "Incoming Call", 0s); }, 5s);
    }
    ASSERT_TRUE(answered) << s_desktop->describeWindows();
    ASSERT_TRUE(hears(kAnn.name, kBen.tone));
    // His side plays her voice too before she presses a key: a sanitized program may start its playout late.
    ASSERT_TRUE(hears(kBen.name, kAnn.tone));

    ann = front(*s_ann);
    click(*ann, kInCallKeypad);
    shot("15-ann-keypad");
    // Its 20 ms spans: how much of one the key's two tones take at most, and how loud it is where they sound (a
    // sanitized program on a busy desk may play it in pieces).
    constexpr size_t kSpan = 320;
    // A share each tone takes of a span where the key sounds; her voice's 440 Hz gives either almost none, and a
    // tone played in pieces spreads some of its power beside its frequency.
    constexpr double kBothSound = 0.1;
    const auto dbfs = [](const std::vector<int16_t>& span) {
        double sum = 0;
        for (const int16_t x : span) sum += double(x) * x;
        return 20 * std::log10(std::sqrt(sum / double(span.size())) / 32768.0 + 1e-9);
    };
    struct Span {
        size_t at = 0;
        double db = 0, low = 0, high = 0;
    };
    struct Heard {
        double low = 0, high = 0, level = -200;
        // What his speaker played, 20 ms at a time where anything sounded, so that a failure shows whether the key
        // came in pieces, spread or not at all.
        std::vector<Span> spans;
    };
    const auto analyse = [&](const std::vector<int16_t>& played) {
        Heard heard;
        for (size_t at = 0; at + kSpan <= played.size(); at += kSpan / 4) {
            const std::vector<int16_t> span(played.begin() + std::ptrdiff_t(at),
                                            played.begin() + std::ptrdiff_t(at + kSpan));
            const double l = toneShare(span, kFiveLow, 16000);
            const double h = toneShare(span, kFiveHigh, 16000);
            if (std::min(l, h) > std::min(heard.low, heard.high)) {
                heard.low = l;
                heard.high = h;
            }
            // Only whole spans go into the record, and only spans where both tones sound count for the level.
            const bool whole = at % kSpan == 0;
            const bool both = std::min(l, h) > kBothSound;
            if (!whole && !both) continue;
            const double db = dbfs(span);
            if (whole && db >= -60 && heard.spans.size() < 80) heard.spans.push_back({at, db, l, h});
            // The loudest span where both tones sound: a piece the receiver concealed after a loss plays softer.
            if (both) heard.level = std::max(heard.level, db);
        }
        return heard;
    };
    const auto describe = [](const Heard& heard) {
        std::string text;
        for (const Span& span : heard.spans)
            text += "\n  " + std::to_string(span.at / 16) + " ms: " + std::to_string(int(span.db)) + " dBFS, tones " +
                    std::to_string(span.low).substr(0, 5) + " / " + std::to_string(span.high).substr(0, 5);
        return text.empty() ? std::string("\n  nothing above -60 dBFS") : text;
    };
    // Sent at -10 dBm0, about -21 dBFS on his speaker: far above her voice's -39.
    constexpr double kKeyLevel = -30.0;
    // Ben's speaker, from just before the click until the tone has long reached him, even on a busy desk where
    // the caller's audio thread or his playout runs seconds late. A machine that stalls a program for a second
    // or more makes her voice reach him in bursts, and his receiver keeps only the newest half second of a burst
    // (its bound on delay): a key pressed in a dropped part is never played, so she presses it again, three
    // times at most.
    bool keyHeard = false;
    std::string presses;
    for (int press = 0; press < 3 && !keyHeard; ++press) {
        std::vector<int16_t> played;
        std::thread listening([&] { played = s_desktop->sound().record(std::string(kBen.name) + "_speaker", 6s); });
        std::this_thread::sleep_for(300ms);
        click(*ann, kKeypadFive);
        listening.join();
        shot("16-ann-pressed-five");
        ASSERT_FALSE(played.empty());
        const Heard heard = analyse(played);
        keyHeard = std::min(heard.low, heard.high) > kBothSound && heard.level > kKeyLevel;
        if (!keyHeard)
            presses += "\npress " + std::to_string(press + 1) + ": tones " + std::to_string(heard.low) + " / " +
                       std::to_string(heard.high) + ", level " + std::to_string(heard.level) +
                       " dBFS; his speaker:" + describe(heard);
    }
    EXPECT_TRUE(keyHeard) << "both tones above " << kBothSound << " of a span, louder than " << kKeyLevel
                          << " dBFS:" << presses;

    ann = front(*s_ann);
    click(*ann, kKeypadEndCall);
    EXPECT_TRUE(waitUntil([] { return s_desktop->heard(kAnn.name, kBen.tone) < 0.01; }, 20s, 200ms));
    shot("17-hung-up-from-keypad");

    // An entry of the history: its bottom border across the list.
    constexpr Rgb kEntryBorder{0xe6, 0xe8, 0xeb};
    // An outgoing call's square sign and a missed call's round one, 12 pixels across.
    constexpr Rgb kOutgoingSign{0x3d, 0x8f, 0xd8};
    constexpr Rgb kMissedSign{0xe0, 0x3c, 0x31};
    for (Program* program : {s_ann.get(), s_ben.get()}) {
        const bool caller = program == s_ann.get();
        SCOPED_TRACE(caller ? "ann" : "ben");
        auto window = front(*program);
        ASSERT_TRUE(window) << s_desktop->describeWindows();
        click(*window, kSidebarPhone);
        Picture lists;
        const auto grabLists = [&] {
            window = s_desktop->waitForWindow(program->pid(), "Corvana", 1s);
            if (window)
                lists = s_desktop->grab(window->x + kNewestEntry.x, window->y + kNewestEntry.y, kNewestEntry.width,
                                        kNewestEntry.height);
            return window.has_value();
        };
        EXPECT_TRUE(waitUntil(
            [&] { return grabLists() && rowsWith(lists, kEntryBorder, 4, kNewestEntry.width - 40, 10000) > 0; }, kStep,
            250ms));
        shot(std::string("18-history-") + (caller ? "ann" : "ben"));
        EXPECT_GE(rowsWith(lists, kOutgoingSign, 30, 8, 16), caller ? 10 : 0);
        if (!caller) {
            EXPECT_LT(rowsWith(lists, kOutgoingSign, 30, 8, 16), 4) << "his is no outgoing call";
        }
        EXPECT_LT(rowsWith(lists, kMissedSign, 30, 6, 16), 4) << "the call was taken";
    }
}

// Main > Check for Updates asks the service's update check and opens the settings' Updates panel with its
// changelog.
TEST_F(ChatJourney, TheUpdateCheckShowsTheServicesAnswerAndChangelog) {
    auto ann = front(*s_ann);
    ASSERT_TRUE(ann) << s_desktop->describeWindows();
    const size_t mark = s_service->lines();
    auto preferences = preferencesFromMainMenu(*s_ann, kCheckForUpdates);
    ASSERT_TRUE(preferences) << s_desktop->describeWindows();
    EXPECT_TRUE(s_service->line("GET /config 200", kStep, mark)) << s_service->output();
    EXPECT_TRUE(waitUntil([&] { return findColour(*preferences, kChangelog, kText, 40).count > 100; }, 10s));
    shot("20-updates");
}

// Each panel of the settings opens and draws; the shortcuts switch, turned on, is still on after a restart.
TEST_F(ChatJourney, EachSettingsPanelOpensAndASettingIsKeptAfterARestart) {
    auto ann = front(*s_ann);
    ASSERT_TRUE(ann) << s_desktop->describeWindows();
    auto preferences = s_desktop->waitForWindow(s_ann->pid(), "Preferences", 2s);
    if (!preferences) preferences = openPreferences(*s_ann);
    ASSERT_TRUE(preferences) << s_desktop->describeWindows();
    const char* panels[] = {"general", "profile",  "audio",    "phone",    "video",
                            "meeting", "security", "advanced", "messages", "updates"};
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(panels[i]);
        s_desktop->activate(*preferences);
        click(*preferences, Spot{kPanelsX, kFirstPanelY + int(i * kPanelStep)});
        std::this_thread::sleep_for(700ms);
        EXPECT_GT(colourCount(s_desktop->grab(preferences->x + kPanel.x, preferences->y + kPanel.y, kPanel.width,
                                              kPanel.height)),
                  2);
        shot(std::string("30-panel-") + panels[i]);
    }
    click(*preferences, Spot{kPanelsX, kFirstPanelY});
    std::this_thread::sleep_for(500ms);
    const fs::path defaults = s_ann->profile() / "config" / "Corvana" / "defaults.json";
    const std::string on = R"(\"enabled\":true},\"permissions\")";
    EXPECT_EQ(cvn::testing::readFile(defaults.string()).find(on), std::string::npos);
    click(*preferences, kEnableShortcuts);
    shot("31-shortcuts-on");
    s_desktop->key("Escape");
    // The program quits as the desktop asks it to and starts again on the same profile, signed in.
    EXPECT_EQ(s_ann->stop(kStep), 0);
    ASSERT_TRUE(s_ann->start());
    ASSERT_TRUE(place(kAnn)) << s_failure;
    EXPECT_TRUE(s_ann->waitForLog("[phone] Connecting with", kStep));
    EXPECT_NE(cvn::testing::readFile(defaults.string()).find(on), std::string::npos);
    preferences = openPreferences(*s_ann);
    ASSERT_TRUE(preferences) << s_desktop->describeWindows();
    std::this_thread::sleep_for(1s);
    shot("32-after-restart");
    s_desktop->key("Escape");
    EXPECT_TRUE(waitUntil([&] { return !s_desktop->waitForWindow(s_ann->pid(), "Preferences", 0s); }, 10s));
}

// In the Audio panel Ann chooses the headset's microphone, then the desk's: each time the program records from the
// one she chose (the names differ only in their ends).
TEST_F(ChatJourney, ChoosingEachOfTwoMicrophonesRecordsFromThatOne) {
    auto preferences = openPreferences(*s_ann);
    ASSERT_TRUE(preferences) << s_desktop->describeWindows();
    click(*preferences, Spot{kPanelsX, kFirstPanelY + int(2 * kPanelStep)});
    std::this_thread::sleep_for(700ms);
    // The choice's list: the system's choice, then the desk's microphones in the sound server's order (the two
    // loaded first, then the seats' own), a row each.
    struct Choice {
        const char* device;
        int tone;
        int row;
    };
    for (const Choice& choice : {Choice{"headset_microphone", 990, 2}, Choice{"desk_microphone", 880, 1}}) {
        SCOPED_TRACE(choice.device);
        const size_t mark = s_ann->log().size();
        s_desktop->activate(*preferences);
        click(*preferences, kMicrophoneChoice);
        click(*preferences, Spot{kMicrophoneChoice.x - 85, kMicrophoneChoice.y + 31 + choice.row * kChoiceRow});
        EXPECT_TRUE(s_ann->waitForLog(
            "Set record device to [Sine source at " + std::to_string(choice.tone) + " Hz]: guid=" + choice.device, 10s,
            mark))
            << s_ann->log().substr(mark);
        shot(std::string("40-microphone-") + choice.device);
    }
    s_desktop->key("Escape");
}

// Ann hosts her meeting and Ben, signed in too, joins it from his home screen; Ann opens the meeting's chat in the
// side panel and writes to everyone; Ben, with his own side panel open, reads it there. Both leave.
TEST_F(ChatJourney, TheInMeetingChatDuringAMeeting) {
    ASSERT_NO_FATAL_FAILURE(meetWithTheChatOpen("50"));
    auto ben = front(*s_ben);
    ASSERT_TRUE(ben);
    const int before = chatText(*ben);
    auto ann = front(*s_ann);
    ASSERT_TRUE(ann);
    fill(*ann, kMeetingChatEditor, "Hello everyone");
    s_desktop->key("Return");
    shot("54-ann-wrote");
    EXPECT_TRUE(waitUntil([&] { return chatText(*ben) > before + 100; }, kStep, 250ms)) << s_ben->log();
    std::this_thread::sleep_for(1s);
    shot("55-ben-reads");
    s_emptyMeetingChat = before;
    s_oneMessageMeetingChat = chatText(*ben);

    ASSERT_NO_FATAL_FAILURE(bothLeave("56"));
    // Back in their messages, each has the chat with the other: Ben's since her first message, Ann's again after her
    // program's restart, as the service lists the chats it carried.
    for (Program* program : {s_ben.get(), s_ann.get()}) {
        const std::string who = program == s_ann.get() ? "ann" : "ben";
        auto window = front(*program);
        ASSERT_TRUE(window);
        click(*window, kSidebarMessages);
        EXPECT_TRUE(waitForColour(*program, kFirstChatAvatar, kAvatarGrey, 100, 10s)) << who << ": " << program->log();
        // The other is still signed in: the header reads them active, not disconnected.
        EXPECT_TRUE(waitForColour(*program, kChatHeader, kActiveStatus, 40, 10s))
            << who << " sees the other's status without its dot: " << shot("57-" + who + "-peer-status");
        shot("57-" + who + "-messages");
    }
    // And Ann's chat with Ben, opened in her restarted program, shows what they wrote before it, as the service keeps
    // the chat's history: the message area holds text again.
    auto annAgain = front(*s_ann);
    ASSERT_TRUE(annAgain);
    click(*annAgain, kFirstChat);
    int shown = 0;
    EXPECT_TRUE(waitUntil(
        [&] {
            shown = findColour(*annAgain, kChatMessages, kText, 60).count;
            return shown > kEarlierMessagesText;
        },
        kStep, 250ms))
        << "text pixels: " << shown << "\n"
        << s_ann->log();
    shot("58-ann-chat-after-restart");
}

// Ann hosts her meeting again and Ben joins it again: its chat is this meeting's alone. Ben's side panel shows
// nothing of the meeting before, and the words Ann writes again show once.
TEST_F(ChatJourney, AnEndedMeetingsChatIsNotInTheNext) {
    const int oneMessage = s_oneMessageMeetingChat - s_emptyMeetingChat;
    ASSERT_GT(oneMessage, 100) << "the meeting before showed no message";
    ASSERT_NO_FATAL_FAILURE(meetWithTheChatOpen("59"));
    auto ben = front(*s_ben);
    ASSERT_TRUE(ben);
    EXPECT_LT(chatText(*ben), s_emptyMeetingChat + oneMessage / 2)
        << "the last meeting's message is shown: " << shot("59-ben-chat-opened");
    auto ann = front(*s_ann);
    ASSERT_TRUE(ann);
    fill(*ann, kMeetingChatEditor, "Hello everyone");
    s_desktop->key("Return");
    EXPECT_TRUE(waitUntil([&] { return chatText(*ben) > s_emptyMeetingChat + oneMessage / 2; }, kStep, 250ms))
        << s_ben->log();
    std::this_thread::sleep_for(1s);
    const int shown = chatText(*ben);
    EXPECT_LT(shown, s_oneMessageMeetingChat + oneMessage / 2)
        << "text pixels " << shown << " where one message gave " << s_oneMessageMeetingChat << ": "
        << shot("59-ben-reads");
    shot("59-ben-reads");
    ASSERT_NO_FATAL_FAILURE(bothLeave("59"));
}

// The logins the service's chat signed in since the mark ("[chat] <login> signed in").
std::vector<std::string> chatSignIns(LocalService& service, size_t mark) {
    std::vector<std::string> logins;
    std::istringstream in(service.output());
    size_t index = 0;
    for (std::string line; std::getline(in, line); ++index) {
        const size_t at = line.find("[chat] ");
        const size_t end = line.rfind(" signed in");
        if (index < mark || at == std::string::npos || end == std::string::npos || end <= at + 7) continue;
        const std::string login = line.substr(at + 7, end - at - 7);
        if (std::find(logins.begin(), logins.end(), login) == logins.end()) logins.push_back(login);
    }
    return logins;
}

// The service's lines since the mark that refuse a token: the signs of a program signed out by the restart.
std::string refusals(LocalService& service, size_t mark) {
    std::istringstream in(service.output());
    std::string out;
    size_t index = 0;
    for (std::string line; std::getline(in, line); ++index)
        if (index >= mark &&
            ((line.find("[rest] ") != std::string::npos && line.size() >= 4 &&
              line.compare(line.size() - 4, 4, " 401") == 0) ||
             line.find("POST /api/v4/token 400") != std::string::npos ||
             line.find("sign-in refused") != std::string::npos || line.find(" refused") != std::string::npos))
            out += line + "\n";
    return out;
}

// The service stops mid-chat and starts again on its data folder: Ann writes to Ben while it is away; both programs
// come back to it by themselves within a minute, still signed in (chat and phone), and the message written in the gap
// reaches Ben. Ben's program, started again after that, is still signed in too.
TEST_F(ChatJourney, BothComeBackSignedInWhenTheServiceStartsAgainAndTheMessageOfTheGapArrives) {
    auto ben = front(*s_ben);
    ASSERT_TRUE(ben) << s_desktop->describeWindows();
    click(*ben, kSidebarMessages);
    click(*ben, kFirstChat);
    auto ann = front(*s_ann);
    ASSERT_TRUE(ann) << s_desktop->describeWindows();
    click(*ann, kSidebarMessages);
    click(*ann, kFirstChat);
    std::this_thread::sleep_for(2s);
    ben = front(*s_ben);
    // Ben's chat ends with its last message: the one written in the gap is drawn below it.
    const int benBefore = lowestRow(*ben, kChatMessages, kText);
    shot("60-before-the-stop");

    ASSERT_EQ(s_service->stop(kStep), 0) << s_service->output();
    // Ann sees the chat go (Ben's status loses its dot), then she writes.
    EXPECT_TRUE(waitUntil(
        [&] {
            auto window = s_desktop->waitForWindow(s_ann->pid(), "Corvana", 1s);
            return window && findColour(*window, kChatHeader, kActiveStatus).count < 10;
        },
        30s, 500ms))
        << shot("61-ann-still-connected");
    ann = front(*s_ann);
    const int annBefore = findColour(*ann, kChatMessages, kText, 60).count;
    fill(*ann, kChatEditor, "Written in the gap");
    s_desktop->key("Return");
    // Her own chat shows what she wrote before anything relies on it.
    EXPECT_TRUE(
        waitUntil([&] { return findColour(*ann, kChatMessages, kText, 60).count > annBefore + 100; }, 10s, 250ms))
        << shot("61-ann-wrote-nothing");
    shot("61-ann-wrote-in-the-gap");

    const size_t mark = s_service->lines();
    std::string error;
    ASSERT_TRUE(s_service->start(s_service->port(), &error)) << error;
    EXPECT_TRUE(waitUntil([&] { return chatSignIns(*s_service, mark).size() >= 2; }, 60s, 500ms))
        << "chat sign-ins after the start: " << chatSignIns(*s_service, mark).size() << "\n"
        << s_service->output() << "\nAnn:\n"
        << s_ann->log();
    EXPECT_TRUE(s_service->line("[phone] device 2001 connected", 20s, mark)) << s_service->output();
    EXPECT_TRUE(s_service->line("[phone] device 2002 connected", 20s, mark)) << s_service->output();
    // The chat Ben has open draws the message of the gap, which came with his reconnection, below the others.
    int benNow = -1;
    EXPECT_TRUE(waitUntil(
        [&] {
            auto window = s_desktop->waitForWindow(s_ben->pid(), "Corvana", 1s);
            benNow = window ? lowestRow(*window, kChatMessages, kText) : -1;
            return benNow > benBefore + 20;
        },
        30s, 500ms))
        << "the lowest text row before " << benBefore << ", now " << benNow << ": "
        << shot("62-ben-open-chat-without-the-gap") << "\n"
        << s_ben->log();
    shot("62-ben-reads-the-gap");
    EXPECT_EQ(refusals(*s_service, mark), "");

    // Ben's program started again on this start of the service signs in by itself with what it kept.
    const size_t again = s_service->lines();
    EXPECT_EQ(s_ben->stop(kStep), 0);
    ASSERT_TRUE(s_ben->start());
    ASSERT_TRUE(place(kBen)) << s_failure;
    EXPECT_TRUE(waitUntil([&] { return !chatSignIns(*s_service, again).empty(); }, kStep, 500ms))
        << s_service->output();
    EXPECT_TRUE(s_service->line("[phone] device 2002 connected", kStep, again)) << s_service->output();
    EXPECT_EQ(refusals(*s_service, again), "");
    shot("63-ben-started-again");
}

// In her chat with Ben, Ann searches (the header's menu, Search) for a word of the message she wrote while the service
// was away: the service, started again since, finds it among the chat's kept messages, and her search shows it found.
TEST_F(ChatJourney, ASearchInTheChatFindsTheMessageOfTheGap) {
    auto ann = front(*s_ann);
    ASSERT_TRUE(ann) << s_desktop->describeWindows();
    click(*ann, kSidebarMessages);
    click(*ann, kFirstChat);
    std::this_thread::sleep_for(1s);
    // The header's menu (a right click on it), its second item: Search, below Manage/Invite.
    const Spot header{550, 100};
    s_desktop->click(ann->x + header.x, ann->y + header.y, 3);
    std::this_thread::sleep_for(700ms);
    shot("64-ann-chat-menu");
    const size_t mark = s_ann->log().size();
    click(*ann, Spot{header.x + kHeaderMenuSearch.x, header.y + kHeaderMenuSearch.y});
    std::this_thread::sleep_for(700ms);
    s_desktop->type("gap");
    ASSERT_TRUE(s_ann->waitForLog("send search request [gap]", kStep, mark)) << shot("64-no-search");
    EXPECT_TRUE(s_ann->waitForLog("ASearchRequest::completed(1,", kStep, mark)) << s_ann->log().substr(mark);
    shot("64-ann-found-the-gap");
    s_desktop->key("Escape");
}

}  // namespace
}  // namespace cvn::journeys::chat
