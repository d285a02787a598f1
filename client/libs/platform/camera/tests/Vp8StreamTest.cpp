/*
 * Takes synthetic pictures through the built-in codecs and the VP8 packet code without any streams
 * or network. A helper encodes frames and splits them into packets, and the tests then lose, delay
 * or withhold some of these before giving them to the frame assembler. Assembled frames are
 * decoded and their counter and mark read back, or just checked for completeness and order.
 * Further tests pass encoder output straight to the decoder for three codecs, and check the
 * payload descriptor byte by byte.
 */
#include "cvn_platform_camera_synthetic/SyntheticScene.h"

#include "cvn_platform_mediakit/RtpVp8.h"
#include "cvn_platform_mediakit/VideoCodecs.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using camera::synthetic::SyntheticScene;
using mediakit::VideoCodecType;

// One RTP packet without its header: the fields the assembler needs, plus the VP8 payload with its
// descriptor.
struct SentPacket {
    uint16_t seq;
    uint32_t timestamp;
    bool marker;
    std::vector<uint8_t> payload;
};

// Encodes scene frames and packetises them into payloads for 1200-byte RTP packets.
std::vector<SentPacket> sendFrames(mediakit::VideoEncoder& encoder, SyntheticScene& scene, int frames,
                                   std::vector<bool>* keys) {
    std::vector<SentPacket> sent;
    // The number 65535 goes to the 36th packet and the 37th gets 0, so a longer run makes the
    // assembler order packets across the wrap.
    uint16_t seq = 65500;  // wraps during the run
    for (int i = 0; i < frames; ++i) {
        mediakit::VideoFrame frame;
        frame.buffer = scene.Draw(uint32_t(i));
        frame.rtp_timestamp = uint32_t(i) * 3000;
        // A key frame is requested at index 10; runs of ten frames or fewer never get that far.
        const auto image = encoder.Encode(frame, i == 10);
        // The gtest ASSERT macros need a function returning void, so a failed encode is recorded
        // and the frame skipped. The caller can tell from the number of entries in keys.
        EXPECT_TRUE(image.has_value());
        if (!image) continue;
        keys->push_back(image->key_frame);
        const auto payloads = mediakit::PacketizeVp8(image->data.data(), image->data.size(), uint16_t(i), 1200 - 12);
        for (size_t p = 0; p < payloads.size(); ++p) {
            EXPECT_LE(payloads[p].size() + 12, 1200u);
            // The marker is set on the last packet of a frame only, and all packets of a frame
            // share its timestamp.
            sent.push_back(SentPacket{seq++, frame.rtp_timestamp, p + 1 == payloads.size(), payloads[p]});
        }
    }
    return sent;
}

TEST(Vp8StreamTest, SceneSurvivesLossRepairedByRetransmission) {
    for (const VideoCodecType type : {VideoCodecType::kVideoCodecVP8}) {
        SyntheticScene scene(640, 360, 0xBEEF);
        auto encoder = mediakit::CreateBuiltinVideoEncoder(type);
        ASSERT_TRUE(encoder);
        mediakit::VideoEncoderSettings settings;
        settings.width = 640;
        settings.height = 360;
        settings.target_kbps = 1200;
        ASSERT_TRUE(encoder->InitEncode(settings));
        std::vector<bool> keys;
        const std::vector<SentPacket> sent = sendFrames(*encoder, scene, 30, &keys);
        ASSERT_EQ(keys.size(), 30u);
        EXPECT_TRUE(keys[0]);
        EXPECT_FALSE(keys[1]);
        EXPECT_TRUE(keys[10]);  // asked for

        // Every seventh packet is lost on the way and arrives again later, as a retransmission would.
        mediakit::Vp8FrameAssembler assembler;
        // One decoder serves the whole run, because delta frames build on the pictures decoded
        // before them.
        auto decoder = mediakit::CreateBuiltinVideoDecoder(type);
        std::vector<int> counters;
        std::vector<const SentPacket*> lost;
        // Decodes whatever is complete so far. An ASSERT in here leaves only the lambda, so the
        // test carries on after such a failure.
        auto drain = [&] {
            for (const auto& frame : assembler.TakeCompleteFrames()) {
                const auto picture = decoder->Decode(frame.data.data(), frame.data.size());
                ASSERT_TRUE(picture);
                counters.push_back(SyntheticScene::ReadCounter(*picture));
                EXPECT_EQ(SyntheticScene::ReadMark(*picture), 0xBEEF);
            }
        };
        for (size_t i = 0; i < sent.size(); ++i) {
            const SentPacket& p = sent[i];
            // Packet 3 is withheld, 4 and 5 are inserted, and 3 follows right after 5; the pattern
            // repeats every seven packets. A following frame of three or more packets therefore
            // cannot be complete before the repair arrives, which keeps the frames in decoding
            // order.
            if (i % 7 == 3) {
                lost.push_back(&p);
                continue;
            }
            ASSERT_TRUE(assembler.Insert(p.seq, p.timestamp, p.marker, p.payload.data(), p.payload.size()));
            // The repair of the previous loss comes a few packets late.
            if (i % 7 == 5 && !lost.empty()) {
                const SentPacket* r = lost.back();
                lost.pop_back();
                ASSERT_TRUE(assembler.Insert(r->seq, r->timestamp, r->marker, r->payload.data(), r->payload.size()));
            }
            drain();
        }
        // A loss near the end may get no repair in the loop: with 200 packets the last index is
        // 199, and 199 % 7 is 3. Such packets are delivered here.
        for (const SentPacket* r : lost)
            assembler.Insert(r->seq, r->timestamp, r->marker, r->payload.data(), r->payload.size());
        drain();
        std::vector<int> expected;
        for (int i = 0; i < 30; ++i) expected.push_back(i);
        EXPECT_EQ(counters, expected);
        // Nothing may be left waiting in the assembler once every packet has arrived.
        EXPECT_EQ(assembler.pending(), 0u);
    }
}

