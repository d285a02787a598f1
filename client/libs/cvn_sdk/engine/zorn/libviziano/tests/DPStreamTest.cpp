// The application stream base: a release at zero that races a new holder, notices coalesced onto the task thread,
// attach and detach with the hand-back to the client, the painter and its flush timer, and node data copied for
// the task thread.
#include "VizianoTesting.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_libviziano/Viziano/TaskThread.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_testing/StreamTesting.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace viziano_stream_test {

using cvn::testing::LogCapture;
using cvn::testing::runReady;
using viziano_testing::InertVZStream;
using viziano_testing::RecordingClient;
using viziano_testing::RecordingStream;

// Drained by the test, so that what is queued can be seen before it runs.
class StreamTaskQueue final : public Viziano::ATaskThread {
public:
    int wakeUps = 0;

protected:
    // Only counts; queued tasks wait until the test calls unlocked_processAllTasks().
    void locked_onFirstTaskAdded() override { ++wakeUps; }
};

class DPStreamTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Runs what the streams posted on their release while the client is still there to handle
        // it.
        runReady(io);
        client = nullptr;
    }

    boost::asio::io_context io;
    cvn::testing::ManualTimerQueue clock{io};
    RefObj::Ptr<RecordingClient> client{new RecordingClient(io, clock, 42)};
};

TEST_F(DPStreamTest, AReleaseAtZeroRacingANewHolderLeavesTheStreamToThatHolderAlone) {
    for (int round = 0; round < 200; ++round) {
        std::atomic<int> deleted{0};
        auto* stream = new RecordingStream(client.get(), false, "5", &deleted);
        std::atomic<bool> go{false};
        std::thread releaser([&] {
            // Both threads spin on the flag so that they start as close together as possible; 200
            // rounds give the two orders a chance to occur.
            while (!go) {
            }
            stream->releaseRef();
        });
        std::thread taker([&] {
            while (!go) {
            }
            stream->addRef();
        });
        go = true;
        releaser.join();
        taker.join();
        // The count starts at 1 and ends at 1 in both orders, 1, 0, 1 or 1, 2, 1. In the first,
        // the notice of the zero is handled only here, and must see the new holder and leave the
        // stream alone.
        runReady(io);
        ASSERT_EQ(deleted.load(), 0) << "round " << round;
        ASSERT_EQ(stream->refCount(), 1) << "round " << round;
        // The taker's reference is now the last one, so this release deletes the stream, exactly
        // once.
        stream->releaseRef();
        runReady(io);
        ASSERT_EQ(deleted.load(), 1) << "round " << round;
    }
}

TEST_F(DPStreamTest, DataNoticesQueueOneReadWhoseSecondPassTakesWhatCameDuringTheFirst) {
    RefObj::Ptr<RecordingStream> stream(new RecordingStream(client.get(), false, "5"));
    stream->onData();
    EXPECT_EQ(stream->processed.load(), 1) << "inline without a task thread";

    RefObj::Ptr<StreamTaskQueue> queue(new StreamTaskQueue);
    stream->setAppThread(queue.get());
    stream->processed = 0;
    stream->onData();
    stream->onData();
    // Two notices before the queue runs are merged into one queued read.
    EXPECT_EQ(queue->wakeUps, 1);
    EXPECT_EQ(stream->processed.load(), 0);
    int noticesDuringRead = 0;
    stream->duringProcess = [&] {
        // Only the first pass sends a notice; without the condition each pass would cause another
        // one.
        if (stream->processed == 1) {
            stream->onData();
            ++noticesDuringRead;
        }
    };
    queue->unlocked_processAllTasks();
    EXPECT_EQ(noticesDuringRead, 1);
    EXPECT_EQ(stream->processed.load(), 2);
    // Nothing further was queued for the notice that came during the read.
    queue->unlocked_processAllTasks();
    EXPECT_EQ(stream->processed.load(), 2);
    stream->onData();
    EXPECT_EQ(queue->wakeUps, 2);
    queue->unlocked_processAllTasks();
    // A queued read makes two passes even when no notice comes in between: 2 becomes 4 for a
    // single onData(). The inline read above made just one.
    EXPECT_EQ(stream->processed.load(), 4);
}

