/*
 * Drives the SDK from InitAPI to ReleaseAPI and checks what each step leaves behind: the thread,
 * the io context, the module list, the log lines and the CPU text. The checks run inside the
 * child, and a case passes when the child reaches std::exit(0). State changed there, such as
 * g_events, the once-released flag or CPU_Rep, does not come back to the parent, so no case has to
 * restore it. Test modules record their callbacks in g_events, which shows the order across
 * modules.
 */
#include "cvn_apigate/rz/API.h"
#include "cvn_apigate/rz/ComponentCache.h"
#include "cvn_apigate/rz/InstructionSet.h"
#include "cvn_apigate/rz/SdkApp.h"

#include "cvn_testing/ChildCheck.h"
#include "cvn_testing/LogCapture.h"

#include "cvn_common/Log/Levels.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/make_shared.hpp>
#include <boost/smart_ptr/bad_weak_ptr.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

// Starting and releasing the SDK happens once per process: every case runs in a child of its own.
namespace {

// Filled by the declare and terminate callbacks of all test modules in one child; the relative
// order of the entries is what gets checked.
std::vector<std::string> g_events;

// Stands in for an SDK module under a name of the test's choice. It records both callbacks and
// adds one library, so a module named "screen_capture" appears in the version record as "Lib
// screen_capture".
class TestModule : public rz::SdkModule {
public:
    explicit TestModule(std::string name) : m_name(std::move(name)) {}
    const char* moduleName() const override { return m_name.c_str(); }
    void onSdkTerminate() override {
        g_events.push_back("terminate " + m_name);
        // The base class writes the "SdkModule::onSdkTerminate" log line that the module order
        // test looks for.
        SdkModule::onSdkTerminate();
    }
    void onDeclare(rz::ModuleVersion* version) override {
        g_events.push_back("declare " + m_name);
        version->addModule("Lib " + m_name, Utils::Version(1, 2, 3));
    }

private:
    std::string m_name;
};

// A component interface served through the process-wide slot, as the SDK's components are.
class TestComponent {
public:
    virtual ~TestComponent() = default;
};

// One object with two faces: the slot holds it as a TestComponent, the SDK application as an
// SdkModule. Both shared pointers count the same owner, so the object outlives the application's
// module list while the slot still refers to it.
class TestComponentModule final : public TestComponent, public TestModule {
public:
    TestComponentModule() : TestModule("meeting_client") {}
};

// The level must match exactly, the text just has to occur somewhere in the line. Checking for a
// count of 1 also catches a message that is logged twice.
size_t countLines(const cvn::testing::LogCapture& log, uint32_t level, const std::string& text) {
    size_t count = 0;
    for (const auto& line : log.lines())
        if (line.level == level && line.text.find(text) != std::string::npos) ++count;
    return count;
}

// Threads of this process with that name, as the kernel lists them.
int threadsNamed(const std::string& name) {
    // Depends on Linux's /proc. The kernel keeps at most 15 characters of a thread name, so a
    // longer name would never match; "SDKIO" fits.
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        // getline drops the newline that ends comm, so the comparison below can be exact.
        std::getline(comm, line);
        if (line == name) ++count;
    }
    return count;
}

// Where a task posted to the io context runs; empty when it does not run within the bound.
std::thread::id runsOn(boost::asio::io_context& io) {
    // The promise is shared with the posted task: if the wait below times out, the task may still
    // run later and needs a live promise to set.
    auto ran = std::make_shared<std::promise<std::thread::id>>();
    auto future = ran->get_future();
    boost::asio::post(io, [ran] { ran->set_value(std::this_thread::get_id()); });
    // An empty id is the failure value, as no running thread has it; callers compare against
    // std::thread::id().
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return {};
    return future.get();
}

// Never null, but after a release this makes a new, idle application. To see whether the old one
// is gone, a test has to keep a weak pointer taken before the release.
boost::shared_ptr<rz::SdkApp> app() { return rz::Singleton<rz::SdkApp>::instance(); }

}  // namespace

