/*
 * Exercises PlatformLinux against a replaceable backend: bundle values, stored defaults, link
 * opening, name resolution, languages and window services are callbacks or in-memory objects that
 * record what reaches them. A test fills in a Fixture, calls make() to get a platform, calls it,
 * then compares the results, the recordings and the captured log. The Fixture must outlive the
 * platform, because the callbacks point back into it. Window levels are not set at once but queued
 * on the async scheduler, so those tests run its beats before they look.
 */
#include "Platform/linux/PlatformLinux.h"

#include "Platform/Connection/ConnectionManager.h"
#include "Platform/linux/TargetConfiguration.h"
#include "Preferences/Record/Preferences.h"
#include "async/TaskList.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_appkit/BundleInfo.h"
#include "cvn_platform_appkit/MemoryUserDefaults.h"
#include "cvn_platform_appkit/UserDefaults.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>

namespace {

// A scratch folder that lasts as long as the object. Copying one would make two owners remove the
// same folder.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp replaces the X characters in place, so it needs a writable string, not a
        // literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "cvn-platform-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    // The error_code form reports a failed removal without throwing, which matters in a
    // destructor.
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

// Looks through the captured lines whatever their level, which is what a check that a secret is
// absent needs; LogCapture::contains takes one level.
bool anyLineContains(const cvn::testing::LogCapture& log, const std::string& text) {
    for (const auto& line : log.lines())
        if (line.text.find(text) != std::string::npos) return true;
    return false;
}

// A platform over a bundle named "Corvana" in a scratch data folder, in-memory defaults and recording desktop
// services.
struct Fixture {
    // Members are built in the order they are declared, so data exists before target gets a
    // callback that reads its path. That callback and the pointer to the bundle refer to this very
    // object, so a Fixture must stay where it was built.
    explicit Fixture(std::map<std::string, std::string> bundleValues = {{"CFBundleIdentifier", "Corvana"},
                                                                        {"CFBundleName", "Corvana"},
                                                                        {"CFBundleVersion", "2.5.17"}})
        : bundle(std::move(bundleValues)),
          target({&bundle, [this] { return std::optional<std::filesystem::path>(data.path); }}) {}

    // captureMethod, windows and shareState decide here which callbacks the backend gets, so set
    // them before the call. The host answers and the languages are read when the platform asks, so
    // those can be changed later.
    std::unique_ptr<PlatformLinux> make(std::unique_ptr<cvn::appkit::UserDefaults> store = nullptr) {
        auto b = std::make_unique<Platform::Backend>();
        b->target = &target;
        if (store) {
            b->defaults = std::move(store);
        } else {
            auto memory = std::make_unique<cvn::appkit::MemoryUserDefaults>();
            // A plain pointer kept for the test, since ownership moves to the backend with the
            // next line. It is good only while that platform lives, and stays untouched when the
            // caller passes a store of its own.
            defaults = memory.get();
            b->defaults = std::move(memory);
        }
        // Records the link and reports success, so nothing is launched on the desktop.
        b->openURI = [this](const std::string& uri, std::string*) {
            opened.push_back(uri);
            return true;
        };
        b->fileURI = [](const std::filesystem::path& p) { return "file://" + p.string(); };
        b->resolve = [this](const std::string& host) {
            resolved.push_back(host);
            auto it = answers.find(host);
            // A host without an entry gives an empty list, which is how a test plays a failed
            // lookup.
            return it == answers.end() ? std::vector<Platform::Backend::HostAnswer>() : it->second;
        };
        b->osRelease = data.path / "os-release";
        b->languageNames = [this] { return languages; };
        // The method is copied into the callback, so changing captureMethod afterwards does not
        // affect a platform already made.
        if (captureMethod) b->captureMethod = [method = *captureMethod] { return method; };
        if (windows) {
            // Looks the view up on each call, so a window that a test removes from the registry is
            // gone for the platform from then on.
            b->windowHandle = [this](const std::string& id) { return windows->getWindowHandle(id); };
            b->setViewLevel = [this](void* view, int level) { windows->levels[view] = level; };
            b->setViewClickThrough = [this](void* view, bool on) { windows->clickThrough[view] = on; };
            // Views count as being in a window unless a test lists them as not.
            b->viewHasWindow = [this](void* view) { return windows->withoutWindow.count(view) == 0; };
        }
        // Unlike the capture method, the state is read anew on each call, so it must stay set
        // while the platform may ask.
        if (shareState) b->shareWindowsState = [this] { return *shareState; };
        return std::make_unique<PlatformLinux>(std::move(b));
    }

