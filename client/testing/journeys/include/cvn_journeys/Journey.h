#pragma once

#include "cvn_journeys/Desktop.h"
#include "cvn_journeys/Programs.h"
#include "cvn_journeys/Spots.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cvn::journeys {

// A suite of Ann and Ben, each with their own program side by side on one desk, against one corvana-local-service:
// the desk starts with the suite and stops with it, and its tests go on from where the test before left the two.
// When the start fails, every test of the suite fails with the reason (a skip would pass the run). Each test's last
// screen is saved.
class Journey : public ::testing::Test {
protected:
    // The desk and the service, their output under the journeys' folder's <suite>; false with s_failure set.
    static bool startDesk(const std::string& suite);
    // A person's last change to their program's environment (a seat's own PULSE_SOURCE, say: a program reads the
    // first entry of a name).
    using Adjust = std::function<void(const Person&, std::vector<std::string>&)>;
    // Ann's and Ben's programs on their seats, with the environment's extra entries, `adjust` last when set.
    static bool startPrograms(const std::vector<std::string>& environment = {}, const Adjust& adjust = nullptr);
    // The person's program (again) on the named profile, a fresh one for a new name; the one before is stopped.
    static bool startProgram(const Person& person, const std::string& profile,
                             const std::vector<std::string>& environment = {}, const Adjust& adjust = nullptr);
    // Moves the person's main window to their half of the screen, so that a click on one never lands on the other.
    static bool place(const Person& person);
    // The four steps above, for a suite that needs nothing more.
    static void startSuite(const std::string& suite);
    static void stopSuite();

    void SetUp() override;
    void TearDown() override;

    static Program& programOf(const Person& person);
    // The program's main window, raised and focused as a click on it would; none when it did not show in time.
    static std::optional<ShownWindow> front(Program& program);
    static void click(const ShownWindow& window, Spot spot);
    // The window where it stands once its place and size have held for a second (a window the desktop manages can
    // still move after it shows, as the desktop takes its frame away); none when it goes, or moves for a whole step.
    static std::optional<ShownWindow> settled(const ShownWindow& window);
    // Types the text into the field at the spot and reads it back; false (and a failure) when the field did not
    // come to hold it.
    static bool fill(const ShownWindow& window, Spot spot, const std::string& text);
    // A password field, which gives nothing to copy: typed into the emptied field without a read-back (what it
    // holds shows in what the form does with it).
    static void fillSecret(const ShownWindow& window, Spot spot, const std::string& text);
    // Clicks the spot until the service logs the text after the mark; a first click can go to a tooltip or to the
    // window's focus rather than to the page.
    static bool clickUntilService(Program& program, Spot spot, const std::string& text, size_t mark, Millis bound);
    // Whether the process has at least that many menus open (a menu and its submenu: two) within the bound.
    static bool menusOpen(pid_t pid, size_t count, Millis bound);
    // The menus the process has open closed with Escape, one a press (bounded); false when one stays.
    static bool closeMenus(pid_t pid);
    // Meeting > In-meeting Commands > the entry `below` entries under its submenu's first, by the window's menu bar
    // and the keys. A key goes to a menu only once the menu is seen open: while the busy program has not mapped it,
    // the key would go to the window. A menu that does not open is closed and the whole opened once more; a
    // failure when the submenu never showed. The shot, when named, saves the lit entry before Return.
    static ::testing::AssertionResult inMeetingCommand(const ShownWindow& window, int below,
                                                       const std::string& chosenShot = {});
    // Saves the screen under the step's name; its path.
    static std::string shot(const std::string& step);
    // Waits (bounded) for the condition, then saves the screen under the step's name whatever came, so that the
    // picture shows what the check saw.
    static bool shownWithin(const std::function<bool()>& condition, Millis bound, Millis period,
                            const std::string& step);

    // The meetings' first steps, each as a person goes through them; a failure says where it stopped. A step's
    // shot, when named, saves the screen on the way: the filled form, the opened list, the bubble, the chosen tile.
    //
    // The person signs in with the password the service printed for their account; the home page then settles.
    static ::testing::AssertionResult signIn(const Person& person, const std::string& formShot = {});
    // Ann hosts her meeting with the computer's audio and joins it from its options.
    static ::testing::AssertionResult host();
    // Ben, signed out, joins Ann's meeting by its address in the join form, into its lobby.
    static ::testing::AssertionResult joinAsGuest(const std::string& formShot = {});
    // The audio choice and the options of a meeting the program opens.
    static ::testing::AssertionResult enterMeeting(Program& program);
    // Ann opens her attendee list with the toolbar's button (where it is on her toolbar) and admits the lobby.
    static ::testing::AssertionResult admitFromList(Spot attendees, const std::string& listShot = {});
    // Ann learns of Ben from the waiting-list bubble over her attendees button (white on the dark stage); a click on
    // it opens her attendee list, where she admits the lobby.
    static ::testing::AssertionResult admitFromBubble(const std::string& bubbleShot = {});
    // Ann shares her desktop: Share, the desktop's tile, Continue.
    static ::testing::AssertionResult shareDesktop(const std::string& chosenShot = {});
    // Ann's Continue in her share selection, until the selection window goes; false if it stays a step long. Each
    // click goes where the window is then.
    static bool continueSelection(const ShownWindow& selection);
    // The program's meeting chat alone in its side panel: an open attendee list closed with the toolbar's attendees,
    // then the toolbar's chat; a failure when the chat's panel does not show.
    static ::testing::AssertionResult openMeetingChat(Program& program, Spot attendees, Spot chat,
                                                      const std::string& openShot = {});
    // The chat's panel closed again with the toolbar's chat; a failure when it stays.
    static ::testing::AssertionResult closeMeetingChat(Program& program, Spot chat, const std::string& stayShot);
    // The writer sends the text from the editor of the meeting chat open alone in the side panel; a failure unless
    // the reader's chat shows a message more within a step.
    static ::testing::AssertionResult writeInMeetingChat(Program& writer, Program& reader, const std::string& text);

    // The probes of what the screen shows.
    //
    // The program's compact meeting window, while it has one.
    static std::optional<ShownWindow> compactWindow(Program& program);
    // Whether the program shows its meeting window at its full width, with no compact window beside.
    static bool meetingWindowShown(Program& program);
    // Whether the window's side panel (the attendee list or the chat) is open: white where the stage would be dark.
    static bool sidePanelOpen(const ShownWindow& window);
    // The dark text of the meeting chat's messages in the window's side panel.
    static int chatText(const ShownWindow& window);
    // The middles of the labels in a toolbar's band of the window, from the left: runs of light columns a button's
    // gap apart, in the window's columns.
    static std::vector<int> toolbarLabels(const ShownWindow& window, Box band);
    // Whether the seat's speaker plays the tone (within a bound), or stays silent of it over three spans in a row.
    static bool hears(const std::string& seat, double tone);
    static bool silent(const std::string& seat, double tone);

    static std::unique_ptr<Desktop> s_desktop;
    static std::unique_ptr<LocalService> s_service;
    static std::unique_ptr<Program> s_ann;
    static std::unique_ptr<Program> s_ben;
    static std::string s_failure;

private:
    static std::filesystem::path s_folder;
};

}  // namespace cvn::journeys