// Serves the first getComponent() call for TestComponent. It runs under the slot's lock, so it
// must not ask for the same component again. Declaring the module here ties the declaration to the
// creation: later calls find the slot filled and declare nothing.
template <>
boost::shared_ptr<TestComponent> rz::Builder<TestComponent>::create() {
    auto module = boost::make_shared<TestComponentModule>();
    // Needs the shared pointer made above, as declare() gets its reference through
    // shared_from_this().
    module->declare();
    return module;
}

namespace {

// With no context given, the SDK's thread must exist as soon as InitAPI returns and be gone as
// soon as ReleaseAPI returns, so the thread count is checked without waiting. The io pointer is
// fetched before the release and polled after it, which works because stop() retires the processor
// with its context and does not destroy it.
TEST(SdkRuntimeDeathTest, OwnThreadRunsUntilTheReleaseReturns) {
    EXPECT_EXIT(
        {
            cvn::testing::LogCapture log;
            CVN_CHILD_CHECK(threadsNamed("SDKIO") == 0);
            CVN_CHILD_CHECK(rz::InitAPI({}));
            CVN_CHILD_CHECK(threadsNamed("SDKIO") == 1);
            CVN_CHILD_CHECK(log.contains(Log::INF, "[SDK] Use default io_service"));
            CVN_CHILD_CHECK(log.contains(Log::EVT, "[SDK][API] initialization succeeded"));
            boost::asio::io_context* io = app()->getIOService();
            CVN_CHILD_CHECK(io != nullptr && app()->isStarted());
            const std::thread::id sdkThread = runsOn(*io);
            CVN_CHILD_CHECK(sdkThread != std::thread::id() && sdkThread != std::this_thread::get_id());

            CVN_CHILD_CHECK(rz::ReleaseAPI());
            CVN_CHILD_CHECK(threadsNamed("SDKIO") == 0);
            CVN_CHILD_CHECK(log.contains(Log::EVT, "[SDK][API] Releasing"));
            // The context object outlives its thread: objects built on it may go at exit.
            io->poll();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// No thread runs appIo here, so the task posted after the release runs inside poll() on the main
// thread. It would not run if the release had stopped the context, since poll() on a stopped
// context returns without running handlers.
TEST(SdkRuntimeDeathTest, ApplicationContextIsUsedAndLeftRunning) {
    EXPECT_EXIT(
        {
            cvn::testing::LogCapture log;
            boost::asio::io_context appIo;
            rz::InitParameters parameters;
            parameters.ioService = &appIo;
            CVN_CHILD_CHECK(rz::InitAPI(parameters));
            CVN_CHILD_CHECK(threadsNamed("SDKIO") == 0);
            CVN_CHILD_CHECK(log.contains(Log::INF, "[SDK] Use io_service provided by application"));
            CVN_CHILD_CHECK(app()->getIOService() == &appIo);
            CVN_CHILD_CHECK(rz::ReleaseAPI());
            CVN_CHILD_CHECK(!appIo.stopped());
            bool ran = false;
            boost::asio::post(appIo, [&ran] { ran = true; });
            appIo.poll();
            CVN_CHILD_CHECK(ran);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The second InitAPI returns at its isStarted() check, before setIOService, so the first context
// stays in use. By then it has logged two lines, the initializing one and the CPU one, hence the
// count of 2. After the release the once-released flag is tested first, which gives the FLT line.
// The second ReleaseAPI meets a newly made application that was never started and logs the
// warning.
TEST(SdkRuntimeDeathTest, SecondInitChangesNothingAndInitAfterReleaseIsRefused) {
    EXPECT_EXIT(
        {
            cvn::testing::LogCapture log;
            CVN_CHILD_CHECK(rz::InitAPI({}));
            boost::asio::io_context* io = app()->getIOService();
            const size_t before = log.lines().size();
            boost::asio::io_context other;
            rz::InitParameters parameters;
            parameters.ioService = &other;
            CVN_CHILD_CHECK(!rz::InitAPI(parameters));
            // The SDK's own lines of the refused call; the io thread may log lines of its own meanwhile.
            std::vector<std::string> sdkLines;
            const auto lines = log.lines();
            for (size_t i = before; i < lines.size(); ++i)
                if (lines[i].text.find("[SDK") != std::string::npos) sdkLines.push_back(lines[i].text);
            CVN_CHILD_CHECK(sdkLines.size() == 2);
            CVN_CHILD_CHECK(sdkLines[0].find("[SDK][API] initializing...") != std::string::npos);
            CVN_CHILD_CHECK(sdkLines[1].find("[SDK] Launched on CPU Type: ") != std::string::npos);
            CVN_CHILD_CHECK(app()->getIOService() == io && threadsNamed("SDKIO") == 1);

            CVN_CHILD_CHECK(rz::ReleaseAPI());
            CVN_CHILD_CHECK(!rz::InitAPI({}));
            CVN_CHILD_CHECK(countLines(log, Log::FLT,
                                       "[SDK][API] Error: SDK API can be initialised once per process execution "
                                       "only") == 1);
            CVN_CHILD_CHECK(threadsNamed("SDKIO") == 0);
            CVN_CHILD_CHECK(!rz::ReleaseAPI());
            CVN_CHILD_CHECK(countLines(log, Log::WRN, "[SDK] Error: was not initialised yet") == 1);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A refused release returns before cleanup() and before the once-released flag is set. The
// application it made therefore stays in the singleton, which the weak pointer shows once the
// temporary from app() is gone, and a later InitAPI can still start it.
TEST(SdkRuntimeDeathTest, ReleaseWithoutInitIsRefusedAndLeavesAnIdleApplication) {
    EXPECT_EXIT(
        {
            cvn::testing::LogCapture log;
            CVN_CHILD_CHECK(!rz::ReleaseAPI());
            CVN_CHILD_CHECK(log.contains(Log::EVT, "[SDK][API] Releasing"));
            CVN_CHILD_CHECK(log.contains(Log::WRN, "[SDK] Error: was not initialised yet"));
            const boost::weak_ptr<rz::SdkApp> idle = app();
            CVN_CHILD_CHECK(!idle.expired());
            CVN_CHILD_CHECK(!app()->isStarted() && app()->getIOService() == nullptr);
            // Not a release: the SDK may still start.
            CVN_CHILD_CHECK(rz::InitAPI({}));
            CVN_CHILD_CHECK(rz::ReleaseAPI());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Declares a plain module, then a component through its slot, then another plain module, and
// expects that order in the version record, in the declare events and in the terminate events.
// "Lib Apigate" leads the record because the application's constructor adds it. After the release
// the use count of first is back to 1, as the application's reference went with its list.
TEST(SdkRuntimeDeathTest, ModulesAreDeclaredOnceAndTerminatedInTheOrderObtained) {
    EXPECT_EXIT(
        {
            cvn::testing::LogCapture log;
            CVN_CHILD_CHECK(rz::InitAPI({}));
            auto first = boost::make_shared<TestModule>("screen_capture");
            first->declare();
            const auto client = rz::ComponentCache<TestComponent>::getComponent();
            CVN_CHILD_CHECK(client && rz::ComponentCache<TestComponent>::getComponent() == client);
            auto last = boost::make_shared<TestModule>("cvn_services");
            last->declare();
            CVN_CHILD_CHECK(countLines(log, Log::EVT, "added sdk module - meeting_client") == 1);

            const rz::ModuleVersion version = app()->version();
            CVN_CHILD_CHECK(version.name() == "RZ_SDK" && version == Utils::Version(0, 8, 4));
            std::vector<std::string> names;
            for (const auto& m : version.modules()) names.push_back(m.name);
            CVN_CHILD_CHECK((names == std::vector<std::string>{"Lib Apigate", "Lib screen_capture",
                                                               "Lib meeting_client", "Lib cvn_services"}));
            CVN_CHILD_CHECK(version.modules()[0].version == Utils::Version(0, 0, 1));

            // A module that no shared pointer owns cannot be declared.
            TestModule unowned("unowned");
            bool refused = false;
            try {
                // The exception leaves while the argument for addModule is being made, so the
                // module is neither listed nor declared, and the event list checked below has no
                // entry for it.
                unowned.declare();
            } catch (const boost::bad_weak_ptr&) {
                refused = true;
            }
            CVN_CHILD_CHECK(refused);

            const boost::weak_ptr<rz::SdkApp> released = app();
            CVN_CHILD_CHECK(rz::ReleaseAPI());
            CVN_CHILD_CHECK(
                (g_events == std::vector<std::string>{"declare screen_capture", "declare meeting_client",
                                                      "declare cvn_services", "terminate screen_capture",
                                                      "terminate meeting_client", "terminate cvn_services"}));
            CVN_CHILD_CHECK(log.contains(Log::INF, "terminate sdk module - meeting_client"));
            CVN_CHILD_CHECK(log.contains(Log::INF, "SdkModule::onSdkTerminate "));
            // The application object is gone with its list; the components live on in their slots.
            CVN_CHILD_CHECK(released.expired());
            CVN_CHILD_CHECK(first.use_count() == 1);
            CVN_CHILD_CHECK(rz::ComponentCache<TestComponent>::getComponent() == client);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Leaves of a processor whose brand the row gives; an empty brand means the brand leaves are missing.
const char* g_brand = nullptr;

// Leaf 0 leaves its first register at zero, so no further basic leaf is read. The vendor goes to
// registers 1, 3 and 2, the order in which fill puts it together again.
rz::InstructionSet::Registers fakeProcessor(uint32_t leaf, uint32_t) {
    rz::InstructionSet::Registers r{};
    const char vendor[] = "GenuineIntel";
    const bool branded = g_brand && *g_brand;
    if (leaf == 0) {
        std::memcpy(&r[1], vendor, 4);
        std::memcpy(&r[3], vendor + 4, 4);
        std::memcpy(&r[2], vendor + 8, 4);
    } else if (leaf == 0x80000000) {
        // 0x80000001 lies below the last brand leaf, so fill returns with an empty brand.
        r[0] = branded ? 0x80000004 : 0x80000001;
    } else if (branded && leaf >= 0x80000002 && leaf <= 0x80000004) {
        // Each brand leaf carries 16 characters. "  Test(R) CPU @ 3.00GHz" has 23: leaf 0x80000002
        // takes the first 16, leaf 0x80000003 the 7 of "3.00GHz", and leaf 0x80000004, at offset
        // 32, stays zero.
        const size_t offset = (leaf - 0x80000002) * 16;
        const size_t length = std::strlen(g_brand);
        if (offset < length) std::memcpy(r.data(), g_brand + offset, std::min<size_t>(16, length - offset));
    }
    return r;
}

// InitAPI joins vendor and brand with one blank and trims neither, so a brand with two leading
// blanks gives three in a row, and an empty brand leaves one at the end. The comparison is
// anchored at the end of the line, so a missing or extra trailing character fails it.
TEST(SdkRuntimeDeathTest, CpuLineNamesVendorAndBrand) {
    struct Case {
        const char* brand;
        const char* line;
    };
    const Case cases[] = {
        {"  Test(R) CPU @ 3.00GHz", "[SDK] Launched on CPU Type: GenuineIntel   Test(R) CPU @ 3.00GHz"},
        {"", "[SDK] Launched on CPU Type: GenuineIntel "},
    };
    // Each row needs its own child, because InitAPI succeeds once per process. The fake record is
    // put in place before InitAPI, which reads CPU_Rep while it logs.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EXIT(
            {
                g_brand = c.brand;
                rz::InstructionSet::CPU_Rep = rz::InstructionSet::InstructionSet_Internal(&fakeProcessor);
                cvn::testing::LogCapture log;
                CVN_CHILD_CHECK(rz::InitAPI({}));
                bool exact = false;
                for (const auto& line : log.lines())
                    if (line.level == Log::INF && line.text.size() >= std::strlen(c.line) &&
                        line.text.compare(line.text.size() - std::strlen(c.line), std::string::npos, c.line) == 0)
                        exact = true;
                CVN_CHILD_CHECK(exact);
                CVN_CHILD_CHECK(rz::ReleaseAPI());
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