    // Declared first so that it is built before, and removed after, the members that use its path.
    TempFolder data;
    cvn::appkit::MapBundleInfo bundle;
    TargetConfigurationNative target;
    // Owned by the platform made last without a store; null until then.
    cvn::appkit::MemoryUserDefaults* defaults = nullptr;
    std::vector<std::string> opened;
    std::vector<std::string> resolved;
    std::map<std::string, std::vector<Platform::Backend::HostAnswer>> answers;
    std::vector<std::string> languages;
    std::optional<std::string> captureMethod;  // none: no preferences

    // A window registry of made-up views, recording what the platform object sets on each.
    struct Windows {
        // Null for an identifier that is not registered, the same result as for a window that has
        // closed.
        void* getWindowHandle(const std::string& id) const {
            auto it = views.find(id);
            return it == views.end() ? nullptr : it->second;
        }
        // The view of a window id, a distinct address per id.
        void* open(const std::string& id) { return views[id] = &slots[id]; }
        // Searches by the address in slots, not through views, so it still answers for a window
        // already removed from the registry. Indexing adds a slot for an unknown identifier, hence
        // the cast, and that new address has no recorded level.
        std::optional<int> levelOf(const std::string& id) const {
            auto it = levels.find(&const_cast<Windows*>(this)->slots[id]);
            return it == levels.end() ? std::nullopt : std::optional<int>(it->second);
        }

