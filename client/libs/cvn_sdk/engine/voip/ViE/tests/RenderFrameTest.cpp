/*
 * Covers the engine's pool of render frames and the Frame view laid over one of them. The pool
 * hands out frames by raw pointer and takes them back through releaseRenderFrame, logging both. A
 * Frame points at the planes of a render frame, so that frame has to stay allocated for as long as
 * a view of it is read.
 */
#include "cvn_vie/Channel.h"
#include "cvn_vie/ViETypes.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_platform_mediakit/VideoFrame.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace render_frame_test {

using vz::ViE::Frame;

std::string pointerText(const void* p) {
    char text[32];
    // The log checks search for this exact text, so it has to print a pointer the way the engine's
    // log does.
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

TEST(RenderFramePoolTest, APointerReleasedTwiceIsFreedOnce) {
    cvn::testing::LogCapture log;
    vz::ViE::Engine engine;
    vz::ViE::RenderFrame* frame = engine.allocRenderFrame(16, 8);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width(), 16);
    EXPECT_EQ(frame->rotation, mediakit::kVideoRotation_0);
    EXPECT_EQ(engine.renderFramesForTesting(), 1u);
    const std::string name = pointerText(frame);
    EXPECT_TRUE(log.contains(Log::EVT, "Allocated render frame(" + name + ")"));

    // From here on the pointer serves just as a key. The first release removes it from the pool;
    // the second finds no entry and logs that instead of freeing again.
    engine.releaseRenderFrame(frame);
    EXPECT_TRUE(log.contains(Log::EVT, "Released render frame(" + name + ")"));
    EXPECT_EQ(engine.renderFramesForTesting(), 0u);
    engine.releaseRenderFrame(frame);
    EXPECT_TRUE(log.contains(Log::FLT, "Failed to find render frame(" + name + ") to be released"));

    // Releasing null does nothing and adds no log line.
    const size_t lines = log.lines().size();
    engine.releaseRenderFrame(nullptr);
    EXPECT_EQ(log.lines().size(), lines);
}

TEST(FrameViewTest, AssignShowsTheFramesPlanes) {
    vz::ViE::Engine engine;
    vz::ViE::RenderFrame* frame = engine.allocRenderFrame(640, 360);
    Frame view;
    view.setOwnerID(77);
    view.setBSFrame(true);
    view.assign(frame, vz::ViE::RawFormat::I420, 5);
    auto* i420 = frame->buffer->GetI420();
    // Y takes 640 * 360 = 230400 bytes, U and V take 320 * 180 = 57600 each, which makes 345600.
    EXPECT_EQ(view.buffer().size(), 345'600u);
    EXPECT_EQ(view.buffer().width(), 640u);
    EXPECT_EQ(view.buffer().height(), 360u);
    EXPECT_EQ(view.buffer().rawFormat(), vz::ViE::RawFormat::I420);
    EXPECT_EQ(view.buffer().data(), i420->DataY());
    EXPECT_EQ(view.strideBuffer(Frame::U), i420->MutableDataU());
    EXPECT_EQ(view.strideSize(Frame::Y), 640);
    EXPECT_EQ(view.strideSize(Frame::V), 320);
    // Plane numbers outside Y, U and V give a null pointer and a stride of -1.
    EXPECT_EQ(view.strideBuffer(Frame::PlaneType(3)), nullptr);
    EXPECT_EQ(view.strideSize(Frame::PlaneType(-1)), -1);

    // Copying shares the pixels: the copy points at the same frame and planes. It also takes over
    // the owner and the BS flag, which assign had left in place.
    const Frame copy(view);
    EXPECT_EQ(copy.rawVideoFramePtr(), frame);
    EXPECT_EQ(copy.strideBuffer(Frame::V), i420->MutableDataV());
    EXPECT_EQ(copy.strideSize(Frame::U), 320);
    EXPECT_EQ(copy.buffer().size(), 345'600u);
    EXPECT_EQ(copy.ownerID(), 77u);
    EXPECT_TRUE(copy.isBSFrame());
    engine.releaseRenderFrame(frame);
}

TEST(FrameViewTest, CopiesOfEmptyViewsShowNothing) {
    Frame empty;
    empty.setSourceType(4);
    const Frame copy(empty);
    EXPECT_EQ(copy.rawVideoFramePtr(), nullptr);
    EXPECT_EQ(copy.sourceType(), 4u);
    EXPECT_EQ(copy.buffer().rawFormat(), vz::ViE::RawFormat::Unknown);
    for (auto plane : {Frame::Y, Frame::U, Frame::V}) {
        EXPECT_EQ(copy.strideBuffer(plane), nullptr);
        EXPECT_EQ(copy.strideSize(plane), -1);
    }
    // A view reports 256 until setSourceType is called.
    EXPECT_EQ(Frame().sourceType(), 256u);
}

}  // namespace render_frame_test
