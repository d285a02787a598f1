#include "cvn_mte/MTEDebugPlugin.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_mte/DualRTPTransport.h"
#include "cvn_mte/P2P/DirectRTPTransport.h"
#include "cvn_mte/RTPStats.h"
#include "cvn_voip_core/RTFilterPlugin.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>

namespace vz::MTE {

MTEDebugPlugin* MTEDebugPlugin::s_instance =
    Utils::registerStaticObject<MTEDebugPlugin>(&MTEDebugPlugin::s_instance, 99);

namespace {

constexpr auto kListingBound = std::chrono::seconds(2);

// Runs read on io and waits for it, bounded: the transport's fields are only consistent on its own thread.
std::string readOn(boost::asio::io_context* io, std::function<std::string()> read) {
    if (!io || io->get_executor().running_in_this_thread()) return read();
    auto done = std::make_shared<std::promise<std::string>>();
    std::future<std::string> result = done->get_future();
    boost::asio::post(*io, [done, read] { done->set_value(read()); });
    if (result.wait_for(kListingBound) != std::future_status::ready) return std::string();
    return result.get();
}

const char* yesNo(bool value) { return value ? "YES" : "NO"; }

std::string listInfo(const char* label, const P2P::DirectRTPTransport::PeerInfo& info) {
    std::string text;
    Utils::strcatf(text, "    %s info: [%s], candidates:\r\n", label, maskPeerInfo(info.toString()).c_str());
    for (const auto& candidate : info.candidates.items())
        Utils::strcatf(text, "       id:%u [%s]\r\n", candidate->id, candidate->toString().c_str());
    return text;
}

}  // namespace

MTEDebugPlugin::MTEDebugPlugin() = default;

MTEDebugPlugin::~MTEDebugPlugin() { unregisterPlugin(); }

void MTEDebugPlugin::addRTPStats(RTPStats* stats, boost::asio::io_context* io) {
    Utils::LockGuard guard(m_lock);
    m_stats.emplace(stats, io);
}

void MTEDebugPlugin::delRTPStats(RTPStats* stats) {
    Utils::LockGuard guard(m_lock);
    m_stats.erase(stats);
}

void MTEDebugPlugin::addP2PTransport(P2P::DirectRTPTransport* transport) {
    Utils::LockGuard guard(m_lock);
    m_p2p.insert(transport);
}

void MTEDebugPlugin::delP2PTransport(P2P::DirectRTPTransport* transport) {
    Utils::LockGuard guard(m_lock);
    m_p2p.erase(transport);
}

void MTEDebugPlugin::addDualTransport(DualRTPTransport* transport) {
    Utils::LockGuard guard(m_lock);
    m_dual.insert(transport);
}

void MTEDebugPlugin::delDualTransport(DualRTPTransport* transport) {
    Utils::LockGuard guard(m_lock);
    m_dual.erase(transport);
}

void MTEDebugPlugin::appDbgShowSupportedCommands(ASIO::IOStream* stream) {
    sendText(stream,
             "  --- RTP plugin commands ---\r\n"
             "  rtplist - list all RTP streams\r\n"
             "  p2p_list - list all P2P transports\r\n"
             "  p2p_set_info <info> [stream id] - set p2p peer info\r\n"
             "  p2p_add_ice  <info> [stream id] - add p2p peer ICE candidate\r\n"
             "  dt_list - list all Dual Transport instances\r\n"
             "  dt_p2p_start [transport id]     - start P2P part of dual transport\r\n"
             "  dt_p2p_stop  [transport id]     - stop P2P part of dual transport\r\n"
             "  dt_p2p_use <0|1> [transport id] - ON/OFF usage of P2P transport for outgoing stream\r\n");
}

bool MTEDebugPlugin::appDbgRunCommand(ASIO::IOStream* stream, const Utils::EString& command, const Args& args) {
    std::vector<std::string> out;
    if (!runCommand(command, args, out)) return false;
    for (std::string& text : out)
        if (!text.empty()) sendString(stream, text);
    return true;
}

bool MTEDebugPlugin::runCommand(const Utils::EString& command, const Args& args, std::vector<std::string>& out) {
    const std::string_view name = command.view();
    Utils::LockGuard guard(m_lock);
    if (name == "rtplist") {
        for (const auto& [stats, io] : m_stats) {
            RefObj::Ptr<RTPStats> held(stats, true);
            out.push_back(readOn(io, [held] {
                std::string text;
                Utils::strcatf(text, "Stream for media %u (type: %i, state: %i, selected: %s, active channel: %i):\n",
                               unsigned(held->media), held->transportType, int(held->state), yesNo(held->selected),
                               held->activeChannelType);
                held->dump(text);
                text += "\r\n";
                return text;
            }));
        }
        return true;
    }
    if (name == "p2p_list") {
        for (P2P::DirectRTPTransport* transport : m_p2p) {
            RefObj::Ptr<P2P::DirectRTPTransport> held(transport, true);
            out.push_back(readOn(&held->ioContext(), [held] {
                std::string text;
                Utils::strcatf(text, "P2P transport #%u\r\n", held->stats->id);
                text += listInfo("My  ", held->myInfo());
                text += listInfo("Peer", held->peerInfo());
                text += "    Channels:\r\n";
                held->dumpChannels("        ", text);
                return text;
            }));
        }
        return true;
    }
    if (name == "dt_list") {
        for (DualRTPTransport* dual : m_dual) {
            RefObj::Ptr<DualRTPTransport> held(dual, true);
            out.push_back(readOn(&held->controlIO(), [held] {
                std::string text;
                const bool started = held->p2p() && held->p2p()->isStarted();
                Utils::strcatf(text, "Dual transport #%u (P2P: %s, send via: %s)\r\n", held->number,
                               started ? "started" : "stopped", held->sendsViaP2P() ? "P2P" : "P2B");
                return text;
            }));
        }
        return true;
    }
    if (name == "p2p_set_info" || name == "p2p_add_ice") {
        const std::string text = args[0].toString();
        if (m_p2p.empty()) Exception::raise("P2P transport not found");
        RefObj::Ptr<P2P::DirectRTPTransport> held(*m_p2p.begin(), true);
        const bool info = name == "p2p_set_info";
        boost::asio::post(held->ioContext(), [held, text, info] {
            if (info)
                held->setPeerInfo(Utils::EString(text));
            else
                held->addPeerICECandidate(Utils::EString(text));
        });
        return true;
    }
    if (name == "dt_p2p_start" || name == "dt_p2p_stop" || name == "dt_p2p_use") {
        bool use = false;
        if (name == "dt_p2p_use") use = std::strtol(args[0].toString().c_str(), nullptr, 10) != 0;
        if (m_dual.empty()) Exception::raise("Dual Transport transport not found");
        RefObj::Ptr<DualRTPTransport> held(*m_dual.begin(), true);
        const int which = name == "dt_p2p_start" ? 0 : name == "dt_p2p_stop" ? 1 : 2;
        boost::asio::post(held->controlIO(), [held, which, use] {
            if (which == 0)
                held->startP2P();
            else if (which == 1)
                held->stopP2P();
            else
                held->selectP2P(use);
        });
        return true;
    }
    return false;
}

}  // namespace vz::MTE