TEST(Vp8StreamTest, CodecsCarryTheScene) {
    for (const VideoCodecType type :
         {VideoCodecType::kVideoCodecVP8, VideoCodecType::kVideoCodecVP9, VideoCodecType::kVideoCodecH264}) {
        SCOPED_TRACE(int(type));
        SyntheticScene scene(320, 240, 0x5AA5);
        auto encoder = mediakit::CreateBuiltinVideoEncoder(type);
        auto decoder = mediakit::CreateBuiltinVideoDecoder(type);
        ASSERT_TRUE(encoder && decoder);
        mediakit::VideoEncoderSettings settings;
        settings.width = 320;
        settings.height = 240;
        settings.target_kbps = 800;
        ASSERT_TRUE(encoder->InitEncode(settings));
        for (int i = 0; i < 12; ++i) {
            mediakit::VideoFrame frame;
            frame.buffer = scene.Draw(uint32_t(i));
            frame.rtp_timestamp = uint32_t(i) * 3000;
            const auto image = encoder->Encode(frame, i == 7);
            ASSERT_TRUE(image);
            // Key frames must appear at the start and where requested, and nowhere else in this
            // short run.
            EXPECT_EQ(image->key_frame, i == 0 || i == 7) << i;
            // The decoder has to return a picture for every frame at once; a codec that held
            // frames back would fail the next check.
            const auto picture = decoder->Decode(image->data.data(), image->data.size());
            ASSERT_TRUE(picture);
            EXPECT_EQ(SyntheticScene::ReadCounter(*picture), i);
            EXPECT_EQ(SyntheticScene::ReadMark(*picture), 0x5AA5);
        }
        // A frame of another size is refused, not encoded into garbage.
        mediakit::VideoFrame wrong;
        wrong.buffer = mediakit::I420Buffer::Create(160, 120);
        EXPECT_FALSE(encoder->Encode(wrong, false));
        const uint8_t junk[16] = {1, 2, 3};
        EXPECT_EQ(decoder->Decode(junk, sizeof junk), nullptr);
    }
    // The generic type has no built-in encoder, and the factory answers with null instead of a
    // substitute.
    EXPECT_EQ(mediakit::CreateBuiltinVideoEncoder(VideoCodecType::kVideoCodecGeneric), nullptr);
}

TEST(Vp8StreamTest, IncompleteFrameIsHeldBack) {
    SyntheticScene scene(320, 240, 7);
    auto encoder = mediakit::CreateBuiltinVideoEncoder(VideoCodecType::kVideoCodecVP8);
    mediakit::VideoEncoderSettings settings;
    settings.width = 320;
    settings.height = 240;
    settings.target_kbps = 2000;
    ASSERT_TRUE(encoder->InitEncode(settings));
    std::vector<bool> keys;
    const auto sent = sendFrames(*encoder, scene, 1, &keys);
    // With a single packet there would be nothing to withhold, so the bitrate is set high enough
    // for the first frame to need several.
    ASSERT_GE(sent.size(), 2u);  // a key frame at this rate spans packets
    mediakit::Vp8FrameAssembler assembler;
    // All packets but the first go in, including the one with the marker, so the marker alone must
    // not make a frame count as complete.
    for (size_t i = 1; i < sent.size(); ++i)
        assembler.Insert(sent[i].seq, sent[i].timestamp, sent[i].marker, sent[i].payload.data(),
                         sent[i].payload.size());
    EXPECT_TRUE(assembler.TakeCompleteFrames().empty());
    // The missing start arrives last; arrival order must not matter within a frame. The size
    // checked below was never passed to the assembler separately.
    assembler.Insert(sent[0].seq, sent[0].timestamp, sent[0].marker, sent[0].payload.data(), sent[0].payload.size());
    const auto frames = assembler.TakeCompleteFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].key_frame);
    EXPECT_EQ(frames[0].width, 320);
    EXPECT_EQ(frames[0].height, 240);
}

