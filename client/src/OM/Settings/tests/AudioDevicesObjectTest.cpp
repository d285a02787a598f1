/*
 * Checks the audio devices and connection check objects as a page script meets them, through
 * properties of ScriptOM and calls by method name. Recording controllers stand behind ScriptOM's
 * static sources, so a test can compare what the script passed with what the controller received.
 * In the other direction a test edits the recorder's state and reads it back through getState. The
 * sources are static and capture the fixture, which therefore has to clear them when it goes.
 */
#include "OM/Settings/AudioDevices.h"

#include "OM/ScriptOM.h"

#include "Composition/Composition.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Backend.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using sciter::value;
using Kit = cvn::uikit::Kit;

// Writes each command down as one line of text with its converted argument, device names in
// brackets so that an empty or padded name would show. The two getters answer from the fields and
// leave no line.
class RecordingAudio final : public Audio::IAudioDevicesController {
public:
    State getState() override { return state; }
    void enableAuxEvents(bool e) override { calls.push_back("enableAuxEvents " + b(e)); }
    void setPlayoutDevice(const std::string& n) override { calls.push_back("setPlayoutDevice [" + n + "]"); }
    void setPlayoutDeviceVolume(uint32_t v) override { calls.push_back("setPlayoutDeviceVolume " + std::to_string(v)); }
    void checkPlayoutDevice(bool n) override { calls.push_back("checkPlayoutDevice " + b(n)); }
    void setRecordDevice(const std::string& n) override { calls.push_back("setRecordDevice [" + n + "]"); }
    void setAutoAdjustLevel(bool e) override { calls.push_back("setAutoAdjustLevel " + b(e)); }
    void setRecordDeviceVolume(uint32_t v) override { calls.push_back("setRecordDeviceVolume " + std::to_string(v)); }
    void enablePtt(bool e) override { calls.push_back("enablePtt " + b(e)); }
    void checkRecordDevice(bool n) override { calls.push_back("checkRecordDevice " + b(n)); }
    void openSystemPreferences() override { calls.push_back("openSystemPreferences"); }
    // Also remembers the value, so that getKrispEnabled can later show a setting made through the
    // script.
    void setKrispEnabled(bool e) override {
        krisp = e;
        calls.push_back("setKrispEnabled " + b(e));
    }
    bool getKrispEnabled() override { return krisp; }

    static std::string b(bool v) { return v ? "true" : "false"; }
    State state;
    bool krisp = false;
    std::vector<std::string> calls;
};

// Logs start and stop, and hands out a state that the tests overwrite directly.
class RecordingCheck final : public CheckConnection::ICheckConnectionController {
public:
    void start() override { calls.push_back("start"); }
    void stop() override { calls.push_back("stop"); }
    CheckConnection::State getState() override { return state; }
    CheckConnection::State state;
    std::vector<std::string> calls;
};

class AudioDevicesObjectTest : public ::testing::Test {
protected:
    // The sources return the members at the time of the call, so a test may still change the
    // recorders' state after the root exists.
    AudioDevicesObjectTest() {
        ScriptOM::audioDevicesController = [this] { return audio; };
        ScriptOM::checkConnectionController = [this] { return check; };
        root = new ScriptOM();
    }
    ~AudioDevicesObjectTest() override {
        // The root is released while its sources and the application are still in place. The
        // sources are cleared next because they capture this fixture and would outlive it.
        root = nullptr;
        ScriptOM::audioDevicesController = nullptr;
        ScriptOM::checkConnectionController = nullptr;
        Application::resetForTesting();
    }

    // Declared first, so the main loop exists before the other members and is destroyed after
    // them.
    cvn::mainloop::TestMainLoop loop;
    std::shared_ptr<RecordingAudio> audio = std::make_shared<RecordingAudio>();
    std::shared_ptr<RecordingCheck> check = std::make_shared<RecordingCheck>();
    sciter::om::hasset<ScriptOM> root;
};

