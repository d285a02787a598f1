/*
 * Drives two copies of the desktop program, Ann's and Ben's, against one local service on one
 * desktop. It judges the outcome by lines in the service's output, by the windows shown and by the
 * colours of screen pixels. Desktop, service, programs and failure text are static, so the tests
 * of a suite share them and each begins where the one before ended. startSuite() must have filled
 * them before a step runs, and stopSuite() takes them down in the opposite order. A typical step
 * brings a window to the front, marks the end of the service's output, clicks, and waits for an
 * answer after that mark.
 */
#include "cvn_journeys/Journey.h"

#include "cvn_journeys/MeetingSteps.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <thread>
#include <utility>

namespace cvn::journeys {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Where the waiting-list bubble stands over the attendees button, and a spot on its message.
constexpr Box kWaitingBubble{420, 640, 230, 66};
// Lies inside the box above, which spans 420 to 650 across and 640 to 706 down, both counted from
// the window's top-left corner.
constexpr Spot kWaitingBubbleMessage{500, 678};
// A point of the side panel, right of the stage.
constexpr Spot kSidePanel{900, 450};
// The meeting chat's text.
constexpr int kChatTextGrey = 0x20;

// The last folder of the profile path, which startProgram() sets to the profile's name; it tells
// apart the screenshots of the two programs.
std::string nameOf(Program& program) { return program.profile().filename().string(); }

}  // namespace

std::unique_ptr<Desktop> Journey::s_desktop;
std::unique_ptr<LocalService> Journey::s_service;
std::unique_ptr<Program> Journey::s_ann;
std::unique_ptr<Program> Journey::s_ben;
// Empty as long as the start went well. Once set it stays until the next startDesk(), and SetUp()
// fails each test that follows with it.
std::string Journey::s_failure;
fs::path Journey::s_folder;

// The desktop comes first and the service second, because startProgram() needs the display of the
// one and the data folder of the other. On failure the reason is left in s_failure, and what was
// already made stays until stopSuite().
bool Journey::startDesk(const std::string& suite) {
    s_failure.clear();
    s_folder = fs::path(CVN_JOURNEY_OUTPUT) / suite;
    std::error_code ec;
    // Profiles, logs and screenshots of an earlier run go, so the programs begin with empty
    // profiles. An error here, such as a folder that does not exist yet, does not stop the start.
    fs::remove_all(s_folder, ec);
    // Room for the two main windows side by side.
    s_desktop = std::make_unique<Desktop>(s_folder / "screens", "2100x840");
    std::string error;
    if (!s_desktop->start(&error)) {
        s_failure = "desktop: " + error;
        return false;
    }
    s_service = std::make_unique<LocalService>(CVN_LOCAL_SERVICE, s_folder / "service");
    if (!s_service->start(CVN_JOURNEY_SERVICE_PORT, &error)) {
        s_failure = "service: " + error;
        return false;
    }
    return true;
}

bool Journey::startPrograms(const std::vector<std::string>& environment, const Adjust& adjust) {
    for (const Person& person : {kAnn, kBen})
        if (!startProgram(person, person.name, environment, adjust)) return false;
    return true;
}

// The profile is named apart from the person, so a person can be started on another profile or
// again on the same one, whose folders and contents are then kept.
bool Journey::startProgram(const Person& person, const std::string& profile,
                           const std::vector<std::string>& environment, const Adjust& adjust) {
    std::vector<std::string> env = s_desktop->seat(person.name, person.tone);
    env.push_back("DISPLAY=" + s_desktop->display());
    // OpenSSL reads this as a list of folders parted by colons: certificates in the service's
    // trust folder count besides those of the system.
    env.push_back("SSL_CERT_DIR=" + (s_service->dataFolder() / "trust").string() + ":/usr/lib/ssl/certs");
    env.insert(env.end(), environment.begin(), environment.end());
    // Runs after the caller's entries are in, so it sees and may change the whole list so far.
    // HOME, the XDG folders and the sanitizer options are out of its reach: Program's constructor
    // appends them afterwards.
    if (adjust) adjust(person, env);
    // Compares the text of the names; a person with a name other than Ann's gets Ben's slot.
    auto& slot = std::string(person.name) == kAnn.name ? s_ann : s_ben;
    // The destructor ends the program that held the slot, with a bound of 20 s, before the new one
    // prepares its profile folder.
    slot.reset();
    slot = std::make_unique<Program>(CVN_LOCAL_PROGRAM, s_folder / "profiles" / profile, env);
    if (slot->start()) return true;
    s_failure = std::string("the program did not start for ") + person.name;
    return false;
}

