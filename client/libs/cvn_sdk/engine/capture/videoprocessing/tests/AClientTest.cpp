/*
 * Runs the client end of the shared-memory frame exchange against real segments and checks both
 * what it returns and what it leaves in them. In most cases an AddonServer creates the segments;
 * it then serves on a thread of its own, or stays silent while the test plays the add-on through a
 * second mapping. A frame travels by two flags: frame_filled becomes 1 when the client has written
 * the picture and 0 when the add-on takes it, result_filled becomes 1 when the answer is ready.
 * The waits given to a client decide how soon an unanswered frame fails.
 */
#include "cvn_videoprocessing/ipc/AClient.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_platform_effects/AddonServer.h"
#include "cvn_platform_effects_exchange/Segment.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_videoprocessing/rz/VideoProcessing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace aclient_test {

namespace bip = boost::interprocess;
using Frame = rz::VideoProcessing::I420FrameBuffer;
using Client = ipc::AClient<Frame>;

// The process id keeps test processes running side by side apart, the counter keeps calls within
// one process apart. The plain counter needs no lock because the tests call this from their main
// thread only.
std::string uniqueName(const char* what) {
    static int serial = 0;
    return "cvn-aclient-" + std::to_string(::getpid()) + "-" + what + "-" + std::to_string(++serial);
}

// A tightly packed I420 picture with a view over it.
struct Picture {
    std::vector<uint8_t> bytes;
    // Points into bytes, so a copied Picture would still view the original's buffer.
    Frame view;
    // Width and height have to be even for the chroma planes to fit. For 640x480 the buffer has
    // 460,800 bytes, with U at 307,200 and V at 384,000.
    Picture(int w, int h, uint8_t fill) : bytes(size_t(w) * h * 3 / 2, fill) {
        view.y = bytes.data();
        view.u = view.y + size_t(w) * h;
        view.v = view.u + size_t(w) * h / 4;
        view.strideY = w;
        view.strideU = w / 2;
        view.strideV = w / 2;
        view.width = w;
        view.height = h;
    }
};

// The add-on's segments as the test sees them, mapped read-write.
ipc::ExchangeBuffer* mapExchange(const std::string& name, std::unique_ptr<ipc::ManagedSegment>& keep) {
    // The returned pointer lies inside this mapping, so keep has to outlive every use of it. The
    // pointer is null if the segment holds no such object.
    keep = std::make_unique<ipc::ManagedSegment>(bip::open_only, (name + ipc::kExchangeSuffix).c_str());
    return keep->find<ipc::ExchangeBuffer>(ipc::kExchangeObject).first;
}

void setAddonVersion(const std::string& name, uint32_t version) {
    ipc::ManagedSegment info(bip::open_only, (name + ipc::kInfoSuffix).c_str());
    info.find<ipc::IPCInformation>(ipc::kVersionObject).first->version = version;
}

// Removing a name that does not exist merely returns false, so this also serves the case that
// creates no segments.
void removeSegments(const std::string& name) {
    bip::shared_memory_object::remove((name + ipc::kInfoSuffix).c_str());
    bip::shared_memory_object::remove((name + ipc::kExchangeSuffix).c_str());
}

// The stand-in add-on serving on a thread of its own, in this process.
class ServingAddon {
public:
    // Opening creates the segments without serving them, so a client can connect while nobody
    // answers. The check is an EXPECT because a fatal gtest assertion cannot be used in a
    // constructor.
    explicit ServingAddon(const std::string& name) : m_server(name, {}, {}) {
        std::string error;
        m_opened = m_server.open(error);
        EXPECT_TRUE(m_opened) << error;
    }
    // The thread uses m_server and m_stop, and destroying a thread that is still joinable ends the
    // process, so it is joined before any member goes.
    ~ServingAddon() { stopServing(); }
    // Good for one call per object: assigning over a running thread would terminate, and after
    // stopServing the stop flag stays set.
    void serve() {
        m_thread = std::thread([this] { m_server.run(m_stop); });
    }
    void stopServing() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }

private:
    cvn::effects::AddonServer m_server;
    bool m_opened = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Reckoned like the patient waits below (2 ms times 2500 is about 5 s), 100 us times 20 is about 2
