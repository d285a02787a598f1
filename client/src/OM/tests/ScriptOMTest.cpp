/*
 * Checks the root object of the script interface: its children, its maps and its helper methods
 * for file sizes, GUIDs and remote files. The root gets its parts through static hooks on
 * ScriptOM, so the tests swap hooks and then create roots to see what these offer. Objects handed
 * out as children keep their identity between reads, while maps are compared by content. As the
 * hooks and the remote file container are global, whoever sets one has to put it back before the
 * objects it captures are gone.
 */
#include "OM/ScriptOM.h"

#include "Composition/Composition.h"
#include "RemoteFile/IRemoteFileContainer.h"
#include "Screen/ScreenController.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Backend.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using cvn::uikit::Kit;
using sciter::value;

class ScriptOMTest : public ::testing::Test {
protected:
    ScriptOMTest() {
        // Built with empty services: these tests need the controller's state, not its effects
        // outside.
        controller = std::make_shared<Screen::ScreenController>(Screen::ScreenServices{});
        // Has to be set before the root is made, so the root finds this controller and not the
        // application's.
        ScriptOM::screenController = [this] { return controller; };
        root = new ScriptOM();
        // The process id in the name keeps test processes that run at the same time out of each
        // other's folder.
        dir = std::filesystem::temp_directory_path() / ("cvn-om-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    // The root goes while the hook still points to this fixture. Then the hook gets back a
    // function that does not capture the fixture, which is about to end.
    ~ScriptOMTest() override {
        root = nullptr;
        ScriptOM::screenController = [] { return Screen::getScreen(); };
        std::filesystem::remove_all(dir);
        Application::resetForTesting();
    }
    std::string sizedFile(const char* name, std::uintmax_t size) {
        const auto path = dir / name;
        // resize_file works on an existing file, so an empty one is created and closed first.
        std::ofstream(path).close();
        std::filesystem::resize_file(path, size);  // sparse: no disk is used
        return path.string();
    }

    cvn::mainloop::TestMainLoop loop;
    std::shared_ptr<Screen::ScreenController> controller;
    sciter::om::hasset<ScriptOM> root;
    std::filesystem::path dir;
};

TEST_F(ScriptOMTest, ChildrenAreMadeOnceAndMapsAfreshOnEveryRead) {
    const value first = Kit::getProperty(root.ptr(), "screen");
    ASSERT_TRUE(first.is_asset());
    // Same address on the second read: the child is made once and kept by the root.
    EXPECT_EQ(first.get_asset(), Kit::getProperty(root.ptr(), "screen").get_asset());
    EXPECT_EQ(Kit::callMethod(first.get_asset(), "getState", {}).get_item("currentScreen"), value("home"));

    const value url = Kit::getProperty(root.ptr(), "url");
    // Compared as maps, by content; nothing here depends on whether it is the same map.
    EXPECT_EQ(url, Kit::getProperty(root.ptr(), "url"));
    EXPECT_EQ(url.get_item("app_store"), value(""));
    EXPECT_EQ(Kit::getProperty(root.ptr(), "appName"), value("Corvana"));
    EXPECT_EQ(Kit::getProperty(root.ptr(), "appTag"), value("plenaro"));

    // Without a screen controller there is no screen object.
    ScriptOM::screenController = nullptr;
    sciter::om::hasset<ScriptOM> bare(new ScriptOM());
    EXPECT_TRUE(Kit::getProperty(bare.ptr(), "screen").is_undefined());
}

TEST_F(ScriptOMTest, FileSizesBelowTwoGigabytesOnlyAndAMissingFileIsAnError) {
    struct Case {
        const char* name;
        std::uintmax_t size;
        value expected;
    };
    // The limit is the largest signed 32-bit number: 2147483647 bytes come back as they are, one
    // byte more gives -1. The last row, 3 * 2^30 = 3221225472, lies well beyond it.
    for (const Case& c : {Case{"empty", 0, value(0)}, Case{"largest", 2147483647u, value(2147483647)},
                          Case{"too-large", 2147483648u, value(-1)}, Case{"huge", 3ull << 30, value(-1)}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Kit::callMethod(root.ptr(), "getFileSize", {value(sizedFile(c.name, c.size))}), c.expected);
    }
    // A missing file must not look like a file that is too large, so it gives an error string
    // instead of -1, with the path in its text.
    const value missing = Kit::callMethod(root.ptr(), "getFileSize", {value((dir / "nothere").string())});
    EXPECT_TRUE(missing.is_error_string());
    EXPECT_NE(missing.get_chars().find("nothere"), std::string::npos);
}

TEST_F(ScriptOMTest, GuidsAreRandomVersionFourInLowerCase) {
    const std::string a = Kit::callMethod(root.ptr(), "generateGUID", {}).get_chars();
    const std::string b = Kit::callMethod(root.ptr(), "generateGUID", {}).get_chars();
    EXPECT_NE(a, b);
    ASSERT_EQ(a.size(), 36u);
    // 36 characters are 32 hex digits and four dashes, which makes groups of 8, 4, 4, 4 and 12.
    for (size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(a[i], '-');
    // The first digit of the third group is the version. The first digit of the fourth carries the
    // variant, whose two top bits are 10, leaving 8, 9, a or b.
    EXPECT_EQ(a[14], '4');
    EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef-"), std::string::npos);
}

// An avatar that a container could know, asked for while none is set: the answer is undefined, not
// an error.
TEST_F(ScriptOMTest, FetchDataKnowsNoRemoteFileWithoutAContainer) {
    value request = value::make_map();
    request.set_item("type_id", value("avatar"));
    request.set_item("object_id", value("42"));
    EXPECT_TRUE(Kit::callMethod(root.ptr(), "fetchData", {request}).is_undefined());
}

// A container that knows the avatars of users 42 (ready) and 18446744073709551615 (pending) and one attachment.
class KnownFiles final : public RemoteFile::IRemoteFileContainer {
public:
    std::shared_ptr<RemoteFile::AvatarFile> getAvatar(unsigned long long id) override {
        // Noted before the answer is chosen, so ids without a file are listed too.
        asked.push_back(id);
        if (id == 42) return ready;
        // A file made from the id alone has no path yet and reads as "pending"; the one made from
        // a path reads as "ready".
        if (id == std::numeric_limits<uint64_t>::max()) return std::make_shared<RemoteFile::AvatarFile>(id);
        return nullptr;
    }
    std::shared_ptr<RemoteFile::Attachment> getAttachment(const std::string& sid) override {
        return sid == "sid-1" ? attachment : nullptr;
    }
    bool load(std::shared_ptr<RemoteFile::RawRequest>) override { return false; }

    std::shared_ptr<RemoteFile::AvatarFile> ready = [] {
        auto file = std::make_shared<RemoteFile::AvatarFile>(std::string("/data/avatars/42.png"));
        file->setShowHeartBadge(true);
        return file;
    }();
    // Only its address is handed on: the attachment itself belongs to the attachments on disk.
    std::shared_ptr<int> owner = std::make_shared<int>(0);
    // Uses the aliasing form of shared_ptr: it shares ownership with owner but carries the address
    // under another type. Nothing may read through it, since there is only an int behind it. It
    // has to be declared after owner, because members are initialised in that order.
    std::shared_ptr<RemoteFile::Attachment> attachment{owner, reinterpret_cast<RemoteFile::Attachment*>(owner.get())};
    std::vector<unsigned long long> asked;
};

TEST_F(ScriptOMTest, FetchDataAnswersTheContainersAvatarsAndAttachments) {
    KnownFiles files;
    // The container is kept as a plain pointer to a local, so it is taken out again at the end of
    // the test.
    RemoteFile::setContainer(&files);
    std::vector<RemoteFile::Attachment*> wrapped;
    // Records the address it gets and returns a marker text, so the result shows that fetchData
    // passes on what the hook returns. It captures a local and is cleared at the end.
    ScriptOM::attachmentResult = [&](std::shared_ptr<RemoteFile::Attachment> a) {
        wrapped.push_back(a.get());
        return value("attachment object");
    };
    struct Case {
        const char* type;
        const char* id;
        const char* status;  // Of the avatar object; "" undefined, "attachment" the attachment hook's object.
    };
    // The long ids mark the edge of 64 bits: 18446744073709551615 is 2^64 - 1 and is still looked
    // up, one more is refused. "4x2" is refused as a whole and not read as 4. Type names are case
    // sensitive, so "Avatar" is unknown.
    for (const Case& c : std::initializer_list<Case>{
             {"avatar", "42", "ready"},
             {"avatar", "18446744073709551615", "pending"},
             {"avatar", "7", ""},
             {"avatar", "18446744073709551616", ""},  // too large for a user id
             {"avatar", "4x2", ""},
             {"avatar", "", ""},
             {"Avatar", "42", ""},
             {"attachment", "sid-1", "attachment"},
             {"attachment", "sid-2", ""},
             {"file", "sid-1", ""},
         }) {
        SCOPED_TRACE(std::string(c.type) + " " + c.id);
        value request = value::make_map();
        request.set_item("type_id", value(c.type));
        request.set_item("object_id", value(c.id));
        const value result = Kit::callMethod(root.ptr(), "fetchData", {request});
        if (std::string(c.status).empty()) {
            EXPECT_TRUE(result.is_undefined());
        } else if (std::string(c.status) == "attachment") {
            EXPECT_EQ(result, value("attachment object"));
        } else {
            ASSERT_TRUE(result.is_asset());
            EXPECT_EQ(Kit::getProperty(result.get_asset(), "status"), value(c.status));
        }
    }
    // Bad ids never reach the container; each found avatar is a new object over the same file.
    EXPECT_EQ(files.asked, (std::vector<unsigned long long>{42, std::numeric_limits<uint64_t>::max(), 7}));
    // One entry: for "sid-2" the container returns null and the hook is not called at all.
    EXPECT_EQ(wrapped, (std::vector<RemoteFile::Attachment*>{files.attachment.get()}));
    value request = value::make_map();
    request.set_item("type_id", value("avatar"));
    request.set_item("object_id", value("42"));
    const value first = Kit::callMethod(root.ptr(), "fetchData", {request});
    EXPECT_NE(first.get_asset(), Kit::callMethod(root.ptr(), "fetchData", {request}).get_asset());
    EXPECT_EQ(Kit::getProperty(first.get_asset(), "path"), value("/data/avatars/42.png"));
    // An id given as a number reads as its digits.
    request.set_item("object_id", value(42));
    EXPECT_TRUE(Kit::callMethod(root.ptr(), "fetchData", {request}).is_asset());
    // Not a map: nothing.
    EXPECT_TRUE(Kit::callMethod(root.ptr(), "fetchData", {value(5)}).is_undefined());
    ScriptOM::attachmentResult = nullptr;
    RemoteFile::setContainer(nullptr);
}

// Stands in for the chat list object: counts how many live.
class CountedChats : public sciter::om::asset<CountedChats> {
public:
    // The counter belongs to the test and has to outlive the object, whose destructor still writes
    // to it.
    explicit CountedChats(int* live) : m_live(live) { ++*m_live; }
    ~CountedChats() override { --*m_live; }
    som_passport_t* asset_get_passport() const override {
        static sciter::om::passport_def def("Chats", {}, {});
        return def.get();
    }

private:
    int* m_live;
};

TEST_F(ScriptOMTest, ChatsIsMadeOnceAControllerExistsAndKeptForTheRootsLife) {
    int asked = 0, live = 0;
    // Hides the fixture's member of the same name. It stands for whether the chats hook can supply
    // an object yet.
    bool controller = false;
    ScriptOM::chatsObject = [&] {
        ++asked;
        // Returns undefined until the flag is set, then an object that raises live as long as it
        // exists.
        return controller ? value::wrap_asset(new CountedChats(&live)) : value();
    };
    {
        sciter::om::hasset<ScriptOM> own(new ScriptOM());
        // No controller yet: undefined, and asked again on the next read.
        EXPECT_TRUE(Kit::getProperty(own.ptr(), "chats").is_undefined());
        controller = true;
        const value first = Kit::getProperty(own.ptr(), "chats");
        ASSERT_TRUE(first.is_asset());
        EXPECT_EQ(first.get_asset(), Kit::getProperty(own.ptr(), "chats").get_asset());
        // Three reads but two questions: the first got undefined, the second got the object, and
        // the third was answered from the root's kept one.
        EXPECT_EQ(asked, 2);
        EXPECT_EQ(live, 1);
    }
    // The root's reference went with it.
    EXPECT_EQ(live, 0);
    // The hook captures this test's locals by reference, so it must not stay set after them.
    ScriptOM::chatsObject = nullptr;
}

TEST_F(ScriptOMTest, ChildrenOutsideThisBuildAreUndefinedAndMapsAreBuiltOnEveryRead) {
    // No hooks for these children are set in this test, and each must then read as undefined
    // rather than fail.
    for (const char* name : {"meeting", "chats", "settings", "audioDevices", "videoDevices", "virtualBackground",
                             "reportIssue", "phone", "contacts", "checkConnection"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Kit::getProperty(root.ptr(), name).is_undefined());
    }
    // The account is there without any hook and keeps its identity like the other children.
    const value account = Kit::getProperty(root.ptr(), "account");
    ASSERT_TRUE(account.is_asset());
    EXPECT_EQ(account.get_asset(), Kit::getProperty(root.ptr(), "account").get_asset());

    // No application object: every folder empty and not ready, keys in their published order.
    const value paths = Kit::getProperty(root.ptr(), "appPaths");
    std::vector<std::string> keys;
    for (const auto& [key, v] : *paths.map_items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"downloads", "avatars", "voicemails", "resources", "ringtones",
                                              "attachments", "ready"}));
    EXPECT_EQ(paths.get_item("ready"), value(false));
    EXPECT_EQ(paths, Kit::getProperty(root.ptr(), "appPaths"));
}

}  // namespace
