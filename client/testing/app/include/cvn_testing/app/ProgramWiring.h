#pragma once

// What the wiring tests share: the program's composition with only its controllers, empty preferences, the check
// that an environment's members are filled or wait for a named subsystem, and the check that compose installs a
// module's hooks and the reset takes them back. Header only: each wiring test links the composition root.

#include "cvn_testing/app/FakeMeetingSdk.h"

#include "Composition/AppLinux.h"
#include "Composition/Composition.h"
#include "Preferences/IPreferencesController.h"
#include "async/SDK/RURevodore.h"

#include <boost/shared_ptr.hpp>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace cvn::testing {

// The program's composition with only the controllers under test: no UI host, devices, hot keys or desktop
// services, no message loop to quit, no hardware OpenGL.
inline Application::ProgramParts controllersOnly() {
    Application::ProgramParts parts = Application::programParts();
    // No loop to quit, no analytics service beside the test, no graphics driver.
    parts.quitMessageLoop = [] {};
    parts.analyticsURL.clear();
    parts.hardwareOpenGL = [] { return false; };
    // The screen controller reaches the UI host, which these compositions go without.
    parts.createScreen = false;
    parts.makeApp = [](Application::App::Environment env) {
        env.createUIHost = nullptr;
        env.createDevicesMonitor = nullptr;
        env.createShortcuts = nullptr;
        env.createAttention = nullptr;
        env.createSystemSession = nullptr;
        return std::make_unique<Application::AppLinux>(std::move(env));
    };
    return parts;
}

// Empty preferences installed as the program's, each save handed to `saved` when given (and kept nowhere else);
// the caller uninstalls them.
inline std::shared_ptr<Controllers::IPreferencesController> installEmptyPreferences(
    std::function<void(const std::string&)> saved = {}) {
    Controllers::IPreferencesController::Environment prefsEnv;
    prefsEnv.loadPreferences = [] { return std::string("{}"); };
    prefsEnv.savePreferences = [saved = std::move(saved)](const std::string& text) {
        if (saved) saved(text);
        return true;
    };
    auto prefs = Controllers::makePreferencesController(prefsEnv);
    prefs->load();
    Controllers::setPreferencesController(prefs);
    return prefs;
}

// The meeting SDK's entry points handing out the doubles given (no screen capture without one), installed as the
// process's and started; false when the start failed.
inline bool installMeetingSdk(boost::shared_ptr<FakeMeetingClient> client,
                              boost::shared_ptr<FakeScreenCapture> capture = nullptr) {
    RURevodore::Sdk sdk;
    sdk.initAPI = [] { return true; };
    sdk.releaseAPI = [] { return true; };
    sdk.getMeetingClient = [client] { return boost::shared_ptr<rz::meeting::MeetingClient>(client); };
    if (capture) sdk.getScreenCapture = [capture] { return boost::shared_ptr<rz::capture::ScreenCapture>(capture); };
    RURevodore::instance().setSdk(sdk);
    return RURevodore::instance().init(nullptr);
}

// Stops the process's meeting SDK and takes its entry points back.
inline void uninstallMeetingSdk() {
    RURevodore::instance().destroy();
    RURevodore::instance().setSdk({});
}

// The program's composition as the environment checks read it: its analytics service and its screen controller,
// the application object's environment kept in `application`.
inline Application::ProgramParts environmentParts(Application::App::Environment& application) {
    Application::ProgramParts parts = Application::programParts();
    parts.quitMessageLoop = [] {};
    parts.hardwareOpenGL = [] { return false; };
    // An analytics service whatever the build's, so that its controller's environment is filled.
    parts.analyticsURL = "https://events.corvana.test";
    parts.makeApp = [&application](Application::App::Environment env) {
        application = env;
        return std::make_unique<Application::AppLinux>(std::move(env));
    };
    return parts;
}