// ms, so a frame that nobody answers fails quickly.
const ipc::Waits kQuickWaits{std::chrono::microseconds(200), std::chrono::microseconds(100), 20};
// About 5 s: for an exchange with the serving add-on, whose picture of a 640x480 frame can take longer than the
// client's usual 110 ms under ThreadSanitizer on a busy machine (the frame is then skipped, as it should be).
const ipc::Waits kPatientWaits{std::chrono::milliseconds(10), std::chrono::milliseconds(2), 2500};

// The segments are built by hand here, without a server, so that each case can leave out or alter
// a single thing. The expected codes are 1 for a version that does not match, 2 for a missing
// object and 3 for a segment that is absent or owned by another user.
TEST(AClientTest, ConnectChecksVersionObjectsAndOwner) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> setup;
        bool connected;
        uint32_t error;
        uint32_t level;
        // Part of the expected line; an empty text means that the log is not checked.
        const char* logged;
    };
    // The flags are captured by value because the returned function runs after this one has ended.
    // Its segment objects close at the end of the setup, but the shared memory keeps its name and
    // contents until removeSegments.
    const auto segments = [](bool version, bool exchange) {
        return [version, exchange](const std::string& name) {
            ipc::ManagedSegment info(bip::create_only, (name + ipc::kInfoSuffix).c_str(), 4096);
            if (version) info.construct<ipc::IPCInformation>(ipc::kVersionObject)(ipc::IPCInformation{0x00060000});
            // The 64 KiB on top of the object leave room for the segment's own bookkeeping, which
            // shares the space with it.
            ipc::ManagedSegment shm(bip::create_only, (name + ipc::kExchangeSuffix).c_str(),
                                    sizeof(ipc::ExchangeBuffer) + 65536);
            if (exchange) shm.construct<ipc::ExchangeBuffer>(ipc::kExchangeObject)();
        };
    };
    // The top byte is the major version, the next one the minor and the low end the patch:
    // 0x00060007 is 0.6.7 and 0x01060000 is 1.6.0.
    const auto versioned = [](uint32_t v) {
        return [v](const std::string& name) {
            ipc::ManagedSegment info(bip::create_only, (name + ipc::kInfoSuffix).c_str(), 4096);
            info.construct<ipc::IPCInformation>(ipc::kVersionObject)(ipc::IPCInformation{v});
            ipc::ManagedSegment shm(bip::create_only, (name + ipc::kExchangeSuffix).c_str(),
                                    sizeof(ipc::ExchangeBuffer) + 65536);
            shm.construct<ipc::ExchangeBuffer>(ipc::kExchangeObject)();
        };
    };
    const auto foreign = [segments](const char* suffix) {
        return [segments, suffix](const std::string& name) {
            segments(true, true)(name);
            // Giving a file away needs root rights on Linux, where /dev/shm holds the shared
            // memory. A failing assertion leaves only this setup function, so the loop below would
            // still go on to connect.
            ASSERT_EQ(::chown(("/dev/shm/" + name + suffix).c_str(), 65534, 65534), 0);
        };
    };
    // A different patch number still connects, while a different minor or major number is refused.
    const Case cases[] = {
        {"0.6.0", versioned(0x00060000), true, 0, Log::EVT, "[ipc][client] initialised successfully"},
        {"0.6.7", versioned(0x00060007), true, 0, Log::EVT, "[ipc][client] IPC version 0.6.0"},
        {"0.7.0", versioned(0x00070000), false, 1, Log::FLT,
         "[ipc][client] IPC Versions does not match: client=0.6.0, server=0.7.0"},
        {"1.6.0", versioned(0x01060000), false, 1, Log::FLT,
         "[ipc][client] IPC Versions does not match: client=0.6.0, server=1.6.0"},
        {"no segments", [](const std::string&) {}, false, 3, Log::FLT, "[ipc][client] init error: "},
        {"no version object", segments(false, true), false, 2, Log::FLT, ""},
        {"no exchange object", segments(true, false), false, 2, Log::FLT,
         "[ipc][client] shm object ipc.exchange not found"},
        {"info of another user", foreign(ipc::kInfoSuffix), false, 3, Log::FLT, "belongs to another user"},
        {"exchange of another user", foreign(ipc::kExchangeSuffix), false, 3, Log::FLT, "belongs to another user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = uniqueName("connect");
        c.setup(name);
        // Starts after the setup, so that it holds the lines of the client alone.
        cvn::testing::LogCapture log;
        Client client(name, {}, kQuickWaits);
        EXPECT_EQ(client.connect(), c.connected);
        EXPECT_EQ(client.isConnected(), c.connected);
        EXPECT_EQ(client.lastError(), c.error);
        if (*c.logged) {
            EXPECT_TRUE(log.contains(c.level, c.logged));
        }
        // Called after failed connects too: it has to cope with them and to reset the error code
        // to 0.
        client.disconnect();
        EXPECT_EQ(client.lastError(), 0u);
        removeSegments(name);
    }
}

