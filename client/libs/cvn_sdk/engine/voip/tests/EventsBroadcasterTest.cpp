#include "cvn_voip_core/EventsBroadcaster.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// A temporary folder named by TMPDIR for the test's length, with an optional listener bound in it.
class EventsBroadcasterTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/cvn-events-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        if (const char* old = std::getenv("TMPDIR")) m_oldTmpDir = old;
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) m_oldRuntimeDir = old;
        setTmpDir(m_dir);
        // Without a private runtime folder the events go to the temporary folder.
        unsetenv("XDG_RUNTIME_DIR");
    }
    void TearDown() override {
        if (m_listener >= 0) close(m_listener);
        if (m_second >= 0) close(m_second);
        restore("TMPDIR", m_oldTmpDir);
        restore("XDG_RUNTIME_DIR", m_oldRuntimeDir);
        std::filesystem::remove_all(m_dir);
    }
    static void restore(const char* name, const std::string& value) {
        if (value.empty())
            unsetenv(name);
        else
            setenv(name, value.c_str(), 1);
    }
    static void setTmpDir(const std::string& dir) { setenv("TMPDIR", dir.c_str(), 1); }
    // The user's own folder in the temporary one, where the events go without a private runtime folder.
    std::string ownFolder() const { return m_dir + "/corvana-" + std::to_string(geteuid()); }
    // A listener on dazuzar.events in the folder.
    static int bound(const std::string& folder) {
        int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string path = folder + "/dazuzar.events";
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        return fd;
    }
    void listen() {
        mkdir(ownFolder().c_str(), 0700);
        m_listener = bound(ownFolder());
    }
    // One datagram, or empty when none arrives within the bound.
    static std::string receiveOn(int fd, int boundMs = 5000) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, boundMs) != 1) return {};
        char buffer[64];
        ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        return n > 0 ? std::string(buffer, size_t(n)) : std::string();
    }
    std::string receive() { return receiveOn(m_listener); }

    std::string m_dir;
    std::string m_oldTmpDir;
    std::string m_oldRuntimeDir;
    int m_listener = -1;
    int m_second = -1;
};

TEST_F(EventsBroadcasterTest, EventsGoToThePrivateRuntimeFolderWhenThereIsOne) {
    const std::string runtime = m_dir + "/run";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    ASSERT_EQ(chmod(runtime.c_str(), 0700), 0);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // Another user may have bound the shared name first: it must hear nothing.
    m_listener = bound(m_dir);
    m_second = bound(runtime);
    vz::EventsBroadcaster::onCameraStateChanged(true);
    EXPECT_EQ(receiveOn(m_second), std::string("\x01\x01\x01\x00\x01", 5));
    EXPECT_EQ(receiveOn(m_listener, 200), "");

    // A runtime folder that others may enter is no private place: the user's own folder in the temporary one is
    // used, made for the user alone, and the shared name still hears nothing.
    ASSERT_EQ(chmod(runtime.c_str(), 0755), 0);
    mkdir(ownFolder().c_str(), 0700);
    const int own = bound(ownFolder());
    vz::EventsBroadcaster::onCameraStateChanged(false);
    EXPECT_EQ(receiveOn(own), std::string("\x01\x01\x01\x00\x00", 5));
    EXPECT_EQ(receiveOn(m_second, 200), "");
    // A relative value is no runtime folder either.
    ASSERT_EQ(chmod(runtime.c_str(), 0700), 0);
    setenv("XDG_RUNTIME_DIR", "run", 1);
    vz::EventsBroadcaster::onCameraStateChanged(true);
    EXPECT_EQ(receiveOn(own), std::string("\x01\x01\x01\x00\x01", 5));
    EXPECT_EQ(receiveOn(m_listener, 200), "");
    close(own);
}

