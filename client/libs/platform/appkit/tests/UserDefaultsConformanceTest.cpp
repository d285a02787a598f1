#include "cvn_platform_appkit/AtomicFile.h"
#include "cvn_platform_appkit/BundleInfo.h"
#include "cvn_platform_appkit/MemoryUserDefaults.h"
#include "cvn_platform_appkit/UserDefaults.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace cvn::appkit {
namespace {

class DefaultsFolder {
public:
    DefaultsFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "cvn-defaults-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~DefaultsFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

// A backend over a folder of its own, with the means to make its next writes fail and to read a text it set aside.
struct DefaultsBackend {
    const char* name;
    std::unique_ptr<UserDefaults> (*open)(const std::filesystem::path& folder);
    void (*breakWrites)(UserDefaults& defaults, const std::filesystem::path& folder);
    std::optional<std::string> (*readAside)(UserDefaults& defaults, const std::filesystem::path& aside);
};

const DefaultsBackend kDefaultsBackends[] = {
    {"File", [](const std::filesystem::path& folder) { return openFileUserDefaults(folder / "Corvana"); },
     [](UserDefaults&, const std::filesystem::path& folder) {
         // Writers take the lock file first; a folder in its place refuses every one of them, even root.
         const std::filesystem::path lock = folder / "Corvana" / "defaults.json.lock";
         std::filesystem::remove(lock);
         std::filesystem::create_directories(lock);
     },
     [](UserDefaults&, const std::filesystem::path& aside) { return readWholeFile(aside); }},
    {"Memory",
     [](const std::filesystem::path&) -> std::unique_ptr<UserDefaults> {
         return std::make_unique<MemoryUserDefaults>();
     },
     [](UserDefaults& defaults, const std::filesystem::path&) {
         static_cast<MemoryUserDefaults&>(defaults).failWrites = true;
     },
     [](UserDefaults& defaults, const std::filesystem::path& aside) -> std::optional<std::string> {
         for (const auto& [name, text] : static_cast<MemoryUserDefaults&>(defaults).keptAside)
             if (name == aside) return text;
         return std::nullopt;
     }},
};

class UserDefaultsConformanceTest : public ::testing::TestWithParam<DefaultsBackend> {
protected:
    void SetUp() override { defaults = GetParam().open(folder.path); }