TEST(AClientTest, ExchangesFramesWithTheAddon) {
    const std::string name = uniqueName("exchange");
    ServingAddon addon(name);
    addon.serve();
    Client client(name, {}, kPatientWaits);
    ASSERT_TRUE(client.connect());
    // Has to follow connect, since without a connection the effect does not reach the segment.
    client.setEffect(ipc::kEffectMaskFr, "", 0);

    Picture picture(640, 480, 90);
    std::vector<uint8_t> got;
    // The callback is handed the whole area whatever the picture's size, so just the first 460,800
    // bytes are the 640x480 result. They are copied out because the area is used again for later
    // frames.
    const bool ok = client.process({&picture.view, 1234}, [&](const uint8_t* area, size_t bytes) {
        EXPECT_EQ(bytes, ipc::kFrameAreaBytes);
        got.assign(area, area + picture.bytes.size());
        return true;
    });
    ASSERT_TRUE(ok);
    // The person mask: full in the middle, empty in the corner, neutral chroma.
    EXPECT_EQ(got[size_t(240) * 640 + 320], 255);
    EXPECT_EQ(got[0], 0);
    // Index 307,200 is the first U byte, right behind the last Y row: the result is packed without
    // gaps.
    EXPECT_EQ(got[size_t(640) * 480], 128);

    std::unique_ptr<ipc::ManagedSegment> keep;
    const ipc::ExchangeBuffer* b = mapExchange(name, keep);
    EXPECT_EQ(uint64_t(b->original_width), 640u);
    EXPECT_EQ(uint64_t(b->original_height), 480u);
    EXPECT_EQ(uint64_t(b->timestamp), 1234u);
    EXPECT_EQ(b->result_filled, 0) << "the client clears the result flag it took";
}