// Points the application's data folder at a fresh temporary folder while it lives.
class ProgramDataFolder {
public:
    ProgramDataFolder()
        : m_folder(std::filesystem::temp_directory_path() / ("cvn-root-data-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        if (const char* before = std::getenv("XDG_DATA_HOME")) m_before = before;
        ::setenv("XDG_DATA_HOME", m_folder.c_str(), 1);
    }
    ~ProgramDataFolder() {
        if (m_before) {
            ::setenv("XDG_DATA_HOME", m_before->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
        std::filesystem::remove_all(m_folder);
    }
    ProgramDataFolder(const ProgramDataFolder&) = delete;
    ProgramDataFolder& operator=(const ProgramDataFolder&) = delete;
    const std::filesystem::path& path() const { return m_folder; }

private:
    std::filesystem::path m_folder;
    std::optional<std::string> m_before;
};

struct EnvironmentMember {
    std::string name;
    bool filled;
};

template <class T>
bool isFilled(const T& member) {
    return static_cast<bool>(member);
}
// A build setting: the build fills it, even when it leaves it empty.
inline bool isFilled(const std::string&) { return true; }

// Every member of an environment is either filled by the program's wiring or listed as waiting for a named later
// subsystem, never both; and the waiting list names only members there are.
inline void expectFilledOrWaiting(const std::vector<EnvironmentMember>& members,
                                  const std::vector<Application::WaitingMember>& waitingList) {
    std::set<std::string> waiting;
    for (const auto& w : waitingList) {
        SCOPED_TRACE(w.member);
        EXPECT_TRUE(w.waitsFor && *w.waitsFor) << "a waiting member names the subsystem it waits for";
        EXPECT_TRUE(waiting.insert(w.member).second) << "listed twice";
    }
    for (const auto& m : members) {
        SCOPED_TRACE(m.name);
        const bool listed = waiting.erase(m.name) > 0;
        if (m.filled) {
            EXPECT_FALSE(listed) << "filled by the program, yet listed as waiting";
        } else {
            EXPECT_TRUE(listed) << "neither filled by the program nor listed as waiting for a subsystem";
        }
    }
    for (const auto& name : waiting) ADD_FAILURE() << "listed as waiting but no member: " << name;
}

// A process-wide hook that compose installs, and how to tell it is in place.
struct ComposedHook {
    const char* name;
    std::function<bool()> installed;
};

// Every hook is in place after compose and back at its module's default after the one reset.
inline void expectComposedThenReset(Application::ProgramParts parts, const std::vector<ComposedHook>& hooks) {
    Application::compose(std::move(parts));
    for (const auto& hook : hooks) {
        SCOPED_TRACE(hook.name);
        EXPECT_TRUE(hook.installed()) << "compose did not install it";
    }
    Application::resetForTesting();
    for (const auto& hook : hooks) {
        SCOPED_TRACE(hook.name);
        EXPECT_FALSE(hook.installed()) << "the reset left it installed";
    }
}

// One member's check by its effect, called through the program's own composition: empty when the member reached the
// module behind it (a getter answered the module's object, an action changed the module's state, a connect's listener
// ran when the signal was raised); otherwise what it did instead.
using MemberCheck = std::function<std::string()>;

// A member whose check by effect is still to be written, or whose effect a test process cannot see (the line beside
// it says which): it is only checked to be set, and says so by name.
inline MemberCheck onlySet(bool set) {
    return [set] { return set ? std::string() : std::string("empty"); };
}

// Walks every member the struct's own list names (CVN_MEMBER_NAMES): each has a check and passes it, and every check
// names a member there is. A member without a check fails as much as one that answers none or does nothing.
inline void expectEachMemberReachesItsModule(const std::string& where, const std::vector<std::string>& members,
                                             const std::map<std::string, MemberCheck>& checks) {
    std::set<std::string> unchecked;
    for (const auto& [name, check] : checks) unchecked.insert(name);
    for (const auto& name : members) {
        const std::string member = where + "." + name;
        SCOPED_TRACE(member);
        const auto it = checks.find(name);
        if (it == checks.end()) {
            ADD_FAILURE() << member << " has no check of its effect";
            continue;
        }
        unchecked.erase(name);
        const std::string failure = it->second();
        EXPECT_EQ(failure, "") << member << " does not reach its module: " << failure;
    }
    for (const auto& name : unchecked) ADD_FAILURE() << where << " has a check but no member " << name;
}

}  // namespace cvn::testing

// A struct's members by name, in its own order, for the walk above. The static_assert fails the build when a member
// is added to the struct and not to its list.
#define CVN_MEMBER_NAME(member) #member,
#define CVN_MEMBER_NAMES(name, Type, LIST)                                                                           \
    namespace name {                                                                                                 \
    using Environment = Type;                                                                                        \
    static_assert(sizeof(Environment) == 0 LIST(CVN_MEMBER_SIZE), "a member of " #Type " is missing from its list"); \
    inline std::vector<std::string> names() { return {LIST(CVN_MEMBER_NAME)}; }                                      \
    }

// As CVN_MEMBER_NAMES, for a struct that ends in or holds plain values it pads to its alignment: the listed members'
// sizes, rounded up to one alignment unit, are the struct's size.
#define CVN_PADDED_MEMBER_NAMES(name, Type, LIST)                                                         \
    namespace name {                                                                                      \
    using Environment = Type;                                                                             \
    constexpr size_t kListed = 0 LIST(CVN_MEMBER_SIZE);                                                   \
    static_assert(sizeof(Environment) ==                                                                  \
                      (kListed + alignof(Environment) - 1) / alignof(Environment) * alignof(Environment), \
                  "a member of " #Type " is missing from its list");                                      \
    inline std::vector<std::string> names() { return {LIST(CVN_MEMBER_NAME)}; }                           \
    }

// Each environment's members, leaves only. The static_assert beside each list fails the build when a member is added
// to the struct and not to its list. Used at namespace scope of a test source.
#define CVN_MEMBER_SIZE(member) +sizeof(std::declval<Environment&>().member)
#define CVN_MEMBER_ROW(member) {#member, ::cvn::testing::isFilled(env.member)},
#define CVN_ENVIRONMENT_ROWS(name, Type, LIST)                                                                       \
    namespace name {                                                                                                 \
    using Environment = Type;                                                                                        \
    static_assert(sizeof(Environment) == 0 LIST(CVN_MEMBER_SIZE), "a member of " #Type " is missing from its list"); \
    std::vector<::cvn::testing::EnvironmentMember> rows(const Environment& env) { return {LIST(CVN_MEMBER_ROW)}; }   \
    }