TEST_F(DPStreamTest, DetachingANeverAttachedStreamDoesNothingAndAnAttachedOneGoesBackWhenUnheld) {
    std::atomic<int> deleted{0};
    std::atomic<int> dataStreamsDeleted{0};
    RefObj::Ptr<StreamTaskQueue> queue(new StreamTaskQueue);
    auto* stream = new RecordingStream(client.get(), false, "5", &deleted);
    stream->setAppThread(queue.get());

    stream->attachVZStream(nullptr);
    EXPECT_EQ(queue->wakeUps, 0) << "not even a post";
    runReady(io);
    // Still only the test's own reference, so the empty detach left nothing holding the stream.
    EXPECT_EQ(stream->refCount(), 1);

    LogCapture log;
    // A data stream with another name is attached all the same: the mismatch is logged and the
    // stream keeps its own name. The id is known at once, the application side only after the task
    // has run.
    stream->attachVZStream(new InertVZStream(7, "6", &dataStreamsDeleted));
    EXPECT_EQ(stream->dataStreamId(), 7u);
    EXPECT_EQ(stream->name(), "5");
    EXPECT_TRUE(log.contains(Log::PNC, "different VZ stream name ([5] vs [6])"));
    queue->unlocked_processAllTasks();
    ASSERT_NE(stream->applicationStream(), nullptr);

    // Unheld while attached: a viewer with a running data stream stays.
    stream->releaseRef();
    runReady(io);
    EXPECT_EQ(deleted.load(), 0);
    EXPECT_EQ(stream->refCount(), 0);

    stream->attachVZStream(nullptr);
    // The detach on the task thread still holds the stream.
    runReady(io);
    EXPECT_EQ(deleted.load(), 0);
    // Running the detach deletes the data stream and drops the last reference; the stream itself
    // goes when the loop next handles that.
    queue->unlocked_processAllTasks();
    EXPECT_EQ(dataStreamsDeleted.load(), 1);
    runReady(io);
    EXPECT_EQ(deleted.load(), 1);
}

TEST_F(DPStreamTest, APainterFlushesItsChangesEvery40MsUntilPainterIdZeroStopsTheTimer) {
    struct Case {
        bool host;
        bool localPainter;
    };
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.host ? "host" : "viewer");
        RefObj::Ptr<RecordingStream> stream(new RecordingStream(client.get(), c.host, "5"));
        stream->attachVZStream(new InertVZStream(9, "5"));
        EXPECT_FALSE(stream->isFlushing());

        // No task thread is set in this test, so there is no queue to drain. The painter is local
        // for a host and not for a viewer.
        stream->app_createPainter(3, 64, 48, 0xFFFFFFFF);
        runReady(io);
        RefObj::Ptr<WhiteBoard::Painter> painter = stream->painter();
        ASSERT_TRUE(painter);
        EXPECT_EQ(painter->local, c.localPainter);
        EXPECT_TRUE(stream->isFlushing());

        // The timer fires with nothing drawn, which must not count as a flush.
        clock.advance(40);
        runReady(io);
        EXPECT_EQ(stream->flushes.load(), 0) << "nothing changed";
        painter->onMouseDown(5, 5);
        painter->onMouseMove(30, 20);
        painter->onMouseUp(30, 20);
        clock.advance(40);
        runReady(io);
        EXPECT_EQ(stream->flushes.load(), 1);
        clock.advance(40);
        runReady(io);
        EXPECT_EQ(stream->flushes.load(), 1) << "flushed once per change";

        stream->app_createPainter(3, 128, 96, 0xFFFFFFFF);
        EXPECT_EQ(stream->painter().get(), painter.get()) << "the same id only resizes";

        // The clock must hold no wait afterwards, which shows that the timer was cancelled and
        // does not merely fire without effect.
        stream->app_createPainter(0, 0, 0, 0);
        runReady(io);
        EXPECT_FALSE(stream->painter());
        EXPECT_FALSE(stream->isFlushing());
        EXPECT_EQ(clock.pendingWaits(), 0u);
        // Detached before the pointer lets go, because an unheld viewer with a running data stream
        // would stay.
        stream->attachVZStream(nullptr);
        runReady(io);
    }
}

TEST_F(DPStreamTest, NodeDataIsCopiedForTheTaskThreadWhichHoldsTheStreamUntilItRan) {
    std::atomic<int> deleted{0};
    RefObj::Ptr<StreamTaskQueue> queue(new StreamTaskQueue);
    auto* stream = new RecordingStream(client.get(), true, "5", &deleted);
    stream->setAppThread(queue.get());
    char bytes[] = "hello";
    stream->post_onDataFrom(77, bytes, 5);
    // Overwrites the caller's buffer before the task runs, so "hello" can arrive only if the bytes
    // were copied.
    std::memset(bytes, 'x', 5);
    // From here the queued task is the only holder, which is why running the loop does not delete
    // the stream.
    stream->releaseRef();
    runReady(io);
    EXPECT_EQ(deleted.load(), 0);
    queue->unlocked_processAllTasks();
    // The raw pointer is still valid: the task has dropped the last reference, but the deletion
    // waits for the loop, which runs on the next line.
    EXPECT_EQ(stream->receivedData(), (std::vector<std::pair<unsigned, std::string>>{{77, "hello"}}));
    runReady(io);
    EXPECT_EQ(deleted.load(), 1);
}

}  // namespace viziano_stream_test