// The return value alone does not tell whether a frame was exchanged: true with the callback not
// called means that it did not fit and goes on unchanged, false means that no result came. The
// test therefore looks at the callback and at frame_filled as well.
TEST(AClientTest, PictureLargerThanTheAreaPassesUnexchanged) {
    const std::string name = uniqueName("large");
    ServingAddon addon(name);
    Client client(name, {}, kQuickWaits);
    ASSERT_TRUE(client.connect());
    std::unique_ptr<ipc::ManagedSegment> keep;
    const ipc::ExchangeBuffer* b = mapExchange(name, keep);

    struct Case {
        int width, height;
        bool exchanged;
    };
    // 2560 x 1620 is exactly the area's 6,220,800 bytes.
    const Case cases[] = {{2560, 1620, true}, {2560, 1622, false}, {3840, 2160, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // An exchanged frame that nobody takes leaves the flag at 1, which would spoil the check
        // of the next case. The cast is needed because atomic_ref does not take a const object
        // here; the mapping itself is writable.
        std::atomic_ref<uint8_t>(const_cast<uint8_t&>(b->frame_filled)).store(0);
        Picture picture(c.width, c.height, 7);
        bool taken = false;
        const bool ok = client.process({&picture.view, 1}, [&](const uint8_t*, size_t) { return taken = true; });
        // No add-on serves here: an exchanged frame waits in vain, one that does not fit goes on as it is.
        EXPECT_EQ(ok, !c.exchanged);
        EXPECT_FALSE(taken);
        EXPECT_EQ(b->frame_filled, c.exchanged ? 1 : 0);
    }
}

TEST(AClientTest, MissingResultSkipsTheFrameWithOneLine) {
    const std::string name = uniqueName("skip");
    ServingAddon addon(name);
    // Uses the client's usual waits, which also have to be long enough for the add-on's answer to
    // the second frame.
    Client client(name);
    ASSERT_TRUE(client.connect());
    cvn::testing::LogCapture log;
    Picture picture(320, 240, 1);
    EXPECT_FALSE(client.process({&picture.view, 1}, [](const uint8_t*, size_t) { return true; }));
    const auto lines = log.lines();
    // Counted rather than searched for, so that a warning repeated during the wait would fail the
    // test.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const cvn::testing::CapturedLine& l) {
                                return l.level == Log::WRN &&
                                       l.text.find("[ipc][client] didn't receive the result, skipping the frame") !=
                                           std::string::npos;
                            }),
              1);
    // The next frame is exchanged normally once the add-on answers.
    addon.serve();
    // The unanswered first frame is still marked as filled when serving starts, so the add-on may
    // take that one first; its late result would then stand for this frame, and the call succeeds
    // either way.
    EXPECT_TRUE(client.process({&picture.view, 2}, [](const uint8_t*, size_t) { return true; }));
}

// A frame whose result comes too late: the picture area stays the add-on's until its result is there, and that
// result, the add-on's picture of the late frame, stands for the next frame; the frame after is exchanged as usual
// and gets its own result. A late frame the add-on never took is taken back.
TEST(AClientTest, ALateResultStandsForTheNextFrameAndTheAreaIsLeftToTheAddon) {
    const std::string name = uniqueName("late");
    // Never told to serve: it creates the segments and leaves the flags to the test.
    ServingAddon segments(name);
    // Long enough for the answering threads below to be scheduled.
    Client client(name, {}, ipc::Waits{std::chrono::microseconds(200), std::chrono::milliseconds(1), 200});
    ASSERT_TRUE(client.connect());
    std::unique_ptr<ipc::ManagedSegment> keep;
    ipc::ExchangeBuffer* b = mapExchange(name, keep);
    // Client and test use these bytes from different threads, so the flags are accessed atomically
    // in place.
    std::atomic_ref<uint8_t> filled(b->frame_filled);
    std::atomic_ref<uint8_t> result(b->result_filled);
    // The test is the add-on: it takes a frame as the stand-in does and answers by marking its first pixel.
    const auto take = [&] {
        // A failed compare-exchange overwrites the expected value, so each attempt needs a fresh
        // 1.
        uint8_t one = 1;
        // Only a 1 turns into 0, so one frame cannot be taken twice. Acquire keeps later reads of
        // the picture behind the flag.
        return filled.compare_exchange_strong(one, 0, std::memory_order_acquire);
    };
    const auto answer = [&] {
        // The pixel comes first and the flag second, with release order, so a client that sees the
        // flag also sees the mark.
        b->frame.data[0] = 255;
        result.store(1, std::memory_order_release);
    };
    std::vector<uint8_t> got;
    const auto exchange = [&](uint8_t value) {
        Picture picture(64, 48, value);
        return client.process({&picture.view, value}, [&](const uint8_t* area, size_t) {
            // Two bytes tell whose result it is: the first carries the add-on's mark, the second
            // still has the fill value of the frame that was in the area.
            got.assign(area, area + 2);
            return true;
        });
    };
    const auto answerLater = [&] {
        return std::thread([&] {
            // Lets the next exchange begin its wait before the answer comes; 20 ms is well within
            // the roughly 200 ms that 1 ms times 200 allows.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            answer();
        });
    };

    // The waits run out but frame_filled stays 1, which is why the take on the next line can still
    // succeed. From then on frame 10 belongs to the add-on.
    EXPECT_FALSE(exchange(10)) << "no answer in time";
    ASSERT_TRUE(take());
    std::thread late = answerLater();
    EXPECT_TRUE(exchange(50));
    late.join();
    EXPECT_EQ(got, (std::vector<uint8_t>{255, 10})) << "the add-on's picture of the late frame, not this one";

    // Started before the exchange it answers: it spins until frame 70 is in the area. The limit of
    // 5 s keeps a failing test from hanging.
    std::thread own([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!take() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
        answer();
    });
    EXPECT_TRUE(exchange(70));
    own.join();
    EXPECT_EQ(got, (std::vector<uint8_t>{255, 70})) << "its own result";

    // Nobody takes frame 90, so its flag is still 1 when 120 arrives, and the client may replace
    // it. Both calls fail for want of an answer, yet the area ends up with 120.
    EXPECT_FALSE(exchange(90));
    EXPECT_FALSE(exchange(120)) << "the untaken frame was taken back and this one written";
    EXPECT_EQ(b->frame.data[1], 120);
    EXPECT_EQ(filled.load(), 1);
}

