#pragma once

// The team chat signed in at the fake chat service, for the chat tests of both kinds: those with a window
// (WebKitFixture, over the GLib loop) and those without (a TestMainLoop). It is a member or a local, not a
// fixture base, so that a window test keeps WebKitFixture as its one base and its loop as the only main loop.

#include "Contacts/Lists/ThreadDispatcher.h"
#include "Teamchat/TeamChat.h"
#include "TeamchatController/TeamChatController.h"

#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_uikit/Value.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/ManualTimerQueue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Controllers {
class IPreferencesController;
}

namespace cvn::testing {

// Hands calls to the test's main loop, as the program's dispatcher does.
class MainLoopDispatcher final : public IThreadDispatcher {
public:
    void dispatchCall(std::function<void()> call) override;
};

// Preferences kept in memory and registered as the program's for the object's lifetime: the chat list's display
// settings and the message values (link previews, recording addresses) read them. Main thread only.
class MemoryPreferences {
public:
    MemoryPreferences();
    ~MemoryPreferences();
    MemoryPreferences(const MemoryPreferences&) = delete;
    MemoryPreferences& operator=(const MemoryPreferences&) = delete;

    const std::shared_ptr<Controllers::IPreferencesController>& controller() const { return m_prefs; }

private:
    std::shared_ptr<Controllers::IPreferencesController> m_prefs;
};

// The scheduler's beat on a main loop, while tasks are pending, as the program runs it. Main thread only.
class SchedulerBeat {
public:
    explicit SchedulerBeat(cvn::mainloop::MainLoop& loop);
    ~SchedulerBeat();
    SchedulerBeat(const SchedulerBeat&) = delete;
    SchedulerBeat& operator=(const SchedulerBeat&) = delete;

    // Removes the timer; the destructor then does nothing.
    void stop();

private:
    cvn::mainloop::MainLoop& m_loop;
    cvn::mainloop::TimerId m_timer = 0;
};

// A named event in every page, as the program's UI host raises it.
void raiseInPages(const std::string& name, const sciter::value& payload);

// A script object's method or property, as a page reaches it through the binding.
sciter::value call(const sciter::value& object, const char* method, std::vector<sciter::value> args = {});
sciter::value get(const sciter::value& object, const char* property);

// The real team-chat controller on the "TEAM" thread, signing in as "ann" at a fake chat service on 127.0.0.1, with
// the scheduler's beat on the test's loop. The test waits for signedIn() with its own loop, so that a window test
// keeps pumping its pages. Plain logins are allowed for the object's lifetime. Main thread only.
class SignedInChat {
public:
    using Controller = Controllers::TeamChatController;

    struct Options {
        // The "TEAM" thread's timers wait for a manual clock that the test never advances.
        bool manualTeamClock = false;
    };

    // What env leaves unset is filled as a signed-in program has it: the fake service's address, no presence
    // configuration to load, logged in. The controller is initialised and its thread running on return.
    explicit SignedInChat(cvn::mainloop::MainLoop& loop, Controller::Environment env = {});
    SignedInChat(cvn::mainloop::MainLoop& loop, Controller::Environment env, Options options);
    ~SignedInChat();
    SignedInChat(const SignedInChat&) = delete;
    SignedInChat& operator=(const SignedInChat&) = delete;

    // The service the controller signs in at, started before connect(); a second call replaces it.
    FakeChatServer& startServer(const FakeChatServer::Options& options);
    // Empty while no service is started.
    std::string serverUrl() const;

    // Signs in as "ann" with a token.
    void connect();
    // Connected, with the chat list made.
    bool signedIn() const;

    // Ends it in the order the chat thread needs: the beat, the controller, its thread (the test's clock after it),
    // the controller's clean-up, the thread's instance, the pending tasks; a controller registered as the program's
    // is unregistered. The server stays until the destructor. Idempotent.
    void stop();

    // Null after stop().
    const std::shared_ptr<Controller>& controller() const { return m_controller; }

private:
    cvn::mainloop::MainLoop& m_loop;
    SchedulerBeat m_beat;
    MainLoopDispatcher m_dispatcher;
    std::unique_ptr<FakeChatServer> m_server;
    std::unique_ptr<ManualTimerQueue> m_teamClock;
    std::shared_ptr<Controller> m_controller;
    bool m_stopped = false;
};

// A text record of a chat's history at that second from sender, as the pages read it; `me` is the signed-in user,
// whose records are one's own (a record made without a service record decides by its sender).
RefObj::Ptr<Team::TeamChatMessage> chatRecord(uint32_t seconds, uint64_t sender, uint64_t me, const std::string& text,
                                              uint32_t type = UCC::UI::AMessage::Text);
// Gives the record a meta document and the type the client reads from it.
void withMeta(Team::TeamChatMessage& m, const std::string& meta);

}  // namespace cvn::testing
