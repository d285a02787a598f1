/*
 * Plays the cameras of other attendees against a test media bridge. The constructor builds one
 * Sender per party, with its own socket, SRTP session, VP8 encoder and a still picture, and starts
 * the thread only if all of them came up. From then on run() alone touches the senders: at each
 * tick it encodes every party's picture, and sendPicture cuts the result into payloads that
 * sendRtp wraps, protects and sends to the bridge's port. The destructor must stop that thread
 * before the senders go.
 */
#include "VideoParties.h"

#include "cvn_srtp/SrtpOnce.h"
#include "cvn_testing/LoopbackMediaBridge.h"
#include "cvn_testing/UdpPeer.h"

#include <srtp2/srtp.h>
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

namespace video_parties {

namespace {

constexpr int kPicturesPerSecond = 15;
constexpr uint32_t kClock = 90000;
constexpr size_t kMaxPayload = 1100;
constexpr int kPayloadType = 120;
// The 180p layer.
constexpr uint32_t kImageCode = 12;

// Gives 30 bytes, the 16-byte key and 14-byte salt of SRTP's default policy. The session id fills
// the first four, so parties differ; the letter fills the rest, so the two keys of one session
// differ.
std::string keyOf(uint32_t sessionId, char salt) {
    std::string key(30, salt);
    for (int i = 0; i < 4; ++i) key[size_t(i)] = char(sessionId >> (8 * i));
    return key;
}

}  // namespace

struct VideoParties::Sender {
    Party party;
    cvn::testing::UdpPeer socket;
    vpx_codec_ctx_t codec{};
    bool codecOpen = false;
    srtp_t srtp = nullptr;
    std::vector<uint8_t> picture;
    uint16_t sequence = 0;
    uint32_t ssrc = 0;

    ~Sender() {
        if (codecOpen) vpx_codec_destroy(&codec);
        if (srtp) srtp_dealloc(srtp);
    }

    // Builds the fixed 12-byte RTP header, big-endian, and encrypts the packet in place. The
    // sequence number advances even if protection fails, so a dropped packet looks like a loss to
    // the receiver.
    void sendRtp(const uint8_t* payload, size_t size, uint32_t timestamp, bool marker, uint16_t port) {
        std::string rtp(12, '\0');
        rtp[0] = char(0x80);
        // The marker shares its byte with the payload type: 120 goes out as 0x78, or 0xF8 with the
        // marker.
        rtp[1] = char((marker ? 0x80 : 0) | kPayloadType);
        rtp[2] = char(sequence >> 8);
        rtp[3] = char(sequence & 0xFF);
        ++sequence;
        for (int i = 0; i < 4; ++i) rtp[size_t(4 + i)] = char(timestamp >> (24 - 8 * i));
        for (int i = 0; i < 4; ++i) rtp[size_t(8 + i)] = char(ssrc >> (24 - 8 * i));
        rtp.append(reinterpret_cast<const char*>(payload), size);
        const size_t plain = rtp.size();
        // srtp_protect appends its authentication tag in the same buffer, so the room must be
        // there beforehand; length then comes back as the true size.
        rtp.resize(plain + SRTP_MAX_TRAILER_LEN);
        int length = int(plain);
        if (srtp_protect(srtp, rtp.data(), &length) != srtp_err_status_ok) return;
        rtp.resize(size_t(length));
        socket.sendTo(port, rtp);
    }

