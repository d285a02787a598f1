#include "cvn_common/Log/Logger.h"
#include "cvn_platform_appkit/AtomicFile.h"
#include "cvn_platform_appkit/DefaultsFile.h"
#include "cvn_platform_appkit/UserDefaults.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

namespace cvn::appkit {
namespace {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "cvn-appkit-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

mode_t modeOf(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

constexpr char kOddBytes[] = "\x00\xff\xfe\"\\\n\t\x01 end";

TEST(UserDefaultsTest, ValuesOutliveTheirInstanceInAnOwnerOnlyFile) {
    TempFolder temp;
    const std::filesystem::path folder = temp.path / "Corvana";
    const std::string odd(kOddBytes, sizeof kOddBytes - 1);
    ASSERT_TRUE(openFileUserDefaults(folder)->setString("preferences", odd));
    ASSERT_TRUE(openFileUserDefaults(folder)->setInteger("appScreenIndex", -3));
    auto reopened = openFileUserDefaults(folder);
    EXPECT_EQ(reopened->stringForKey("preferences"), odd);
    EXPECT_EQ(reopened->integerForKey("appScreenIndex"), -3);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder / "defaults.json"), 0600u);
    // Only the defaults file and its lock: no temporary file left behind.
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 2u);
}

TEST(UserDefaultsTest, UnreadableFileIsSetAsideNotOverwritten) {
    TempFolder temp;
    const std::filesystem::path folder = temp.path / "Corvana";
    ASSERT_TRUE(ensurePrivateFolder(folder));
    const std::string broken = "{\"preferences\": \"half";
    ASSERT_TRUE(writeFileAtomically(folder / "defaults.json", broken));

    cvn::testing::LogCapture log;
    auto defaults = openFileUserDefaults(folder);
    EXPECT_FALSE(defaults->stringForKey("preferences"));
    ASSERT_TRUE(defaults->setString("preferences", "{}"));
    EXPECT_EQ(defaults->stringForKey("preferences"), "{}");

    std::filesystem::path aside;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind("defaults.json.corrupt-", 0) == 0) aside = entry.path();
    }
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(readWholeFile(aside), broken);
    EXPECT_TRUE(log.contains(Log::WRN, aside.string()));
}

TEST(UserDefaultsTest, ParserTakesOnlyOneObject) {
    struct Case {
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        {"{}", true},
        {" {\"a\":\"x\",\"a\":\"y\",\"n\":5,\"f\":1.5,\"o\":{}} \n", true},
        {"[]", false},
        {"\"text\"", false},
        {"{} {}", false},
        {"", false},
        {std::string(100, '[') + std::string(100, ']'), false},
        {"{\"a\":" + std::string(100, '[') + std::string(100, ']') + "}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto values = parseDefaultsFile(c.text);
        EXPECT_EQ(values.has_value(), c.ok);
    }
    auto values = parseDefaultsFile("{\"a\":\"x\",\"a\":\"y\",\"n\":5,\"f\":1.5}");
    ASSERT_TRUE(values);
    EXPECT_EQ(std::get<std::string>(values->at("a")), "x");
    EXPECT_EQ(std::get<int64_t>(values->at("n")), 5);
    EXPECT_EQ(values->count("f"), 0u);
}

TEST(UserDefaultsTest, KilledWriterLeavesAReadableFile) {
    TempFolder temp;
    const std::filesystem::path folder = temp.path / "Corvana";
    ASSERT_TRUE(openFileUserDefaults(folder)->setString("preferences", "start"));
    std::mt19937 random(19);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            auto defaults = openFileUserDefaults(folder);
            const std::string big(64 * 1024, 'x');
            for (int i = 0; i < 100000; ++i) {
                defaults->setString("preferences", big + std::to_string(i));
                if (::write(ready[1], "s", 1) != 1) break;
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        // Kill the writer after a random number of completed saves, most likely in the middle of the next.
        const int saves = 1 + static_cast<int>(random() % 5);
        char byte;
        for (int i = 0; i < saves && ::read(ready[0], &byte, 1) == 1; ++i) {
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(ready[0]);

        const auto text = readWholeFile(folder / "defaults.json");
        ASSERT_TRUE(text);
        auto values = parseDefaultsFile(*text);
        ASSERT_TRUE(values);
        EXPECT_EQ(values->count("preferences"), 1u);
    }
}

}  // namespace
}  // namespace cvn::appkit
