// The local files of a drop's URIs, as the kit hands them to a page.
#include "DroppedFiles.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(DroppedFilesTest, OnlyExistingFilesOfThisMachineAreTaken) {
    char pattern[] = "/tmp/cvn-dropped-XXXXXX";
    // mkdtemp writes the unique name over the six X's in place, so the pattern has to be a
    // writable array, and dir can be copied from it only after this call.
    ASSERT_NE(nullptr, mkdtemp(pattern));
    const std::string dir = pattern;
    std::ofstream(dir + "/plain.txt") << "1";
    std::ofstream(dir + "/with space #1.txt") << "2";
    std::ofstream(dir + "/caf\xC3\xA9.txt") << "3";
    // The link and its target both exist, so a result that resolved the link would name plain.txt
    // and fail the case that expects link.txt.
    ASSERT_EQ(0, symlink((dir + "/plain.txt").c_str(), (dir + "/link.txt").c_str()));
    const std::string url = "file://" + dir;
    struct Case {
        const char* name;
        std::string uri;
        std::vector<std::string> paths;
    };
    // Some rejected URIs would reach a real file if decoded carelessly: "%2Fplain.txt" turns into
    // dir + "/plain.txt", and a path cut at "%00" is again plain.txt. An empty list there shows
    // that the escape itself was refused, not that the file was missing.
    const Case cases[] = {
        {"a file", url + "/plain.txt", {dir + "/plain.txt"}},
        {"escaped characters", url + "/with%20space%20%231.txt", {dir + "/with space #1.txt"}},
        {"escaped UTF-8", url + "/caf%C3%A9.txt", {dir + "/caf\xC3\xA9.txt"}},
        {"this machine by name", "file://localhost" + dir + "/plain.txt", {dir + "/plain.txt"}},
        {"a link, as the user gave it", url + "/link.txt", {dir + "/link.txt"}},
        {"another machine", "file://fileserver" + dir + "/plain.txt", {}},
        {"a missing file", url + "/gone.txt", {}},
        {"a web link", "https://example.com/plain.txt", {}},
        {"a relative file URI", "file:plain.txt", {}},
        {"an escaped separator in a name", url + "%2Fplain.txt", {}},
        {"an escaped NUL", url + "/plain.txt%00.png", {}},
        {"a bad escape", url + "/plain%zz.txt", {}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cvn::uikit::localPathsOfUris({c.uri}), c.paths);
    }
    // In the drop's order, the others left out.
    EXPECT_EQ(cvn::uikit::localPathsOfUris({url + "/caf%C3%A9.txt", "https://example.com/", url + "/plain.txt"}),
              (std::vector<std::string>{dir + "/caf\xC3\xA9.txt", dir + "/plain.txt"}));
    fs::remove_all(dir);
}

}  // namespace
