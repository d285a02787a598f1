/*
 * Runs a bandwidth meter over a gateway tunnel: round trip first, then upload, then download, each
 * only if its bit is set in the test mask. startNextTest() moves the state forward, and
 * onCommand() calls it again when a reply shows that a test has ended. Text frames carry commands,
 * while other frames just count as received bytes. After the last test the stream is closed, and
 * onClose() logs results or a failure depending on whether Finished was reached.
 */
#include "cvn_mte/BWMProtocol.h"

#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/EString.h"
#include "cvn_mte/Clock.h"
#include "cvn_mte/GWTransport.h"

#include <cstring>
#include <string>
#include <vector>

namespace vz {

namespace {

constexpr char kStartSend[] = "START_SEND";
constexpr char kStopSend[] = "STOP_SEND";
constexpr char kUploadRequest[] = "UPLOAD_REQUEST";

// The length is compared first, so memcmp() stays inside both buffers even though the frame text
// need not end in a null.
bool isExactly(const char* text, uint32_t length, const char* literal) {
    return length == std::strlen(literal) && std::memcmp(text, literal, length) == 0;
}

}  // namespace

BWMProtocol::BWMProtocol(unsigned tests)
    : m_tests(tests), m_samples(new uint32_t[kWindow]()), m_block(new uint8_t[kBlockSize]) {
    for (uint32_t i = 0; i < kBlockSize; ++i) m_block[i] = uint8_t(i % 255);
    LOGF(Log::MA2, "BWMProtocol[%p]::BWMProtocol(%u)", static_cast<void*>(this), tests);
}

BWMProtocol::~BWMProtocol() { LOGF(Log::MA2, "BWMProtocol[%p]::~BWMProtocol()", static_cast<void*>(this)); }

void BWMProtocol::onConnected(ASIO::IOStream* stream) {
    LOGF(Log::DBG, ">>>>>>>>>>> BWMProtocol::onConnected <<<<<<<<<<<<<<");
    IProtocol::onConnected(stream);
    stream->setIOTimeOut(kIdleTimeoutSec, 4);
    startNextTest();
}

bool BWMProtocol::onDataReceived(ASIO::IOStream*, void*&, size_t&) {
    LOGF(Log::PNC, "BWMProtocol::onDataReceived()");
    return false;
}

// Refills the stream each time it has drained, so the upload runs for kUploadMs at the pace the
// connection accepts.
void BWMProtocol::onAllBuffersWriten(ASIO::IOStream*) {
    if (m_state != Upload || m_uploadStopped || !m_stream) return;
    if (MTE::clockMs() - m_transferStart < kUploadMs) {
        for (uint32_t i = 0; i < kBlocksPerBurst; ++i) m_stream->sendRaw(m_block.get(), kBlockSize, 0);
        return;
    }
    sendText(kStopSend, sizeof(kStopSend) - 1);
    // The state stays Upload until UPLOAD_STAT arrives, so this flag keeps the next drain event
    // from sending STOP_SEND again.
    m_uploadStopped = true;
}

void BWMProtocol::onClose(ASIO::IOStream* stream) {
    if (m_state == Finished)
        LOGF(
            Log::DBG,
            ">>>>>>>>>>>>>>>>>>>>>>>> Bandwidth Metter finished with:\n  Ping          : %u, %u, %u\n  Upload speed  : "
            "%u bytes/sec\n  Download speed: %u bytes/sec",
            m_minRtt, m_avgRtt, m_maxRtt, uint32_t(m_uploadSpeed), uint32_t(m_downloadSpeed));
    else
        LOGF(Log::DBG, ">>>>>>>>>>>>>>>>>>>>>>>> Bandwidth Metter FAILED <<<<<<<<<<<<<<<<<<<<<<<<");
    IProtocol::onClose(stream);
}

void BWMProtocol::setState(State state) {
    LOGF(Log::DBG, "Set BWM state to %i", int(state));
    m_state = state;
}

void BWMProtocol::onWSFrameData(uint32_t opcode, const uint8_t* data, uint32_t length) {
    if (opcode == 1) {
        onCommand(reinterpret_cast<const char*>(data), length);
        return;
    }
    // Widened to 64 bits before the addition, so a large length can't wrap. A frame of 1000 bytes
    // counts as 1004.
    m_bytesReceived += uint64_t(length) + 4;
}

void BWMProtocol::sendText(const char* text, uint32_t length) {
    auto* tunnel = dynamic_cast<GWTransport*>(m_stream);
    if (!tunnel) {
        LOGF(Log::PNC, "BWMProtocol[%p] no gateway tunnel for [%.*s]", static_cast<void*>(this), int(length), text);
        return;
    }
    tunnel->sendFrame(true, Protocols::WEBSocket::OpText, text, length);
}

// The clock value travels in the message and comes back in the PONG, so no send times need to be
// stored. The next ping is sent only from a PONG, which keeps one in flight at a time.
void BWMProtocol::ping() {
    const std::string text = "PING " + std::to_string(MTE::clockMs32());
    sendText(text.data(), uint32_t(text.size()));
    --m_pingsLeft;
}

// A case whose test is not requested falls through to the next one. With only the download bit
// set, Connected passes RoundTrip and Upload and sends UPLOAD_REQUEST straight away.
void BWMProtocol::startNextTest() {
    switch (m_state) {
        case Connected:
            if (m_tests & TestRoundTrip) {
                setState(RoundTrip);
                ping();
                return;
            }
            [[fallthrough]];
        case RoundTrip:
            if (m_tests & TestUpload) {
                m_transferStart = MTE::clockMs();
                sendText(kStartSend, sizeof(kStartSend) - 1);
                setState(Upload);
                return;
            }
            [[fallthrough]];
        case Upload:
            if (m_tests & TestDownload) {
                sendText(kUploadRequest, sizeof(kUploadRequest) - 1);
                setState(Download);
                return;
            }
            [[fallthrough]];
        case Download:
            finish();
            return;
        case Finished:
            return;
    }
}

void BWMProtocol::finish() {
    // Set before close(), because onClose() takes any other state as a failed run.
    setState(Finished);
    if (m_stream) m_stream->close();
}

void BWMProtocol::onCommand(const char* text, uint32_t length) {
    if (Log::enabled(Log::DBG)) LOGF(Log::DBG, "Command [%.*s]", int(length), text);
    Utils::EString command(text, length);
    if (command.lcut("PONG ")) {
        // Unsigned subtraction survives a wrap of the 32-bit clock: sent at 4294967290 and
        // answered at 10 gives 16.
        const uint32_t rtt = MTE::clockMs32() - command.toUnsigned();
        const uint32_t n = m_replies;
        m_windowSum += rtt;
        ++m_replies;
        // The sum covers the last m_window replies. With a window of 3 and replies of 10, 20, 30
        // and 40, the fourth makes the sum 100, takes off the 10 in slot 0 and averages 90 / 3 =
        // 30.
        if (m_replies > m_window) {
            m_windowSum -= m_samples[n % m_window];
            m_avgRtt = m_windowSum / m_window;
        } else {
            m_avgRtt = m_windowSum / m_replies;
        }
        // Overwritten only now, after the old sample in this slot has left the sum.
        m_samples[n % m_window] = rtt;
        // The first reply seeds both limits. They cover the whole run, not just the window.
        if (n == 0) {
            m_minRtt = m_maxRtt = rtt;
        } else {
            if (rtt < m_minRtt) m_minRtt = rtt;
            if (rtt > m_maxRtt) m_maxRtt = rtt;
        }
        if (m_pingsLeft > 0) {
            ping();
            return;
        }
        LOGF(Log::DBG, "BWM Ping stat: %u, %u, %u", m_minRtt, m_avgRtt, m_maxRtt);
        startNextTest();
        return;
    }
    if (command.lcut("UPLOAD_STAT ")) {
        std::vector<Utils::EString> parts;
        // Splits the full text again, because lcut() has taken the prefix off command.
        // "UPLOAD_STAT 500000 2000" gives three parts and a speed of 500000 * 1000 / 2000 = 250000
        // bytes per second; a zero time raises instead of dividing.
        Utils::EString(text, length).split(' ', parts, true);
        if (parts.size() != 3 || parts[2].toUnsigned() == 0)
            Exception::raise("BWMProtocol::onCommand() - incorrect upload stat format [" + std::string(text, length) +
                             "]");
        m_uploadSpeed = parts[1].toU64() * 1000 / parts[2].toUnsigned();
        startNextTest();
        return;
    }
    if (isExactly(text, length, kStartSend)) {
        // The peer's START_SEND opens the download measurement, so bytes counted earlier are
        // dropped.
        m_transferStart = MTE::clockMs();
        m_bytesReceived = 0;
        return;
    }
    if (isExactly(text, length, kStopSend)) {
        uint64_t elapsed = MTE::clockMs() - m_transferStart;
        // Start and stop in the same millisecond: count one, never divide by zero.
        if (elapsed == 0) elapsed = 1;
        m_downloadSpeed = m_bytesReceived * 1000 / elapsed;
        LOGF(Log::DBG, "Readed %lli bytes in %lli msec (speed %lli B/sec)", static_cast<long long>(m_bytesReceived),
             static_cast<long long>(elapsed), static_cast<long long>(m_downloadSpeed));
        startNextTest();
    }
}

}  // namespace vz