// A frame whose lost packet comes again after a later frame completed is still put together.
TEST(Vp8StreamTest, FrameCompletedAfterALaterOne) {
    SyntheticScene scene(320, 240, 7);
    auto encoder = mediakit::CreateBuiltinVideoEncoder(VideoCodecType::kVideoCodecVP8);
    mediakit::VideoEncoderSettings settings;
    settings.width = 320;
    settings.height = 240;
    settings.target_kbps = 2000;
    ASSERT_TRUE(encoder->InitEncode(settings));
    std::vector<bool> keys;
    const auto sent = sendFrames(*encoder, scene, 2, &keys);
    // Index of the packet that carries the first frame's marker. It must be at least 1, so that
    // part of that frame is already waiting when the second one completes.
    size_t lastOfFirst = 0;
    while (!sent[lastOfFirst].marker) ++lastOfFirst;
    ASSERT_GE(lastOfFirst, 1u);
    mediakit::Vp8FrameAssembler assembler;
    for (size_t i = 0; i < sent.size(); ++i)
        if (i != lastOfFirst)
            assembler.Insert(sent[i].seq, sent[i].timestamp, sent[i].marker, sent[i].payload.data(),
                             sent[i].payload.size());
    // The second frame is handed out although the first is still incomplete, so the assembler does
    // not promise frame order; whoever decodes has to watch for that.
    const auto later = assembler.TakeCompleteFrames();
    ASSERT_EQ(later.size(), 1u);
    EXPECT_FALSE(later[0].key_frame);
    const SentPacket& again = sent[lastOfFirst];
    assembler.Insert(again.seq, again.timestamp, again.marker, again.payload.data(), again.payload.size());
    const auto first = assembler.TakeCompleteFrames();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(first[0].key_frame);
    // The late frame is released as well, and no remains of either frame stay behind.
    EXPECT_EQ(assembler.pending(), 0u);
}

TEST(Vp8StreamTest, PayloadDescriptors) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool valid;
        bool start;
        int pictureId;  // -1: none
        // Where the VP8 data begins, counted from the start of the payload, after the descriptor.
        size_t offset;
    };
    // In the third row the top bit of 0x81 announces a two-byte picture id: the remaining 1 is
    // shifted up by eight bits and joined with 0x02, giving 258. Its first byte lacks the 0x10
    // bit, so the packet does not begin a frame. The fourth row carries two more optional bytes
    // after the id, which moves the data to offset 6.
    const Case cases[] = {
        {{0x10, 0x01}, true, true, -1, 1},             // no extension, delta frame
        {{0x90, 0x80, 0x05, 0x01}, true, true, 5, 3},  // 7-bit picture id
        {{0x80, 0x80, 0x81, 0x02, 0xAA}, true, false, 258, 4},
        {{0x90, 0xE0, 0x80, 0x01, 0x11, 0x40, 0x01}, true, true, 1, 6},
        {{0x90, 0x80, 0x81}, false, false, 0, 0},  // picture id cut short
        {{0x90}, false, false, 0, 0},              // extension byte missing
        {{0x90, 0x80, 0x05}, false, false, 0, 0},  // no data
        {{0x1F, 0x00}, false, false, 0, 0},        // partition 15
        {{0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
         false,
         false,
         0,
         0},  // key frame, bad start code
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        size_t offset = 0;
        const auto h = mediakit::ParseVp8Payload(c.bytes.data(), c.bytes.size(), &offset);
        ASSERT_EQ(h.has_value(), c.valid) << i;
        // For refused payloads the remaining columns are only placeholders and are not compared.
        if (!h) continue;
        EXPECT_EQ(h->beginning_of_frame, c.start) << i;
        EXPECT_EQ(h->picture_id ? int(*h->picture_id) : -1, c.pictureId) << i;
        EXPECT_EQ(offset, c.offset) << i;
    }
    EXPECT_TRUE(mediakit::PacketizeVp8(nullptr, 0, 0, 1200).empty());
    const std::vector<uint8_t> frame(3000, 1);
    // The descriptor written here takes four bytes, so a limit of 4 leaves no room for data and no
    // packets are produced.
    EXPECT_TRUE(mediakit::PacketizeVp8(frame.data(), frame.size(), 0, 4).empty());
    const auto split = mediakit::PacketizeVp8(frame.data(), frame.size(), 0x1234, 1000);
    // Three packets hold 2988 of the 3000 bytes, so a fourth is needed for the last 12.
    ASSERT_EQ(split.size(), 4u);  // 996 bytes of room each
    for (const auto& p : split) EXPECT_LE(p.size(), 1000u);
    // The picture id 0x1234 is written in two bytes, high part first, with the top bit set to mark
    // the long form.
    EXPECT_EQ(split[0][2], 0x80 | 0x12);
    // Only the first packet of a frame may carry the start bit.
    EXPECT_EQ(split[1][0] & 0x10, 0);
}

}  // namespace