// Pins how loosely typed script arguments become C++ ones, and that repeated reads of the property
// give the same object.
TEST_F(AudioDevicesObjectTest, ArgumentsReachTheController) {
    const value devices = Kit::getProperty(root.ptr(), "audioDevices");
    ASSERT_TRUE(devices.is_asset());
    EXPECT_EQ(devices.get_asset(), Kit::getProperty(root.ptr(), "audioDevices").get_asset());
    struct Case {
        const char* method;
        std::vector<value> args;
        std::string call;
    };
    // A string is not read as a flag or a number: "yes" gives false and "50" gives volume 0, while
    // the number 70 gives 70. A number does become a device name, 5 giving [5]. A left out
    // argument means false for enableAuxEvents but true for the two device checks. The
    // setKrispEnabled row must leave the setting on, because the check after the loop reads it.
    const Case cases[] = {
        {"enableAuxEvents", {value("yes")}, "enableAuxEvents false"},
        {"enableAuxEvents", {value(1)}, "enableAuxEvents true"},
        {"enableAuxEvents", {value(true)}, "enableAuxEvents true"},
        {"enableAuxEvents", {}, "enableAuxEvents false"},
        {"setPlayoutDeviceVolume", {value("50")}, "setPlayoutDeviceVolume 0"},
        {"setPlayoutDeviceVolume", {value(70)}, "setPlayoutDeviceVolume 70"},
        {"setRecordDeviceVolume", {value(30)}, "setRecordDeviceVolume 30"},
        {"setPlayoutDevice", {value("Same as System")}, "setPlayoutDevice [Same as System]"},
        {"setRecordDevice", {value(5)}, "setRecordDevice [5]"},
        {"checkPlayoutDevice", {}, "checkPlayoutDevice true"},
        {"checkRecordDevice", {}, "checkRecordDevice true"},
        {"setAutoAdjustLevel", {value(true)}, "setAutoAdjustLevel true"},
        {"enablePtt", {value(0)}, "enablePtt false"},
        {"openSystemPreferences", {}, "openSystemPreferences"},
        {"setKrispEnabled", {value(true)}, "setKrispEnabled true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        // Cleared for each row, so the comparison with a one-element list also proves that one
        // script call makes exactly one controller call.
        audio->calls.clear();
        const value r = Kit::callMethod(devices.get_asset(), c.method, c.args);
        EXPECT_TRUE(r.is_undefined());
        EXPECT_EQ(audio->calls, std::vector<std::string>{c.call});
    }
    // The recorder starts with false, so true here can only come from the setKrispEnabled row
    // above, and it must arrive as a real boolean.
    const value krisp = Kit::callMethod(devices.get_asset(), "getKrispEnabled", {});
    EXPECT_TRUE(krisp.is_bool());
    EXPECT_TRUE(krisp.get_bool());
}

// A playout list nobody has filled reads as undefined, not as an empty array, so pages have to
// allow for both. The state is fetched again after the edit because the first value was taken
// before it.
TEST_F(AudioDevicesObjectTest, AudioState) {
    const value devices = Kit::getProperty(root.ptr(), "audioDevices");
    value s = Kit::callMethod(devices.get_asset(), "getState", {});
    EXPECT_TRUE(s.get_item("playoutDevicesList").is_undefined());
    EXPECT_EQ(s.get_item("playoutDeviceVolume").to_json_literal(), "100");
    audio->state.recordDevicesList = {"Same as System", "Mic"};
    s = Kit::callMethod(devices.get_asset(), "getState", {});
    EXPECT_EQ(s.get_item("recordDevicesList").to_json_literal(), R"(["Same as System","Mic"])");
    ASSERT_NE(s.map_items(), nullptr);
    // Counts the keys, so a field added to or dropped from what scripts see fails here even if no
    // other check names it.
    EXPECT_EQ(s.map_items()->size(), 15u);
}

TEST_F(AudioDevicesObjectTest, CheckConnection) {
    const value object = Kit::getProperty(root.ptr(), "checkConnection");
    ASSERT_TRUE(object.is_asset());
    Kit::callMethod(object.get_asset(), "start", {});
    Kit::callMethod(object.get_asset(), "stop", {});
    EXPECT_EQ(check->calls, (std::vector<std::string>{"start", "stop"}));

    // Comparing the whole literal pins key names, nesting and key order along with the defaults.
    // The report names online_configuration before anything has failed, so a page cannot take
    // failedTest alone as a sign of failure.
    EXPECT_EQ(Kit::callMethod(object.get_asset(), "getState", {}).to_json_literal(),
              R"({"onlineConfiguration":"pending","webServices":"pending","mediaServer":"pending",)"
              R"("availableBandwidth":"pending","report":{"failedTest":"online_configuration","message":""},)"
              R"("latency":"","uploadSpeed":"","downloadSpeed":""})");
    check->state.webServices = CheckConnection::State::fail;
    // 9 lies outside the known states and has to read as pending instead of failing the whole
    // conversion.
    check->state.mediaServer = CheckConnection::State::TestState(9);
    check->state.report = {CheckConnection::State::media_server, "no route"};
    const value s = Kit::callMethod(object.get_asset(), "getState", {});
    EXPECT_EQ(s.get_item("webServices").get_chars(), "fail");
    EXPECT_EQ(s.get_item("mediaServer").get_chars(), "pending");
    EXPECT_EQ(s.get_item("report").get_item("failedTest").get_chars(), "media_server");
}

// The script names of the test states and test names, with the values outside the tables; 4 is what the report
// holds while no test has failed.
TEST_F(AudioDevicesObjectTest, CheckConnectionNameTables) {
    const value object = Kit::getProperty(root.ptr(), "checkConnection");
    ASSERT_TRUE(object.is_asset());
    EXPECT_EQ(Kit::getProperty(root.ptr(), "checkConnection").get_asset(), object.get_asset());
    struct Row {
        int value;
        const char* state;
        const char* name;
    };
    // Values 0 to 3 each have a name in both tables. The rest, 4, -1 and 1000, fall back to the
    // first entry of each, so 4 gives pending and online_configuration just as 0 does.
    for (const Row& r : {Row{0, "pending", "online_configuration"}, Row{1, "in_progress", "web_services"},
                         Row{2, "fail", "media_server"}, Row{3, "success", "available_bandwidth"},
                         Row{4, "pending", "online_configuration"}, Row{-1, "pending", "online_configuration"},
                         Row{1000, "pending", "online_configuration"}}) {
        SCOPED_TRACE(r.value);
        const auto state = CheckConnection::State::TestState(r.value);
        // One value goes into all four states, so every row checks that each field is translated
        // by the same names.
        check->state.onlineConfiguration = check->state.webServices = check->state.mediaServer =
            check->state.availableBandwidth = state;
        check->state.report = {CheckConnection::State::TestName(r.value), ""};
        const value s = Kit::callMethod(object.get_asset(), "getState", {});
        for (const char* key : {"onlineConfiguration", "webServices", "mediaServer", "availableBandwidth"})
            EXPECT_EQ(s.get_item(key).get_chars(), r.state) << key;
        EXPECT_EQ(s.get_item("report").get_item("failedTest").get_chars(), r.name);
    }
}

// Absence comes in two forms, a source that is empty and a source that returns a null pointer.
// Both must read as undefined, which a script can test for.
TEST_F(AudioDevicesObjectTest, AbsentControllersReadUndefined) {
    ScriptOM::audioDevicesController = nullptr;
    ScriptOM::checkConnectionController = [] { return std::shared_ptr<CheckConnection::ICheckConnectionController>(); };
    // A second root, made after the sources changed, keeps anything the fixture's root may already
    // hold out of the check.
    sciter::om::hasset<ScriptOM> bare(new ScriptOM());
    EXPECT_TRUE(Kit::getProperty(bare.ptr(), "audioDevices").is_undefined());
    EXPECT_TRUE(Kit::getProperty(bare.ptr(), "checkConnection").is_undefined());
}

}  // namespace