// Needs the person's program running. Clicks are computed from window positions, so the two
// windows are set apart before the first step.
bool Journey::place(const Person& person) {
    Program& program = programOf(person);
    auto window = s_desktop->waitForWindow(program.pid(), "Corvana", kStep);
    if (!window) {
        s_failure = "no main window: " + s_desktop->describeWindows();
        return false;
    }
    s_desktop->move(*window, person.left, 40);
    const bool moved = waitUntil(
        [&] {
            // The move takes effect some time after the request, so the position is polled. A
            // landing up to 39 pixels right of the target counts: for a left of 1050, an x from
            // 1050 to 1089. The height is not checked, and a window that is briefly missing counts
            // as not moved yet.
            const auto now = s_desktop->current(*window);
            return now && now->x >= person.left && now->x < person.left + 40;
        },
        10s);
    if (!moved) s_failure = "the window did not move: " + s_desktop->describeWindows();
    return moved;
}

// Returns nothing: a failure at whichever stage is left in s_failure for SetUp() to report.
void Journey::startSuite(const std::string& suite) {
    if (startDesk(suite) && startPrograms()) {
        for (const Person& person : {kAnn, kBen})
            if (!place(person)) return;
    }
}

void Journey::stopSuite() {
    // Each program quits as the desktop asks it to; the leaks found at its ends are none of ours.
    for (auto* program : {&s_ben, &s_ann}) {
        // A slot is empty when the start failed before reaching that person.
        if (!*program) continue;
        (*program)->stop(Millis(20000));
        // Comes after stop(), since leak reports are written as a program ends, and before
        // reset(), which drops the object that reads them. EXPECT rather than ASSERT lets the rest
        // of the teardown run.
        EXPECT_EQ((*program)->leaksOfOurs(), "") << "leaks of ours in " << (*program)->profile();
        program->reset();
    }
    // The service outlives both programs, and the desktop outlives everything shown on it.
    s_service.reset();
    s_desktop.reset();
}

void Journey::SetUp() {
    // A fatal failure here makes GoogleTest skip the test's body, so no step runs on empty
    // pointers. TearDown() still runs, hence its own check of s_desktop.
    if (!s_failure.empty()) FAIL() << s_failure;
}

void Journey::TearDown() {
    // The last step's screen, so that a failure shows what the person saw.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (s_desktop) s_desktop->screenshot(std::string(info->name()) + "-last");
}

// The slot must be filled; it is dereferenced as it is.
Program& Journey::programOf(const Person& person) { return std::string(person.name) == kAnn.name ? *s_ann : *s_ben; }

// Clicks and grabs work on screen positions, so a window lying on top would take them instead.
// Steps therefore call this first, and again when they switch between Ann and Ben. Empty if no
// main window shows within kStep.
std::optional<ShownWindow> Journey::front(Program& program) {
    auto window = s_desktop->waitForWindow(program.pid(), "Corvana", kStep);
    if (!window) return window;
    s_desktop->activate(*window);
    std::this_thread::sleep_for(300ms);
    return window;
}

// Turns a spot in the window into a screen position. It does not raise the window, and it uses the
// position the caller read, which must still hold. The pause gives the page time to react before
// the next key or click.
void Journey::click(const ShownWindow& window, Spot spot) {
    s_desktop->click(window.x + spot.x, window.y + spot.y);
    std::this_thread::sleep_for(400ms);
}

// An open submenu counts as a menu of its own, so a count of 2 means a menu and its submenu.
bool Journey::menusOpen(pid_t pid, size_t count, Millis bound) {
    return waitUntil([&] { return s_desktop->menus(pid).size() >= count; }, bound);
}

// Escape may close just one level, so it is pressed up to four times with a wait after each.
// Looking before each press keeps a stray Escape from reaching the page when no menu is open.
bool Journey::closeMenus(pid_t pid) {
    for (int press = 0; press < 4; ++press) {
        if (s_desktop->menus(pid).empty()) return true;
        s_desktop->key("Escape");
        waitUntil([&] { return s_desktop->menus(pid).empty(); }, 2s);
    }
    return s_desktop->menus(pid).empty();
}

