#include "cvn_mte/GWTransport.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/IBuffer.h"
#include "cvn_mte/BWMProtocol.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace vz {

namespace {

constexpr char kConnected[] = "CONNECTED";
constexpr char kForwardMyIp[] = "FORWARD_MY_IP";

}  // namespace

GWTransport::GWTransport(boost::asio::io_context& io, Protocols::IProtocol* owner, std::string target,
                         std::string pathPrefix, std::string hostValue, uint32_t mode)
    : IOTransport(io, "GWTransport", owner),
      WEBSocket(kReadBufferSize, kMaxReadBufferSize),
      m_target(std::move(target)),
      m_pathPrefix(std::move(pathPrefix)),
      m_hostValue(std::move(hostValue)),
      m_mode(mode),
      m_readData(this) {
    LOGF(Log::MA2, "GWTransport[%p]::GWTransport(%s, %s%s, mode %u)", static_cast<void*>(this), m_target.c_str(),
         m_hostValue.c_str(), m_pathPrefix.c_str(), m_mode);
}

GWTransport::~GWTransport() { LOGF(Log::MA2, "GWTransport[%p]::~GWTransport()", static_cast<void*>(this)); }

std::string GWTransport::upgradePath() const {
    // A URL without a path would give a request line without its leading slash.
    std::string path = m_pathPrefix.empty() ? std::string("/") : m_pathPrefix;
    path += m_mode == ModeBandwidthMeter ? "bwm.gw" : "tcp.gw";
    return path;
}

void GWTransport::requestData(void* dst, unsigned size) { m_readData.requestData(dst, size); }

void GWTransport::sendBuffer(Utils::IBuffer* buffer) {
    if (!buffer) return;
    std::unique_ptr<Utils::IBuffer, InvokeDestroyBuffer> hold(buffer);
    if (!buffer->tailSize()) {
        sendFrame(true, OpBinary, buffer->bufferData(), buffer->bufferSize());
        return;
    }
    // One frame carries both pieces.
    std::string joined(reinterpret_cast<const char*>(buffer->bufferData()), buffer->bufferSize());
    joined.append(reinterpret_cast<const char*>(buffer->tailData()), buffer->tailSize());
    sendFrame(true, OpBinary, joined.data(), unsigned(joined.size()));
}

void GWTransport::close() {
    if (m_stream) {
        doCloseWS(nullptr);
        return;
    }
    IOTransport::close();
}

void GWTransport::onConnected(ASIO::IOStream* lower) {
    IOTransport::onConnected(lower);
    WEBSocket::onConnected(lower);
    sendHTTPRequest(upgradePath(), m_hostValue);
    lower->setNoDelay(true);
    lower->setIOTimeOut(kIdleTimeoutSec, kIdleSteps);
}

bool GWTransport::onIOIdle(int readTicksLeft, int writeTicksLeft) {
    if (m_state == Connected || m_state == Flushing) return IOTransport::onIOIdle(readTicksLeft, writeTicksLeft);
    // The owner has no stream yet: keep the gateway's read count alive with a ping of our own.
    if (writeTicksLeft <= 2 && wsState() == WSOpen) sendFrame(true, OpPing, nullptr, 0);
    return false;
}

void GWTransport::onAllBuffersWriten(ASIO::IOStream* lower) {
    IOTransport::onAllBuffersWriten(lower);
    WEBSocket::onAllBuffersWriten(lower);
}

void GWTransport::onError(ASIO::IOStream* lower, unsigned op, const ASIO::Error& error) {
    IOTransport::onError(lower, op, error);
    WEBSocket::onError(lower, op, error);
}

void GWTransport::onClose(ASIO::IOStream* lower) {
    WEBSocket::onClose(lower);
    IOTransport::onClose(lower);
}

void GWTransport::onHandShakeCompleted() {
    if (m_mode == ModeBandwidthMeter) {
        iosOnConnected();
        return;
    }
    const std::string command = "CONNECT " + m_target;
    sendFrame(true, OpText, command.data(), uint32_t(command.size()));
}

void GWTransport::onFrameData(uint32_t opcode, uint8_t* data, uint32_t length) {
    if (m_mode == ModeBandwidthMeter) {
        if (auto* meter = dynamic_cast<BWMProtocol*>(m_protocol))
            meter->onWSFrameData(opcode, data, length);
        else
            LOGF(Log::PNC, "GWTransport[%p] no bandwidth meter for frame type %u", static_cast<void*>(this), opcode);
        return;
    }
    switch (opcode) {
        case OpBinary:
            m_readData.onNewData(data, length);
            return;
        case OpText:
            onCommand(data, length);
            return;
        default:
            LOGF(Log::PNC, "GWTransport[%p] drop unknown frame type %u", static_cast<void*>(this), opcode);
    }
}

void GWTransport::onCommand(const uint8_t* data, uint32_t length) {
    if (length != sizeof(kConnected) - 1 || std::memcmp(data, kConnected, length) != 0) {
        char address[32];
        std::snprintf(address, sizeof(address), "%p", static_cast<void*>(this));
        Exception::raise(std::string("GWTransport[") + address + "]. Receive bad command [" +
                         std::string(reinterpret_cast<const char*>(data), length) + "] from WSGW server");
    }
    if (m_mode == ModeServer) sendFrame(true, OpText, kForwardMyIp, sizeof(kForwardMyIp) - 1);
    iosOnConnected();
}

}  // namespace vz