    // One picture, cut into payloads: a one-byte descriptor, S set on the first.
    void sendPicture(const uint8_t* frame, size_t size, uint32_t timestamp, uint16_t port) {
        const size_t room = kMaxPayload - 1;
        // With 1099 bytes of room, a picture of 2500 bytes becomes pieces of 1099, 1099 and 302,
        // all with one timestamp and the marker on the last. An empty picture sends nothing.
        for (size_t at = 0; at < size; at += room) {
            const size_t n = std::min(room, size - at);
            std::vector<uint8_t> payload;
            payload.reserve(n + 1);
            payload.push_back(at == 0 ? 0x10 : 0x00);
            payload.insert(payload.end(), frame + at, frame + at + n);
            sendRtp(payload.data(), payload.size(), timestamp, at + n >= size, port);
        }
    }
};

VideoParties::VideoParties(cvn::testing::LoopbackMediaBridge& bridge, std::vector<Party> parties, int width, int height)
    : m_bridgePort(bridge.port()), m_width(width), m_height(height) {
    m_ready = vz::srtpInitOnce() == 0;
    for (const Party& party : parties) {
        auto sender = std::make_unique<Sender>();
        sender->party = party;
        // On the wire least significant byte first: the session id, then the image code in the top four bits.
        const uint32_t word = (kImageCode << 28) | (party.sessionId & 0x0FFFFFFF);
        // Swaps the bytes because sendRtp writes the SSRC most significant byte first. Session 130
        // gives the word 0xC0000082 and the SSRC 0x820000C0, on the wire 82 00 00 C0.
        sender->ssrc = (word & 0xFF) << 24 | ((word >> 8) & 0xFF) << 16 | ((word >> 16) & 0xFF) << 8 | (word >> 24);
        const std::string clientKey = keyOf(party.sessionId, 'c');
        bridge.addKeys(clientKey, keyOf(party.sessionId, 'b'), 0x70000000u + party.sessionId, party.sessionId);
        srtp_policy_t policy;
        // libsrtp reads policies as a linked list, so the zeroed next pointer ends it after this
        // one.
        std::memset(&policy, 0, sizeof(policy));
        srtp_crypto_policy_set_rtp_default(&policy.rtp);
        srtp_crypto_policy_set_rtcp_default(&policy.rtcp);
        policy.ssrc.type = ssrc_any_outbound;
        // The policy only points at clientKey, which has to live until srtp_create has run.
        policy.key = reinterpret_cast<unsigned char*>(const_cast<char*>(clientKey.data()));
        policy.window_size = 1024;
        policy.allow_repeat_tx = 1;
        // m_ready stays false after the first failure, and the short circuit skips the remaining
        // setup for this party and those after it.
        m_ready = m_ready && srtp_create(&sender->srtp, &policy) == srtp_err_status_ok;

        vpx_codec_enc_cfg_t config;
        m_ready = m_ready && vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &config, 0) == VPX_CODEC_OK;
        config.g_w = unsigned(width);
        config.g_h = unsigned(height);
        // Ticks of the RTP clock, so one number serves as both encoder time and RTP timestamp.
        config.g_timebase = {1, int(kClock)};
        config.g_threads = 1;
        // No lookahead: a picture comes out of the encode call that took it in.
        config.g_lag_in_frames = 0;
        config.g_error_resilient = VPX_ERROR_RESILIENT_DEFAULT;
        config.rc_end_usage = VPX_CBR;
        config.rc_target_bitrate = 150;
        config.kf_mode = VPX_KF_AUTO;
        config.kf_max_dist = kPicturesPerSecond;
        sender->codecOpen =
            m_ready && vpx_codec_enc_init(&sender->codec, vpx_codec_vp8_cx(), &config, 0) == VPX_CODEC_OK;
        m_ready = m_ready && sender->codecOpen;
        if (sender->codecOpen) vpx_codec_control(&sender->codec, VP8E_SET_CPUUSED, 16);
        const size_t lumaSize = size_t(width) * size_t(height);
        // I420 holds full-size luma, then two quarter-size chroma planes: 57600 + 28800 bytes at
        // 320x180. Chroma stays at the neutral 128, so only the luma sets the grey.
        sender->picture.assign(lumaSize * 3 / 2, 128);
        std::memset(sender->picture.data(), party.luma, lumaSize);
        m_senders.push_back(std::move(sender));
    }
    // Started last, since run() reads m_senders without a lock.
    if (m_ready) m_thread = std::thread([this] { run(); });
}

VideoParties::~VideoParties() {
    m_stop.store(true);
    // The loop looks at the flag once per tick, so this can wait for about one period.
    if (m_thread.joinable()) m_thread.join();
}

void VideoParties::run() {
    const auto period = std::chrono::microseconds(1000000 / kPicturesPerSecond);
    auto next = std::chrono::steady_clock::now();
    // Bounded by the object's life; an hour at most.
    for (int64_t n = 0; !m_stop.load() && n < int64_t(kPicturesPerSecond) * 3600; ++n) {
        // 6000 ticks a picture: picture 15 stands at 90000, one second. The hour's limit keeps the
        // value well inside 32 bits.
        const uint32_t timestamp = uint32_t(n) * (kClock / kPicturesPerSecond);
        for (auto& sender : m_senders) {
            vpx_image_t image;
            // Wraps the sender's buffer without copying it, so there is no image to free.
            vpx_img_wrap(&image, VPX_IMG_FMT_I420, unsigned(m_width), unsigned(m_height), 1, sender->picture.data());
            const vpx_enc_frame_flags_t flags = n % kPicturesPerSecond == 0 ? VPX_EFLAG_FORCE_KF : 0;
            // A failed encode costs this party one picture; the other parties still get theirs.
            if (vpx_codec_encode(&sender->codec, &image, vpx_codec_pts_t(timestamp), kClock / kPicturesPerSecond, flags,
                                 VPX_DL_REALTIME) != VPX_CODEC_OK)
                continue;
            vpx_codec_iter_t iter = nullptr;
            while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(&sender->codec, &iter)) {
                if (packet->kind != VPX_CODEC_CX_FRAME_PKT) continue;
                sender->sendPicture(static_cast<const uint8_t*>(packet->data.frame.buf), packet->data.frame.sz,
                                    timestamp, m_bridgePort);
                m_pictures.fetch_add(1);
            }
        }
        // The deadline moves by a fixed step from the last deadline, not from now, so encoding
        // time does not add up as drift.
        next += period;
        std::this_thread::sleep_until(next);
    }
}

}  // namespace video_parties
