/*
 * Checks that a target built from a bundle dictionary and a data folder callback yields the
 * expected addresses, version texts and folders, and that the screen index and web link helpers
 * keep their rules. Each target gets its inputs through environment(), so no test depends on the
 * build's real dictionary or the user's home. Tests that touch the disk put a TempFolder
 * underneath, which is declared first and therefore removed last. Missing input is expected to
 * come back as an empty optional, with two exceptions for the redirector.
 */
#include "Platform/linux/TargetConfiguration.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_appkit/BundleInfo.h"
#include "cvn_platform_appkit/MemoryUserDefaults.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <limits>

namespace {

using Values = std::map<std::string, std::string>;

class TempFolder {
public:
    TempFolder() {
        // mkdtemp writes the chosen name over the six X characters, so the pattern has to be a
        // mutable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "cvn-target-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    // Uses the error_code overloads because a throw from a destructor would end the test program.
    // The rights are given back to the top folder only; the write-protected "locked" folder below
    // it can still be removed because it stays empty, and deleting an empty folder needs write
    // permission on its parent.
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

// The bundle is passed on by address and must outlive the target, while the callback keeps its own
// copy of base. A nullopt base plays a system where no data folder is found.
TargetConfigurationNative::Environment environment(const cvn::appkit::BundleInfo& bundle,
                                                   std::optional<std::filesystem::path> base) {
    return {&bundle, [base] { return base; }};
}

TEST(TargetConfigurationTest, ReadsTheBuildDictionary) {
    cvn::appkit::MapBundleInfo bundle(Values{{"ServiceWebAddress", "https://www.corvana.example"},
                                             {"ServiceBaseURL", "https://api.corvana.example"},
                                             {"CFBundleIdentifier", "Corvana"},
                                             {"CFBundleVersion", "1.2.3"},
                                             {"AppNameLong", "Corvana Meetings"}});
    TargetConfigurationNative target(environment(bundle, std::nullopt));
    EXPECT_EQ("https://www.corvana.example/", target.targetServiceWebAddress());
    EXPECT_EQ("https://www.corvana.example/wall", target.targetServiceMeetingURL());
    EXPECT_EQ("https://api.corvana.example/", target.targetServiceBaseURL());
    EXPECT_EQ("1.2.3", target.targetVersion());
    EXPECT_EQ("Corvana Meetings", target.targetAppNameLong());
    // Unlike the other absent keys, a missing redirector port reads as the largest int64_t and a
    // missing address as an empty string, not as nullopt.
    EXPECT_EQ(std::numeric_limits<int64_t>::max(), target.targetRedirectorPort());
    EXPECT_EQ("", target.targetRedirectorAddress());
    // Keys the build leaves out give no value, and no trailing "/" is made up for them.
    EXPECT_EQ(std::nullopt, target.targetServiceWebTitle());
    EXPECT_EQ(std::nullopt, target.targetShortVersion());
    EXPECT_EQ(std::nullopt, target.audioBridgeAddress());
    EXPECT_EQ(std::nullopt, target.appFeatureName());

    cvn::appkit::MapBundleInfo empty(Values{});
    TargetConfigurationNative bare(environment(empty, std::nullopt));
    EXPECT_EQ(std::nullopt, bare.targetServiceWebAddress());
    // The meeting address is the service address plus "wall", so without the service address there
    // must be no value rather than a bare "/wall".
    EXPECT_EQ(std::nullopt, bare.targetServiceMeetingURL());
    EXPECT_EQ(std::nullopt, bare.targetServiceBaseURL());
}

TEST(TargetConfigurationTest, PlacesFoldersUnderTheDataFolder) {
    TempFolder data;
    cvn::appkit::MapBundleInfo bundle(Values{{"CFBundleIdentifier", "Corvana"}});
    TargetConfigurationNative target(environment(bundle, data.path / "share"));
    // "share" does not exist yet, so the target has to create the parent folders as well.
    const auto app = data.path / "share" / "Corvana";
    struct Case {
        const char* name;
        std::optional<std::filesystem::path> folder;
        std::filesystem::path expected;
    };
    // The getters run while this array is filled, so the loop below finds folders that those calls
    // made.
    const Case cases[] = {
        {"application", target.applicationDirectory(), app},
        {"empty name", target.folderInApplicationSupport(""), app},
        {"named", target.folderInApplicationSupport("avatars"), app / "avatars"},
        {"logs", target.logsDirectory(), app / "logging"},
        {"resources", target.externalResourcesDirectory(), app / "resources"},
        {"presence", target.presenceDirectory(), app / "presence"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.folder);
        EXPECT_EQ(c.expected, *c.folder);
        EXPECT_TRUE(std::filesystem::is_directory(c.expected));
        struct stat st {};
        ASSERT_EQ(0, ::stat(c.expected.c_str(), &st));
        // Only the owner may enter: any group or other bit left on a folder fails here.
        EXPECT_EQ(0700u, st.st_mode & 0777);
    }
}

TEST(TargetConfigurationTest, UnusableFoldersGiveNothing) {
    TempFolder data;
    cvn::appkit::MapBundleInfo bundle(Values{{"CFBundleIdentifier", "Corvana"}});
    {
        // A file where the log folder belongs: nothing, and nothing logged.
        TargetConfigurationNative target(environment(bundle, data.path));
        std::filesystem::create_directories(data.path / "Corvana");
        // The temporary stream closes at the end of this statement, so the file is on disk before
        // logsDirectory() runs into it.
        std::ofstream(data.path / "Corvana" / "logging") << "x";
        cvn::testing::LogCapture log;
        EXPECT_EQ(std::nullopt, target.logsDirectory());
        EXPECT_TRUE(log.lines().empty());
    }
    {
        // No data folder found: nothing, and nothing logged.
        TargetConfigurationNative target(environment(bundle, std::nullopt));
        cvn::testing::LogCapture log;
        EXPECT_EQ(std::nullopt, target.applicationDirectory());
        EXPECT_TRUE(log.lines().empty());
    }
    // Root is not held back by permission bits, so the folder would be created and the case would
    // fail.
    if (::geteuid() != 0) {
        // A folder that cannot be made: nothing, and the system's reason at FLT.
        std::filesystem::create_directories(data.path / "locked");
        // Without the write bit, creating "Corvana" inside fails with EACCES, whose text is the
        // one looked for in the log.
        std::filesystem::permissions(data.path / "locked",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        TargetConfigurationNative target(environment(bundle, data.path / "locked"));
        cvn::testing::LogCapture log;
        EXPECT_EQ(std::nullopt, target.applicationDirectory());
        EXPECT_TRUE(log.contains(Log::FLT, "Permission denied"));
    }
    {
        // A build without an identifier names no folder at all, never the data folder's root.
        cvn::appkit::MapBundleInfo anonymous(Values{});
        // The data folder is writable here, so the empty result can only come from the missing
        // identifier.
        TargetConfigurationNative target(environment(anonymous, data.path));
        EXPECT_EQ(std::nullopt, target.logsDirectory());
        EXPECT_FALSE(std::filesystem::exists(data.path / "logging"));
    }
}

TEST(TargetConfigurationTest, AppScreenIndexOutOfRangeIsReset) {
    struct Case {
        std::optional<int64_t> stored;
        int screens;
        std::optional<unsigned> screen;
        std::optional<int64_t> storedAfter;
    };
    // With 2 screens, index 1 is kept, while 2 and -1 give screen 0 and store 0. A missing value
    // gives 0 but stores nothing. 1 << 32 cut to 32 bits would look like a valid 0 and stay
    // stored, so the expected stored 0 proves the full width is compared. With no screens there is
    // no result and the stored 1 survives.
    const Case cases[] = {
        {std::nullopt, 2, 0u, std::nullopt}, {1, 2, 1u, 1},           {2, 2, 0u, 0}, {-1, 2, 0u, 0},
        {int64_t(1) << 32, 3, 0u, 0},        {1, 0, std::nullopt, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored.value_or(-999) << " of " << c.screens);
        cvn::appkit::MemoryUserDefaults defaults;
        if (c.stored) defaults.values["appScreenIndex"] = *c.stored;
        EXPECT_EQ(c.screen, FileSystemUtils::currentAppScreen(defaults, c.screens));
        EXPECT_EQ(c.storedAfter, defaults.integerForKey("appScreenIndex"));
    }
}

TEST(TargetConfigurationTest, WebLinksPointAtTheServiceSite) {
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(0u, WebLinks::getTermsOfServiceURL().rfind("https://", 0));
    EXPECT_NE(std::string::npos, WebLinks::getTermsOfServiceURL().find("/terms-of-service"));
    EXPECT_NE(std::string::npos, WebLinks::getPrivacyPolicyURL().find("/privacy-policy"));
    EXPECT_EQ(0u, WebLinks::getSupportContactURL().rfind("mailto:", 0));
    EXPECT_EQ(std::nullopt, FileSystemUtils::determineMSPPVersion());
}

}  // namespace