::testing::AssertionResult Journey::inMeetingCommand(const ShownWindow& window, int below,
                                                     const std::string& chosenShot) {
    // Gathers the reasons of both attempts, each with its screenshot, so the failure message tells
    // the whole story.
    std::string missed;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A menu left from the first attempt would take the next click, so the second attempt is
        // made only once the menus are gone.
        if (attempt > 0 && !closeMenus(window.pid)) break;
        s_desktop->activate(window);
        std::this_thread::sleep_for(300ms);
        click(window, kMeetingMenu);
        if (!menusOpen(window.pid, 1, 10s)) {
            missed += " the Meeting menu did not open: " + shot("meeting-menu-missed-" + std::to_string(attempt));
            continue;
        }
        // The pointer lights In-meeting Commands; Right opens its submenu with its first entry lit.
        s_desktop->moveTo(window.x + kInMeetingCommands.x, window.y + kInMeetingCommands.y);
        std::this_thread::sleep_for(300ms);
        s_desktop->key("Right");
        if (!menusOpen(window.pid, 2, 10s)) {
            missed += " its submenu did not open: " + shot("in-meeting-commands-missed-" + std::to_string(attempt));
            continue;
        }
        // The submenu opens with its first entry lit, so below counts the entries to go down: 0
        // chooses the first, 2 the third.
        for (int step = 0; step < below; ++step) {
            s_desktop->key("Down");
            std::this_thread::sleep_for(200ms);
        }
        if (!chosenShot.empty()) shot(chosenShot);
        // Success means the entry was chosen, not that its command took effect; the caller has to
        // check that.
        s_desktop->key("Return");
        return ::testing::AssertionSuccess();
    }
    // Keys of a later step would otherwise go to a menu still open.
    closeMenus(window.pid);
    return ::testing::AssertionFailure() << "Meeting > In-meeting Commands:" << missed;
}

// Unlike fill(), it does not read the text back: that relies on copying, which password fields
// commonly refuse. A mistyped password shows only when the sign-in gets no answer.
void Journey::fillSecret(const ShownWindow& window, Spot spot, const std::string& text) {
    click(window, spot);
    s_desktop->key("a", {"Control_L"});
    s_desktop->key("BackSpace");
    s_desktop->type(text);
}

bool Journey::fill(const ShownWindow& window, Spot spot, const std::string& text) {
    // A field shows what was typed only once it has the focus; keys pressed before that are lost. What the field
    // holds is read back (select all, copy) and typed again until it is the text. A busy page takes the keys late:
    // until it has taken the copy the clipboard still holds an earlier text, so the read-back waits for it (bounded)
    // before typing again, which would only queue more keys behind the first.
    for (int attempt = 0; attempt < 3; ++attempt) {
        click(window, spot);
        s_desktop->key("a", {"Control_L"});
        s_desktop->key("BackSpace");
        s_desktop->type(text);
        s_desktop->key("a", {"Control_L"});
        s_desktop->key("c", {"Control_L"});
        // The clipboard must equal the text exactly. With 8 s for each of three attempts, a field
        // that never takes it costs about 24 s.
        const bool held = waitUntil([&] { return s_desktop->clipboardText() == text; }, 8s, 250ms);
        // Drops the selection left by the read-back; otherwise the next key, such as the Return
        // that sends a chat message, would act on the selected text.
        s_desktop->key("End");
        if (held) return true;
    }
    // Marks the test as failed without ending it, so callers that ignore the result, as signIn()
    // does, cannot pass by oversight.
    ADD_FAILURE() << "the field did not take \"" << text << "\"";
    return false;
}

// Only lines from index mark on count, so the caller takes the mark before the action; otherwise
// an older line with the same text would pass for the answer. Each of up to three clicks gets a
// third of the bound: 30 s gives 10 s each. Finding the window comes on top of that.
bool Journey::clickUntilService(Program& program, Spot spot, const std::string& text, size_t mark, Millis bound) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto window = front(program);
        if (!window) return false;
        click(*window, spot);
        if (s_service->line(text, bound / 3, mark)) return true;
    }
    return false;
}

std::string Journey::shot(const std::string& step) { return s_desktop->screenshot(step); }

bool Journey::shownWithin(const std::function<bool()>& condition, Millis bound, Millis period,
                          const std::string& step) {
    // The screenshot is taken whether or not the condition came true, so a failure has its picture
    // too.
    const bool shown = waitUntil(condition, bound, period);
    shot(step);
    return shown;
}