// The add-on took a frame and is still at work on it when the next frame's waits run out: the next frame is skipped
// and the area left as the add-on has it (written over, it would come back as the raw camera picture); once the
// result is there it stands for the frame after.
TEST(AClientTest, AFrameStillAtTheAddonIsNeitherWrittenOverNorGivenUpOn) {
    const std::string name = uniqueName("busy");
    ServingAddon segments(name);
    Client client(name, {}, kQuickWaits);
    ASSERT_TRUE(client.connect());
    std::unique_ptr<ipc::ManagedSegment> keep;
    ipc::ExchangeBuffer* b = mapExchange(name, keep);
    std::atomic_ref<uint8_t> filled(b->frame_filled);
    std::atomic_ref<uint8_t> result(b->result_filled);
    std::vector<uint8_t> got;
    const auto exchange = [&](uint8_t value) {
        Picture picture(64, 48, value);
        return client.process({&picture.view, value}, [&](const uint8_t* area, size_t) {
            got.assign(area, area + 2);
            return true;
        });
    };

    EXPECT_FALSE(exchange(10)) << "no answer in time";
    uint8_t one = 1;
    ASSERT_TRUE(filled.compare_exchange_strong(one, 0)) << "the add-on takes it";
    // Two frames in a row show that the client does not give up on the pending one after a single
    // skip.
    for (uint8_t value : {50, 60}) {
        EXPECT_FALSE(exchange(value)) << "skipped while the add-on works";
        EXPECT_EQ(b->frame.data[1], 10) << "the area is the add-on's";
        EXPECT_EQ(filled.load(), 0) << "no frame written behind it";
    }
    // The callback has run for none of the three frames so far.
    EXPECT_TRUE(got.empty());
    b->frame.data[0] = 255;
    result.store(1, std::memory_order_release);
    // The result is there before the call, so it is handed out at once and 70 is never written, as
    // the 10 in the second byte shows.
    EXPECT_TRUE(exchange(70));
    EXPECT_EQ(got, (std::vector<uint8_t>{255, 10})) << "the add-on's picture of the late frame";
    // Fails only if the earlier result flag was consumed; left set, it would pass for the answer
    // to this frame.
    EXPECT_FALSE(exchange(90)) << "written and waited for as usual";
    EXPECT_EQ(b->frame.data[1], 90);
    EXPECT_EQ(filled.load(), 1);
}

TEST(AClientTest, NotConnectedExchangesNothing) {
    const std::string name = uniqueName("idle");
    ServingAddon addon(name);
    Client client(name, {}, kQuickWaits);
    Picture picture(64, 48, 1);
    // Without a connection the frame counts as failed, unlike an oversized one, which returns
    // true.
    EXPECT_FALSE(client.process({&picture.view, 1}, [](const uint8_t*, size_t) { return true; }));
    client.setEffect(ipc::kEffectBlur, "/x", 0);
    // The segments do exist, so the zeros below come from the client leaving them alone.
    std::unique_ptr<ipc::ManagedSegment> keep;
    const ipc::ExchangeBuffer* b = mapExchange(name, keep);
    EXPECT_EQ(b->frame_filled, 0);
    EXPECT_EQ(b->effect_updated, 0);
    EXPECT_EQ(uint64_t(b->effect), 0u);
}