        // The windows that are open now. Erasing an entry plays the closing of a window and leaves
        // its slot and its recorded level in place.
        std::map<std::string, void*> views;
        // One byte per identifier, used for its address alone. Entries of a std::map do not move
        // when others are added, so the address stays valid as a view.
        std::map<std::string, char> slots;
        std::map<void*, int> levels;
        std::map<void*, bool> clickThrough;
        std::set<void*> withoutWindow;
    };
    std::unique_ptr<Windows> windows;                                // none: no registry
    std::optional<Platform::Backend::ShareWindowsState> shareState;  // none: nothing reports it
};

// Runs the scheduler's beats until nothing is queued, a bounded number of times.
void runBeats() {
    // Ten beats at most, so a task that keeps queueing itself cannot hang the test.
    for (int i = 0; i < 10 && async::active_tasks() != 0; ++i) async::heartbit();
}

// The wide text holds UTF-16 units although wchar_t has 32 bits on Linux, so a character beyond
// the basic plane takes two elements. For U+1F600, subtracting 0x10000 leaves 0xF600; its upper
// bits, 0x3D, give 0xD83D and its lower ten bits, 0x200, give 0xDE00.
TEST(PlatformTextTest, ConvertsBetweenUtf8AndUtf16CodeUnits) {
    struct Case {
        const char* name;
        std::string utf8;
        std::wstring wide;
    };
    const Case cases[] = {
        {"empty", "", L""},
        {"ascii with NUL", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
        {"two bytes", "\xC3\xA9", {wchar_t(0xE9)}},
        {"three bytes", "\xE2\x82\xAC", {wchar_t(0x20AC)}},
        {"last of the basic plane", "\xEF\xBF\xBF", {wchar_t(0xFFFF)}},
        {"beyond the basic plane", "\xF0\x9F\x98\x80", {wchar_t(0xD83D), wchar_t(0xDE00)}},
        {"highest code point", "\xF4\x8F\xBF\xBF", {wchar_t(0xDBFF), wchar_t(0xDFFF)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.wide, Platform::utf8_to_wchar(c.utf8));
        EXPECT_EQ(c.utf8, Platform::wchar_to_utf8(c.wide));
    }
}

// Both directions must fail with a std::range_error that has the wording of std::wstring_convert,
// so a caller that catches or logs that error sees the same thing.
TEST(PlatformTextTest, MalformedInputRaisesTheRangeError) {
    const std::string badUtf8[] = {
        "\x80",              // continuation without a lead
        "\xC0\x80",          // overlong NUL
        "\xE0\x80\xAF",      // overlong
        "\xED\xA0\x80",      // an encoded surrogate
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "\xE2\x82",          // cut short
        "\xF8\x88\x80\x80\x80",
        "ok\xFF",
    };
    for (const auto& text : badUtf8) {
        SCOPED_TRACE(text);
        // Caught by hand because the message is checked as well as the type. ADD_FAILURE is
        // reached only if the call returned normally.
        try {
            Platform::utf8_to_wchar(text);
            ADD_FAILURE() << "accepted";
        } catch (const std::range_error& e) {
            EXPECT_STREQ("wstring_convert: from_bytes error", e.what());
        }
    }
    const std::wstring badWide[] = {
        {wchar_t(0xD83D)},                 // high surrogate at the end
        {wchar_t(0xDE00), wchar_t(0x41)},  // low surrogate alone
        {wchar_t(0xD83D), wchar_t(0x41)},  // high surrogate without its low half
        {wchar_t(0x1F600)},                // not a UTF-16 code unit
    };
    for (const auto& text : badWide) {
        // Malformed wide text does not print well, so the trace shows its first unit as a number.
        SCOPED_TRACE(static_cast<unsigned>(text[0]));
        try {
            Platform::wchar_to_utf8(text);
            ADD_FAILURE() << "accepted";
        } catch (const std::range_error& e) {
            EXPECT_STREQ("wstring_convert: to_bytes error", e.what());
        }
    }
}

TEST(PlatformLinuxTest, IdentifiesTheSystemAndTheBuild) {
    struct Case {
        const char* osRelease;
        Utils::Version expected;
    };
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", {12, 0, 0}},
        {"VERSION_ID=22.04\n", {22, 4, 0}},
        {"VERSION_ID='3.18.4.1'\n", {3, 18, 4}},
        {"VERSION_ID=\"rolling\"\n", {0, 0, 0}},
        {"ID=arch\n", {0, 0, 0}},
        {nullptr, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.osRelease ? c.osRelease : "no file");
        Fixture f;
        // For the null row the path in the backend points at a file that does not exist.
        if (c.osRelease) std::ofstream(f.data.path / "os-release") << c.osRelease;
        auto platform = f.make();
        EXPECT_EQ(c.expected, platform->version());
        // The application's version comes from the bundle, so it is the same whatever the system
        // file says.
        EXPECT_EQ(Utils::Version(2, 5, 17), platform->getAppVersion());
        EXPECT_EQ("linux", platform->tag());
        EXPECT_EQ("Linux", platform->name());
    }
}

TEST(PlatformLinuxTest, PreferencesTextComesBackUnchangedAcrossRuns) {
    Fixture f;
    const std::filesystem::path config = f.data.path / "config";
    // Not JSON, with bytes a JSON reader would refuse: the store keeps it opaque.
    const std::string text = std::string("{\"general\":\x01\xff", 13) + std::string(1, '\0') + "tail";
    {
        // The block ends the first platform before a second one opens the same file, as a restart
        // would, so the text has to come from disk.
        auto platform = f.make(cvn::appkit::openFileUserDefaults(config));
        // A store that was never written gives an empty string.
        EXPECT_EQ("", platform->loadPreferences());
        EXPECT_TRUE(platform->savePreferences(text));
    }
    auto platform = f.make(cvn::appkit::openFileUserDefaults(config));
    EXPECT_EQ(text, platform->loadPreferences());

    // This call takes no store, so it is the one that sets f.defaults; the earlier two passed
    // their own.
    auto failing = f.make();
    f.defaults->failWrites = true;
    EXPECT_FALSE(failing->savePreferences("{}"));
}

TEST(PlatformLinuxTest, PrefsDebugLineMasksSecrets) {
    Fixture f;
    auto platform = f.make();
    // Filled in after make(), which creates the store. The text holds four secrets and one login
    // name, and the login must stay readable in the log.
    f.defaults->values["preferences"] =
        std::string(R"({"identity":{"access_token":"AT-123","refresh_token":"RT-456"},)") +
        R"("presence":{"password":"pw-789"},"connection":{"proxy_login":"ann","proxy_pass":"pp-000"}})";
    // Must exist before the load, or the debug line would go uncaptured.
    cvn::testing::LogCapture log;
    platform->loadPreferences();
    EXPECT_TRUE(log.contains(Log::DBG, "PREFS - {\"identity\":"));
    EXPECT_TRUE(log.contains(Log::DBG, "\"proxy_login\":\"ann\""));
    for (const char* secret : {"AT-123", "RT-456", "pw-789", "pp-000"}) EXPECT_FALSE(anyLineContains(log, secret));
}

TEST(PlatformLinuxTest, NamesTheApplicationFoldersAndFiles) {
    Fixture f;
    auto platform = f.make();
    const std::filesystem::path app = f.data.path / "Corvana";
    EXPECT_EQ("Corvana.log", platform->getLogFileName());
    EXPECT_EQ((app / "logging").string(), platform->getLogFilePath());
    // The folder exists once its path has been handed out, so a caller can open the log file there
    // without creating it.
    EXPECT_TRUE(std::filesystem::is_directory(app / "logging"));
    EXPECT_EQ((app / "logging" / "Corvana.log").string(), platform->getLogFilePathAndName());
    EXPECT_EQ(app.string(), platform->getInstallationPath());

    // Identifier and name differ here, which shows that the log file is named after CFBundleName.
    Fixture other({{"CFBundleIdentifier", "Corvana"}, {"CFBundleName", "X"}});
    EXPECT_EQ("X.log", other.make()->getLogFileName());
}

// Presence of the variable is what counts, not its value. The same platform answers differently as
// the variable changes, so it must not remember the first answer.
TEST(PlatformLinuxTest, ExtendedLoggingFollowsTheVariableEvenWhenEmpty) {
    Fixture f;
    auto platform = f.make();
    ::unsetenv("CVN_LOG_EXTENDED");
    EXPECT_FALSE(platform->isEnvLogExtended());
    ::setenv("CVN_LOG_EXTENDED", "", 1);
    EXPECT_TRUE(platform->isEnvLogExtended());
    ::unsetenv("CVN_LOG_EXTENDED");
}

TEST(PlatformLinuxTest, OpensOnlyLinksOfKnownSchemes) {
    struct Case {
        const char* url;
        bool opened;
    };
    // Schemes are compared without regard to case, while the link is passed on as it was written.
    // Text without a scheme, with an empty one, or with one that starts with a digit is refused
    // along with the unknown schemes.
    const Case cases[] = {
        {"https://www.corvana.example/privacy-policy", true},
        {"http://example.com/", true},
        {"HTTPS://EXAMPLE.COM/", true},
        {"mailto:support@corvana.example", true},
        {"tel:+15551234", true},
        {"callto:+15551234", true},
        {"qa-plenaro://join?pwd=x", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"smb://host/share", false},
        {"x-scheme-handler:whatever", false},
        {"/usr/bin/xterm", false},
        {"", false},
        {":nothing", false},
        {"1http://a", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Fixture f;
        auto platform = f.make();
        cvn::testing::LogCapture log;
        platform->openURL(c.url);
        EXPECT_EQ(c.opened ? std::vector<std::string>{c.url} : std::vector<std::string>{}, f.opened);
        // A link is either opened or reported as refused, so one check covers both outcomes.
        EXPECT_EQ(!c.opened, log.contains(Log::WRN, "[platform] openURL refused"));
    }
}

TEST(PlatformLinuxTest, RefusedLinkIsLoggedWithoutItsContent) {
    Fixture f;
    auto platform = f.make();
    cvn::testing::LogCapture log;
    platform->openURL("file:///home/ann/token-SECRET-42");
    // The scheme is enough to tell why a link was refused; the rest of it may carry a token and
    // stays out of the log at every level.
    EXPECT_TRUE(log.contains(Log::WRN, "scheme=\"file\""));
    EXPECT_FALSE(anyLineContains(log, "SECRET-42"));

    // A local path goes through its own call, which turns it into a file link and opens it
    // although openURL refuses that scheme. The single entry in the list also shows that the
    // refused link above was not opened.
    platform->openFileURL("/home/ann/report.pdf");
    EXPECT_EQ(std::vector<std::string>{"file:///home/ann/report.pdf"}, f.opened);
}

TEST(PlatformLinuxTest, UserLanguageIsTheFirstNamedLanguage) {
    struct Case {
        std::vector<std::string> names;
        const char* language;
    };
    // The language is what stands before the first "_", "." or "@", so "de_DE.UTF-8" gives "de"
    // and "sr@latin" gives "sr". "C", "POSIX" and an empty list name no language and give "en".
    const Case cases[] = {
        {{"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"}, "de"},
        {{"pt_BR", "pt", "C"}, "pt"},
        {{"sr@latin", "C"}, "sr"},
        {{"C.UTF-8", "C"}, "en"},
        {{"POSIX"}, "en"},
        {{}, "en"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        Fixture f;
        f.languages = c.names;
        EXPECT_EQ(c.language, f.make()->getUserLanguage());
    }
}

TEST(PlatformLinuxTest, ProxyAddressUsesTheLastIPv4AnswerAndNeverTheCredentials) {
    using Answer = Platform::Backend::HostAnswer;
    struct Case {
        const char* name;
        int type;
        const char* host;
        int port;
        bool systemSet;
        std::vector<Answer> answers;
        const char* address;
    };
    const Case cases[] = {
        {"direct", 2, "proxy.example", 3128, true, {{AF_INET, "10.0.0.1"}}, ""},
        {"manual, several answers",
         1,
         "proxy.example",
         3128,
         false,
         {{AF_INET, "10.0.0.1"}, {AF_INET6, "fd00::1"}, {AF_INET, "10.0.0.2"}, {AF_INET6, "fd00::2"}},
         "10.0.0.2:3128"},
        {"manual, port 0", 1, "proxy.example", 0, false, {{AF_INET, "10.0.0.1"}}, ""},
        {"manual, IPv6 only", 1, "proxy.example", 3128, false, {{AF_INET6, "fd00::1"}}, "proxy.example:3128"},
        {"manual, unresolvable", 1, "proxy.example", 8080, false, {}, "proxy.example:8080"},
        {"manual, IPv6 literal", 1, "fd00::7", 8080, false, {{AF_INET6, "fd00::7"}}, "[fd00::7]:8080"},
        {"automatic", 0, "", 0, true, {{AF_INET, "192.0.2.9"}}, "192.0.2.9:8443"},
        {"automatic, nothing set", 0, "", 0, false, {{AF_INET, "192.0.2.9"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Application::Preferences prefs;
        prefs.connection.proxy_type = c.type;
        prefs.connection.host = c.host;
        prefs.connection.port = c.port;
        prefs.connection.proxy_login = "ann";
        prefs.connection.proxy_pass = "pp-SECRET";
        // Both callbacks refer to locals of this loop pass, so the manager and the platform that
        // points to it must not outlive the pass. They are declared in that order so that the
        // platform goes first.
        ConnectionManager manager({[&]() -> const Application::Preferences& { return prefs; },
                                   [&](std::string& host, int& port) {
                                       // When the system has no proxy, host and port are left
                                       // alone and the call still returns true, so success does
                                       // not mean that a proxy was found.
                                       if (c.systemSet) host = "system.example", port = 8443;
                                       return true;
                                   }});
        Fixture f;
        // The row's answers are stored under both names, so they apply whether the platform
        // resolves the configured host or the system's.
        f.answers[c.host] = c.answers;
        f.answers["system.example"] = c.answers;
        // Built by hand because make() sets neither the connection manager nor the probe address.
        auto backend = std::make_unique<Platform::Backend>();
        backend->target = &f.target;
        backend->defaults = std::make_unique<cvn::appkit::MemoryUserDefaults>();
        backend->connections = &manager;
        backend->proxyProbeURL = "https://api.corvana.example/";
        backend->resolve = [&](const std::string& host) {
            auto it = f.answers.find(host);
            return it == f.answers.end() ? std::vector<Answer>() : it->second;
        };
        PlatformLinux platform(std::move(backend));
        cvn::testing::LogCapture log;
        const std::string address = platform.getProxyURL();
        EXPECT_EQ(c.address, address);
        // The probe address must have reached the manager, even in the rows where no proxy comes
        // out.
        EXPECT_EQ("https://api.corvana.example/", manager.GetProxy().url);
        EXPECT_EQ(std::string::npos, address.find("ann"));
        EXPECT_FALSE(anyLineContains(log, "pp-SECRET"));
    }
}

TEST(PlatformLinuxTest, HostInfoKeepsTheLastIPv4Answer) {
    Fixture f;
    // An IPv6 answer after the IPv4 ones does not displace them; a host with IPv6 answers alone
    // counts as having none.
    f.answers["two.example"] = {{AF_INET, "192.0.2.1"}, {AF_INET, "192.0.2.2"}, {AF_INET6, "2001:db8::1"}};
    f.answers["v6.example"] = {{AF_INET6, "2001:db8::1"}};
    auto platform = f.make();
    EXPECT_EQ("192.0.2.2", platform->GetHostInfo("two.example"));
    EXPECT_EQ("", platform->GetHostInfo("v6.example"));
    EXPECT_EQ("", platform->GetHostInfo("missing.example"));
}

// Uses the real resolver. A numeric address needs no name server, so the test does not depend on
// the network.
TEST(PlatformLinuxTest, SystemResolverAnswersForLoopback) {
    auto backend = PlatformLinux::systemBackend();
    // An unset callback would throw when called, so the test stops here if there is none.
    ASSERT_TRUE(backend->resolve);
    bool v4 = false;
    for (const auto& answer : backend->resolve("127.0.0.1"))
        v4 = v4 || (answer.family == AF_INET && answer.address == "127.0.0.1");
    EXPECT_TRUE(v4);
}

TEST(PlatformLinuxTest, WindowServicesWithoutAWindowDoNothing) {
    Fixture f;
    // Neither windows nor shareState is set, so the backend has no window callbacks at all. Apart
    // from one returned value, the test passes by getting through the calls.
    auto platform = f.make();
    // No view, or a view that is not in a window: nothing happens and nothing is on the desktop.
    platform->setWindowClickThrough(nullptr, true);
    platform->setWindowFocus(nullptr);
    platform->setWindowTopmost(nullptr, true);
    EXPECT_FALSE(platform->isWindowOnActiveSpace(nullptr));
    platform->addForceCaptureWindow(nullptr);
}

TEST(PlatformLinuxTest, TheHighlightFrameNeedsTheDefaultCaptureMethod) {
    struct Case {
        const char* method;  // null: no preferences
        bool allowed;
    };
    // The name must match exactly, including its case. Without preferences the answer is no, so
    // the frame is not shown by default.
    const Case cases[] = {{"default", true}, {"", false}, {"Default", false}, {"gdi", false}, {nullptr, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method ? c.method : "(none)");
        Fixture f;
        // Has to come before make(), which looks at captureMethod once.
        if (c.method) f.captureMethod = c.method;
        auto platform = f.make();
        EXPECT_EQ(platform->isHighlightWindowAllowed(), c.allowed);
    }
}

TEST(PlatformLinuxTest, WindowLevelsFollowTheVideoModeAndTheShare) {
    using State = Platform::Backend::ShareWindowsState;
    // The proxy window matters only if it is shown, so being registered without a window is a case
    // of its own.
    enum class Proxy { None, Shown, WithoutWindow };
    struct Case {
        const char* name;
        bool reset;
        std::optional<State> state;
        Proxy proxy;
        int main, share, highlight;
        std::optional<int> proxyLevel;
    };
    // Going by the row names, the flags are compact mode, sharing by the user, and a drawing tool
    // in use, in that order.
    const State compactDrawing{true, true, true}, compactShared{true, true, false}, compactWatching{true, false, true};
    // A reset, a state that is not compact and a missing state all give 0, 102 and 103. In compact
    // mode the main window rises to 101: the share window stays above it at 102 while drawing, and
    // drops below to 100 without a tool or 99 when another attendee shares. With a proxy shown,
    // the proxy takes 101 and the main window stays at 0.
    const Case cases[] = {
        {"reset while compact and drawing", true, compactDrawing, Proxy::None, 0, 102, 103, {}},
        {"not compact", false, State{false, true, true}, Proxy::None, 0, 102, 103, {}},
        {"nothing reports the state", false, std::nullopt, Proxy::None, 0, 102, 103, {}},
        {"compact, self shared, drawing", false, compactDrawing, Proxy::None, 101, 102, 103, {}},
        {"compact, self shared, no tool", false, compactShared, Proxy::None, 101, 100, 102, {}},
        {"compact, another attendee shares", false, compactWatching, Proxy::None, 101, 99, 100, {}},
        {"proxy shown, compact", false, compactWatching, Proxy::Shown, 0, 99, 100, 101},
        {"proxy shown, reset", true, std::nullopt, Proxy::Shown, 0, 102, 103, 101},
        {"proxy registered without a window", false, compactShared, Proxy::WithoutWindow, 101, 100, 102, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.windows = std::make_unique<Fixture::Windows>();
        f.shareState = c.state;
        for (const char* id : {"main", "share", "highlight"}) f.windows->open(id);
        if (c.proxy != Proxy::None) {
            void* proxy = f.windows->open("main-proxy");
            if (c.proxy == Proxy::WithoutWindow) f.windows->withoutWindow.insert(proxy);
        }
        auto platform = f.make();
        platform->updateWindowsLevel(c.reset);
        // The call only queues the work; levels change when the scheduler next runs.
        EXPECT_TRUE(f.windows->levels.empty()) << "set before the next beat";
        runBeats();
        EXPECT_EQ(c.main, f.windows->levelOf("main"));
        EXPECT_EQ(c.share, f.windows->levelOf("share"));
        EXPECT_EQ(c.highlight, f.windows->levelOf("highlight"));
        EXPECT_EQ(c.proxyLevel, f.windows->levelOf("main-proxy"));
    }
    // The scheduler is shared by the whole process, so leftover tasks are dropped before another
    // test runs.
    async::force_clear();
}

TEST(PlatformLinuxTest, QueuedLevelUpdatesSeeTheWindowsOfTheirBeatAndRunInOrder) {
    Fixture f;
    f.windows = std::make_unique<Fixture::Windows>();
    // Compact while someone else shares, now without a tool. The levels are the same as in the row
    // with a tool, so that flag has no effect when the user is not sharing.
    f.shareState = Platform::Backend::ShareWindowsState{true, false, false};
    for (const char* id : {"main", "share", "highlight"}) f.windows->open(id);
    auto platform = f.make();

    // The share window closes before the beat: the others are still set.
    platform->updateWindowsLevel(false);
    // Removed after the update was queued but before it runs, so the platform has to look windows
    // up during the beat, not when it is called.
    f.windows->views.erase("share");
    runBeats();
    // No level was recorded, which shows that the closed window's old view was not used.
    EXPECT_EQ(std::nullopt, f.windows->levelOf("share"));
    EXPECT_EQ(101, f.windows->levelOf("main"));
    EXPECT_EQ(100, f.windows->levelOf("highlight"));

    // Two updates in one beat: the later one's levels stay.
    f.windows->open("share");
    platform->updateWindowsLevel(false);
    platform->updateWindowsLevel(true);
    runBeats();
    // These are the levels of a reset. Run the other way round, the updates would leave the main
    // window at 101.
    EXPECT_EQ(0, f.windows->levelOf("main"));
    EXPECT_EQ(102, f.windows->levelOf("share"));
    EXPECT_EQ(103, f.windows->levelOf("highlight"));

    // The platform object goes before its update runs: nothing is set, nothing breaks.
    f.windows->levels.clear();
    platform->updateWindowsLevel(false);
    // The queued task is still waiting when its platform is destroyed, so it must notice that and
    // not touch the object.
    platform.reset();
    runBeats();
    EXPECT_TRUE(f.windows->levels.empty());

    // No registry: nothing to set.
    Fixture none;
    // The state is known and asks for compact levels, but without a registry there is no window to
    // apply them to.
    none.shareState = Platform::Backend::ShareWindowsState{true, true, true};
    auto bare = none.make();
    bare->updateWindowsLevel(false);
    runBeats();
    async::force_clear();
}

TEST(PlatformLinuxTest, RegisteredWindowsByIdentifier) {
    struct Case {
        const char* name;
        const char* id;
        bool registered;
        bool on;
        std::optional<int> level;
        std::optional<bool> clickThrough;
    };
    // Topmost means level 101 and turning it off means level 0, set at once without waiting for a
    // beat. An identifier that is not registered, or is empty, leaves no trace.
    const Case cases[] = {
        {"topmost", "si2s", true, true, 101, true},
        {"back to the normal level", "share", true, false, 0, false},
        {"not registered", "whiteboard", false, true, std::nullopt, std::nullopt},
        {"empty identifier", "", false, true, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.windows = std::make_unique<Fixture::Windows>();
        f.windows->open("main");
        // Null for an unregistered row, and the lookup below finds no entry under null unless the
        // platform wrongly set one.
        void* view = c.registered ? f.windows->open(c.id) : nullptr;
        auto platform = f.make();
        platform->setWindowTopmost(std::string(c.id), c.on);
        platform->setWindowClickThrough(std::string(c.id), c.on);
        EXPECT_EQ(c.level, f.windows->levelOf(c.id));
        const auto click = f.windows->clickThrough.find(view);
        EXPECT_EQ(c.clickThrough,
                  click == f.windows->clickThrough.end() ? std::nullopt : std::optional<bool>(click->second));
        EXPECT_EQ(std::nullopt, f.windows->levelOf("main")) << "only the named window changes";
        // Counting the recorded levels also catches one set on a view that has no name in this
        // test, null included.
        EXPECT_EQ(c.registered ? 1u : 0u, f.windows->levels.size());
    }

    // Without a registry, an identifier reaches no window.
    Fixture bare;
    // There is nothing to compare here: the calls must simply return when the window callbacks are
    // unset.
    auto platform = bare.make();
    platform->setWindowTopmost(std::string("share"), true);
    platform->setWindowClickThrough(std::string("share"), true);
}

}  // namespace