::testing::AssertionResult Journey::signIn(const Person& person, const std::string& formShot) {
    Program& program = programOf(person);
    auto window = front(program);
    if (!window) return ::testing::AssertionFailure() << "no main window: " << s_desktop->describeWindows();
    click(*window, kLogInLink);
    // The password is read from the service's own output; it is empty if no line for this address
    // appears within a second.
    const std::string password = s_service->password(person.email);
    if (password.empty())
        return ::testing::AssertionFailure() << "no password for " << person.email << ": " << s_service->output();
    // An earlier sign-in of the same person must not count as this one.
    const size_t mark = s_service->lines();
    fill(*window, kSignInEmail, person.email);
    fillSecret(*window, kSignInPassword, password);
    if (!formShot.empty()) shot(formShot);
    if (!clickUntilService(program, kSignInButton, std::string(person.email) + " signed in", mark, kStep))
        return ::testing::AssertionFailure() << person.name << " did not sign in: " << s_service->output();
    std::this_thread::sleep_for(1s);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Journey::enterMeeting(Program& program) {
    // A function rather than a window, so that each click of the two steps raises the window again
    // and uses its present position.
    const FrontWindow now = [&program] { return front(program); };
    if (!chooseComputerAudio(*s_desktop, now, kStep))
        return ::testing::AssertionFailure() << "no audio choice: " << shot(nameOf(program) + "-no-audio-choice");
    if (!joinFromOptions(*s_desktop, now, kStep))
        return ::testing::AssertionFailure() << "the options stay: " << shot(nameOf(program) + "-options-stay");
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Journey::host() {
    const size_t mark = s_service->lines();
    if (!clickUntilService(*s_ann, kHost, "ann.local gateway", mark, kStep))
        return ::testing::AssertionFailure() << "Ann's meeting did not start: " << s_service->output();
    if (auto entered = enterMeeting(*s_ann); !entered) return entered;
    // Uses the mark from before the start, because the line may already have been written while
    // enterMeeting() was still at work.
    if (!s_service->line("joined", kStep, mark))
        return ::testing::AssertionFailure() << "Ann did not join: " << s_service->output();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Journey::joinAsGuest(const std::string& formShot) {
    auto ben = front(*s_ben);
    if (!ben) return ::testing::AssertionFailure() << "no main window: " << s_desktop->describeWindows();
    click(*ben, kHomeJoin);
    fill(*ben, kJoinName, "Ben");
    fill(*ben, kJoinEmail, "ben@example.org");
    fill(*ben, kJoinMeeting, "ann.local");
    if (!formShot.empty()) shot(formShot);
    const size_t mark = s_service->lines();
    // Ben is in the lobby before his audio choice is handled. Success therefore means he is past
    // the options, not that he was admitted, which is the work of the admitFrom steps.
    if (!clickUntilService(*s_ben, kJoinButton, "joined (in the lobby)", mark, kStep))
        return ::testing::AssertionFailure() << "Ben is not in the lobby: " << s_service->output();
    return enterMeeting(*s_ben);
}

::testing::AssertionResult Journey::admitFromList(Spot attendees, const std::string& listShot) {
    const size_t mark = s_service->lines();
    auto ann = front(*s_ann);
    if (!ann) return ::testing::AssertionFailure() << "no main window: " << s_desktop->describeWindows();
    // The same button closes an open list, as openMeetingChat() uses it, so the list must be
    // closed when this step begins.
    click(*ann, attendees);
    if (!listShot.empty()) shot(listShot);
    if (!clickUntilService(*s_ann, kAdmitAll, "admitted from the lobby", mark, kStep))
        return ::testing::AssertionFailure() << "nobody was admitted: " << s_service->output();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Journey::admitFromBubble(const std::string& bubbleShot) {
    const size_t mark = s_service->lines();
    auto ann = front(*s_ann);
    if (!ann) return ::testing::AssertionFailure() << "no main window: " << s_desktop->describeWindows();
    const auto bubbleShown = [&] {
        const Picture above = s_desktop->grab(ann->x + kWaitingBubble.x, ann->y + kWaitingBubble.y,
                                              kWaitingBubble.width, kWaitingBubble.height);
        // The box holds 230 x 66 = 15180 pixels; 300 near white, about 2 in 100, are enough to
        // tell the bubble.
        return pixelsNear(above, 255, 255, 255, 4) >= 300;
    };
    const bool shown = waitUntil(bubbleShown, kStep, 250ms);
    if (!bubbleShot.empty()) shot(bubbleShot);
    if (!shown) return ::testing::AssertionFailure() << "no waiting-list bubble";
    click(*ann, kWaitingBubbleMessage);
    if (!clickUntilService(*s_ann, kAdmitAll, "admitted from the lobby", mark, kStep))
        return ::testing::AssertionFailure() << "nobody was admitted: " << s_service->output();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Journey::shareDesktop(const std::string& chosenShot) {
    auto ann = front(*s_ann);
    if (!ann) return ::testing::AssertionFailure() << "no main window: " << s_desktop->describeWindows();
    click(*ann, kShare);
    auto chooser = s_desktop->waitForWindow(s_ann->pid(), "corvana-local", kStep);
    if (!chooser) return ::testing::AssertionFailure() << "no share selection: " << s_desktop->describeWindows();
    // The clicks to come are computed from the chooser's position, so it must have stopped moving.
    chooser = settled(*chooser);
    if (!chooser)
        return ::testing::AssertionFailure() << "the share selection did not stay: " << s_desktop->describeWindows();
    click(*chooser, kChooserDesktop);
    if (!chosenShot.empty()) shot(chosenShot);
    if (continueSelection(*chooser)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the share selection stayed: " << s_desktop->describeWindows();
}

bool Journey::continueSelection(const ShownWindow& selection) {
    // Continue does nothing until the page has the tile's choice back from the program, which a slow machine may
    // not have done by the time of the click: Continue again while the selection stays.
    std::optional<ShownWindow> now = selection;
    // Besides telling whether the selection is there, it refreshes now, so the next click follows
    // a window that has moved.
    const auto shown = [&] { return (now = s_desktop->current(selection)).has_value(); };
    const auto until = std::chrono::steady_clock::now() + kStep;
    // Clicks at least once. The time is checked only between clicks, so the last wait may run past
    // kStep.
    do {
        click(*now, kChooserContinue);
        if (waitUntil([&] { return !shown(); }, 3s, 100ms)) return true;
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

::testing::AssertionResult Journey::openMeetingChat(Program& program, Spot attendees, Spot chat,
                                                    const std::string& openShot) {
    auto window = front(program);
    if (!window) return ::testing::AssertionFailure() << "no main window: " << s_desktop->describeWindows();
    // Attendee list and chat show at the same place, and sidePanelOpen() cannot tell them apart.
    // An open panel is taken for the list and must be seen to close first, or it would pass for
    // the chat below.
    if (sidePanelOpen(*window)) click(*window, attendees);
    if (!waitUntil([&] { return !sidePanelOpen(*window); }, 5s))
        return ::testing::AssertionFailure() << "the attendee list stays: " << shot(openShot + "-list-stays");
    click(*window, chat);
    // The chat's panel shows (its white background where the stage was dark).
    const bool open = waitUntil([&] { return sidePanelOpen(*window); }, 10s);
    if (!openShot.empty()) shot(openShot);
    if (!open) return ::testing::AssertionFailure() << "no chat panel";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Journey::closeMeetingChat(Program& program, Spot chat, const std::string& stayShot) {
    auto window = front(program);
    if (!window) return ::testing::AssertionFailure() << "no main window: " << s_desktop->describeWindows();
    // The button toggles the chat, which must be open here: on a closed one the click would open
    // it and the wait would fail.
    click(*window, chat);
    if (waitUntil([&] { return !sidePanelOpen(*window); }, 10s)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the chat stays: " << shot(stayShot);
}

::testing::AssertionResult Journey::writeInMeetingChat(Program& writer, Program& reader, const std::string& text) {
    auto to = front(reader);
    if (!to) return ::testing::AssertionFailure() << "no main window: " << s_desktop->describeWindows();
    // Counted before writing, so older messages do not pass for the new one. The reader's window
    // must be in front, as the count is read from the screen.
    const int before = chatText(*to);
    auto from = front(writer);
    if (!from) return ::testing::AssertionFailure() << "no main window: " << s_desktop->describeWindows();
    if (!fill(*from, kMeetingChatEditor, text)) return ::testing::AssertionFailure() << "the editor did not take it";
    s_desktop->key("Return");
    to = front(reader);
    if (!to) return ::testing::AssertionFailure() << "no main window: " << s_desktop->describeWindows();
    int now = before;
    // Judges by the amount of text, not its wording: from 850 pixels before, at least 951 are
    // needed. The message must be long enough to add that many.
    if (waitUntil([&] { return (now = chatText(*to)) > before + 100; }, kStep, 250ms))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the reader's chat text went from " << before << " to " << now
                                         << " pixels: " << reader.log();
}

// Waits until position and size have stayed the same for 1 s. A window that last changes at 0.4 s
// is returned at about 1.4 s; one that vanishes, or keeps changing until kStep is over, gives an
// empty result.
std::optional<ShownWindow> Journey::settled(const ShownWindow& window) {
    std::optional<ShownWindow> last;
    auto since = std::chrono::steady_clock::now();
    const auto until = since + kStep;
    while (std::chrono::steady_clock::now() < until) {
        const std::optional<ShownWindow> now = s_desktop->current(window);
        if (!now) return std::nullopt;
        if (!last || now->x != last->x || now->y != last->y || now->width != last->width ||
            now->height != last->height) {
            last = now;
            since = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - since >= 1s) {
            return last;
        }
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

std::optional<ShownWindow> Journey::compactWindow(Program& program) {
    std::optional<ShownWindow> found;
    // The compact window bears the main window's title, so its width below 400 tells it apart. If
    // several match, the last one listed is returned.
    for (const ShownWindow& w : s_desktop->windows(program.pid()))
        if (w.title == "Corvana" && w.width < 400) found = w;
    return found;
}

bool Journey::meetingWindowShown(Program& program) {
    // Asked first, because the search by title below could otherwise find the compact window.
    if (compactWindow(program)) return false;
    const auto window = s_desktop->waitForWindow(program.pid(), "Corvana", 1s);
    return window && window->width == 1024;
}

bool Journey::sidePanelOpen(const ShownWindow& window) {
    const Picture panel = s_desktop->grab(window.x + kSidePanel.x, window.y + kSidePanel.y, 1, 1);
    // One pixel of the panel is three bytes; another size means the grab gave no pixel, which
    // counts as closed. All three channels must be bright, as the stage there is dark.
    return panel.rgb.size() == 3 && panel.rgb[0] > 200 && panel.rgb[1] > 200 && panel.rgb[2] > 200;
}

int Journey::chatText(const ShownWindow& window) {
    return pixelsNear(s_desktop->grab(window.x + kSideMessages.x, window.y + kSideMessages.y, kSideMessages.width,
                                      kSideMessages.height),
                      kChatTextGrey, kChatTextGrey, kChatTextGrey, 60);
}

// Finds labels as runs of columns with a light pixel, and returns their middles counted from the
// window's left edge. With box.x 100 and light columns 10 to 30 and 50 to 70, the results are 120
// and 160.
std::vector<int> Journey::toolbarLabels(const ShownWindow& window, Box box) {
    const Picture band = s_desktop->grab(window.x + box.x, window.y + box.y, box.width, box.height);
    std::vector<int> middles;
    int first = -1, last = -1;
    for (int x = 0; x < band.width; ++x) {
        bool light = false;
        for (int y = 0; y < band.height && !light; ++y) {
            const uint8_t* p = &band.rgb[(size_t(y) * size_t(band.width) + size_t(x)) * 3];
            // The three channels together must pass 450, an average above 150 each.
            light = p[0] + p[1] + p[2] > 450;
        }
        if (!light) continue;
        // Gaps between letters or words stay within a label: a step of 12 columns still joins, 13
        // begins a new label.
        if (first >= 0 && x - last > 12) {
            middles.push_back(box.x + (first + last) / 2);
            first = -1;
        }
        if (first < 0) first = x;
        last = x;
    }
    // The last label has no gap after it to close it.
    if (first >= 0) middles.push_back(box.x + (first + last) / 2);
    return middles;
}

bool Journey::hears(const std::string& seat, double tone) {
    return waitUntil([&] { return s_desktop->heard(seat, tone) > 0.05; }, 20s, 200ms);
}

bool Journey::silent(const std::string& seat, double tone) {
    int quiet = 0;
    return waitUntil(
        [&] {
            // Three quiet readings in a row, about 200 ms apart, are needed, since a single one
            // may fall into a short gap; a louder one starts the count again. A level from 0.01 to
            // 0.05 satisfies neither this nor hears().
            quiet = s_desktop->heard(seat, tone) < 0.01 ? quiet + 1 : 0;
            return quiet >= 3;
        },
        20s, 200ms);
}

}  // namespace cvn::journeys