TEST(AClientTest, BackgroundPathUpTo255Characters) {
    const std::string name = uniqueName("path");
    ServingAddon addon(name);
    Client client(name, {}, kQuickWaits);
    ASSERT_TRUE(client.connect());
    std::unique_ptr<ipc::ManagedSegment> keep;
    ipc::ExchangeBuffer* b = mapExchange(name, keep);

    struct Case {
        size_t length;
        bool stored;
    };
    for (const Case c : {Case{255, true}, Case{256, false}, Case{0, true}}) {
        SCOPED_TRACE(c.length);
        // With 'z' everywhere a missing terminator shows: 255 characters need a NUL in the last of
        // the 256 bytes, or the text read back would be one longer. After the refused path, the
        // empty text shows that the old contents were cleared.
        std::memset(b->bg_url, 'z', sizeof b->bg_url);
        b->effect_updated = 0;
        cvn::testing::LogCapture log;
        const std::string path(c.length, 'p');
        // Only the low eight bits of the parameter arrive: 0x1FF is stored as 0xFF.
        client.setEffect(ipc::kEffectImage, path, 0x1FF);
        EXPECT_EQ(std::string(b->bg_url, strnlen(b->bg_url, sizeof b->bg_url)), c.stored ? path : "");
        EXPECT_EQ(log.contains(Log::FLT, "[ipc][client] url length exceeds 255 symbol constraint"), !c.stored);
        // The effect itself is written either way.
        EXPECT_EQ(uint64_t(b->effect), uint32_t(ipc::kEffectImage));
        EXPECT_EQ(b->effect_param, 0xFF);
        EXPECT_EQ(b->effect_updated, 1);
    }
    ipc::setBackgroundPath(*b, nullptr);
    EXPECT_EQ(b->bg_url[0], '\0');
}

TEST(AClientTest, DisconnectWaitsForTheRunningExchange) {
    const std::string name = uniqueName("busy");
    ServingAddon addon(name);
    Client client(name);
    ASSERT_TRUE(client.connect());
    std::unique_ptr<ipc::ManagedSegment> keep;
    ipc::ExchangeBuffer* b = mapExchange(name, keep);

    // Each event draws the next number, so the callback has to get 1 and the return of disconnect
    // 2. A 0 would mean that the event never happened.
    std::atomic<int> order{0};
    std::atomic<int> tookAt{0};
    std::atomic<int> disconnectedAt{0};
    Picture picture(64, 48, 1);
    std::thread capture([&] {
        client.process({&picture.view, 1}, [&](const uint8_t*, size_t) {
            tookAt = ++order;
            return true;
        });
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Once the flag is 1 the capture thread is inside process. Disconnecting sooner could come
    // before the exchange and test nothing.
    while (std::atomic_ref<uint8_t>(b->frame_filled).load() != 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::thread stopper([&] {
        client.disconnect();
        disconnectedAt = ++order;
    });
    // Give the disconnect time to run into the exchange, then answer the frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The frame itself is never taken; the result flag alone ends the client's wait.
    std::atomic_ref<uint8_t>(b->result_filled).store(1, std::memory_order_release);
    capture.join();
    stopper.join();
    EXPECT_EQ(tookAt.load(), 1);
    EXPECT_EQ(disconnectedAt.load(), 2);
    EXPECT_FALSE(client.isConnected());
}

TEST(AClientTest, LogsTheLayout) {
    cvn::testing::LogCapture log;
    ipc::dump_shm_layout();
    // Both sides map the same bytes, so the offsets have to agree. The numbers add up: 24 + 256 +
    // 6,220,800 gives the result offset 6,221,080, and another 6,220,800 gives the total of
    // 12,441,880.
    EXPECT_TRUE(log.contains(Log::DBG, "shm buffer size = 12441880"));
    EXPECT_TRUE(log.contains(Log::DBG, "bg_url offset = 24, size = 256"));
    EXPECT_TRUE(log.contains(Log::DBG, "result offset = 6221080, size = 6220800"));
}

}  // namespace aclient_test