    DefaultsFolder folder;
    std::unique_ptr<UserDefaults> defaults;
};

constexpr char kRawBytes[] = "\x00\xff\xfe\"\\\n\t\x01 end";

TEST_P(UserDefaultsConformanceTest, ValuesComeBackByteExactUnderTheirOwnType) {
    EXPECT_FALSE(defaults->stringForKey("preferences"));
    EXPECT_FALSE(defaults->integerForKey("appScreenIndex"));
    // Texts a JSON reader refuses, with a zero byte, invalid UTF-8 and control characters.
    const std::string texts[] = {
        std::string("{\"general\": {\"name\": \"a\",}} // trailing"),
        std::string(kRawBytes, sizeof kRawBytes - 1),
        std::string(),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(defaults->setString("preferences", text));
        EXPECT_EQ(defaults->stringForKey("preferences"), text);
    }
    for (int64_t value : {int64_t(-3), int64_t(0), INT64_MAX, INT64_MIN}) {
        SCOPED_TRACE(value);
        ASSERT_TRUE(defaults->setInteger("appScreenIndex", value));
        EXPECT_EQ(defaults->integerForKey("appScreenIndex"), value);
    }
    // A value is read only as the type it was stored as.
    EXPECT_FALSE(defaults->stringForKey("appScreenIndex"));
    EXPECT_FALSE(defaults->integerForKey("preferences"));
    // A new type replaces the old one.
    ASSERT_TRUE(defaults->setInteger("preferences", 7));
    EXPECT_EQ(defaults->integerForKey("preferences"), 7);
    EXPECT_FALSE(defaults->stringForKey("preferences"));
    EXPECT_FALSE(defaults->integerForKey("missing"));
}

TEST_P(UserDefaultsConformanceTest, AFailedWriteAnswersFalseAndKeepsTheOldValue) {
    ASSERT_TRUE(defaults->setString("preferences", "{\"kept\":1}"));
    ASSERT_TRUE(defaults->setInteger("appScreenIndex", 2));
    GetParam().breakWrites(*defaults, folder.path);
    EXPECT_FALSE(defaults->setString("preferences", "{\"lost\":1}"));
    EXPECT_FALSE(defaults->setInteger("appScreenIndex", 5));
    EXPECT_FALSE(defaults->setString("added", "x"));
    EXPECT_EQ(defaults->stringForKey("preferences"), "{\"kept\":1}");
    EXPECT_EQ(defaults->integerForKey("appScreenIndex"), 2);
    EXPECT_FALSE(defaults->stringForKey("added"));
}

TEST_P(UserDefaultsConformanceTest, TextsSetAsideAreKeptApartUnderTheirStem) {
    const std::string odd(kRawBytes, sizeof kRawBytes - 1);
    const std::filesystem::path first = defaults->keepAside("preferences", ".json", odd);
    const std::filesystem::path second = defaults->keepAside("preferences", ".json", "second");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_NE(first, second);
    for (const auto& path : {first, second}) {
        const std::string name = path.filename().string();
        EXPECT_EQ(name.rfind("preferences-", 0), 0u) << name;
        EXPECT_TRUE(name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0) << name;
    }
    EXPECT_EQ(GetParam().readAside(*defaults, first), odd);
    EXPECT_EQ(GetParam().readAside(*defaults, second), "second");
    // Setting texts aside leaves the values alone.
    EXPECT_FALSE(defaults->stringForKey("preferences"));
}

INSTANTIATE_TEST_SUITE_P(Backends, UserDefaultsConformanceTest, ::testing::ValuesIn(kDefaultsBackends),
                         [](const auto& info) { return std::string(info.param.name); });

// The build's dictionary and the map that tests put in its place, filled with this build's values.
struct BundleBackend {
    const char* name;
    const BundleInfo& (*info)();
};

const BundleInfo& mapBundleInfo() {
    static const MapBundleInfo info([] {
        std::map<std::string, std::string> values;
        for (const char* key : {"CFBundleIdentifier", "CFBundleName", "CFBundleVersion", "CFBundleShortVersionString",
                                "CFBundleIconFile", "AppNameLong", "AppNameShort", "ServiceWebTitle",
                                "ServiceWebAddress", "ServiceBaseURL", "PreferencesVersion", "ConfigurationFileURL"})
            if (auto value = buildBundleInfo().value(key)) values.emplace(key, *value);
        return values;
    }());
    return info;
}

const BundleBackend kBundleBackends[] = {{"Build", &buildBundleInfo}, {"Map", &mapBundleInfo}};

class BundleInfoConformanceTest : public ::testing::TestWithParam<BundleBackend> {};

TEST_P(BundleInfoConformanceTest, NamesAndAddressesAreSetAndUnknownKeysAreNot) {
    const BundleInfo& info = GetParam().info();
    // The application's folders, log file and instance are named after these.
    for (const char* key : {"CFBundleIdentifier", "CFBundleName", "CFBundleVersion", "ServiceBaseURL"}) {
        SCOPED_TRACE(key);
        const auto value = info.value(key);
        ASSERT_TRUE(value);
        EXPECT_FALSE(value->empty());
    }
    // Folder and file names are made of these two.
    EXPECT_EQ(info.value("CFBundleIdentifier")->find('/'), std::string::npos);
    EXPECT_EQ(info.value("CFBundleName")->find('/'), std::string::npos);
    const auto version = info.value("CFBundleVersion");
    ASSERT_TRUE(version);
    EXPECT_EQ(std::count(version->begin(), version->end(), '.'), 2) << *version;  // major.minor.build
    EXPECT_EQ(info.value("ServiceBaseURL")->rfind("https://", 0), 0u);
    EXPECT_FALSE(info.value("NoSuchKey"));
    EXPECT_FALSE(info.value(""));
    EXPECT_FALSE(info.value("cfbundleidentifier"));  // keys are exact
}

INSTANTIATE_TEST_SUITE_P(Backends, BundleInfoConformanceTest, ::testing::ValuesIn(kBundleBackends),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cvn::appkit