TEST_F(EventsBroadcasterTest, WithoutARuntimeFolderEventsStayInAFolderOfTheUsersOwn) {
    // Made on first use, for this user alone.
    m_listener = bound(m_dir);
    vz::EventsBroadcaster::onCameraStateChanged(true);
    struct stat st {};
    ASSERT_EQ(lstat(ownFolder().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(receiveOn(m_listener, 200), "");

    // The name taken by a folder others may enter, or by a link to another place: nothing goes there, and the events
    // go to a folder of this user's own beside it instead.
    for (bool asLink : {false, true}) {
        SCOPED_TRACE(asLink ? "link" : "open folder");
        std::filesystem::remove_all(ownFolder());
        for (const auto& entry : std::filesystem::directory_iterator(m_dir))
            if (entry.path().filename().string().rfind("corvana-", 0) == 0) std::filesystem::remove_all(entry.path());
        const std::string elsewhere = m_dir + "/elsewhere";
        std::filesystem::remove_all(elsewhere);
        ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
        if (asLink) {
            ASSERT_EQ(symlink(elsewhere.c_str(), ownFolder().c_str()), 0);
        } else {
            ASSERT_EQ(mkdir(ownFolder().c_str(), 0700), 0);
            ASSERT_EQ(chmod(ownFolder().c_str(), 0777), 0);
        }
        const int taken = bound(asLink ? elsewhere : ownFolder());
        vz::EventsBroadcaster::onCameraStateChanged(true);
        std::string standIn;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir))
            if (entry.path().filename().string().rfind("corvana-" + std::to_string(geteuid()) + ".", 0) == 0)
                standIn = entry.path().string();
        ASSERT_FALSE(standIn.empty());
        ASSERT_EQ(lstat(standIn.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, geteuid());
        const int own = bound(standIn);
        vz::EventsBroadcaster::onCameraStateChanged(false);
        EXPECT_EQ(receiveOn(own), std::string("\x01\x01\x01\x00\x00", 5));
        EXPECT_EQ(receiveOn(taken, 200), "");
        close(own);
        close(taken);
    }
}

TEST_F(EventsBroadcasterTest, CameraStatesArriveAsFiveByteDatagrams) {
    listen();
    vz::EventsBroadcaster::onCameraStateChanged(true);
    vz::EventsBroadcaster::onCameraStateChanged(false);
    EXPECT_EQ(receive(), std::string("\x01\x01\x01\x00\x01", 5));
    EXPECT_EQ(receive(), std::string("\x01\x01\x01\x00\x00", 5));
}

TEST_F(EventsBroadcasterTest, FailuresAreLoggedAndTheCallerGoesOn) {
    struct Case {
        const char* name;
        std::string tmpDir;
        const char* text;
    };
    const Case cases[] = {
        // Rows alternate their texts: the logger folds a line that repeats the one before.
        {"missing folder", m_dir + "/missing", "Failed to send event(1): "},
        {"no listener", m_dir, "Failed to send event(1): No such file or directory"},
        {"empty TMPDIR", "", "Failed to send event(1): "},
        {"path of 104 bytes", m_dir + "/" + std::string(104 - m_dir.size() - 1 - 15, 'd'),
         "Failed to send event(1): File name too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.tmpDir.empty() && c.tmpDir != m_dir && c.tmpDir.find("missing") == std::string::npos)
            std::filesystem::create_directory(c.tmpDir);
        setTmpDir(c.tmpDir);
        cvn::testing::LogCapture log;
        vz::EventsBroadcaster::onCameraStateChanged(true);
        EXPECT_TRUE(log.contains(Log::FLT, c.text));
    }
}

TEST_F(EventsBroadcasterTest, AListenerThatNeverReadsDoesNotStallTheSender) {
    listen();
    cvn::testing::LogCapture log;
    for (int i = 0; i < 5000; ++i) vz::EventsBroadcaster::onCameraStateChanged(i % 2 == 0);
    EXPECT_TRUE(log.contains(Log::FLT, "Failed to send event(1): "));
    EXPECT_EQ(receive(), std::string("\x01\x01\x01\x00\x01", 5));
}

}  // namespace
