#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_voip_core/RTFilter.h"

#include <boost/asio/ts/netfwd.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace vz {
class MediaSession;
}

namespace vz::MTE {

// What the peer-to-peer negotiation drives: the dual transport of one stream. Every call is posted to
// controlIO() and runs there.
class P2PControl : public RefObj {
public:
    virtual boost::asio::io_context& controlIO() = 0;
    virtual void startP2P() = 0;
    virtual void stopP2P() = 0;
    virtual void selectP2P(bool p2p) = 0;
    virtual void setP2PPeerInfo(uint32_t peerId, const std::string& info) = 0;
    virtual void addP2PICE(const std::string& candidate) = 0;
};

// A peer info text ("id:..,key:..,strm:..,sec:..") with the media key masked, for log lines and listings.
std::string maskPeerInfo(const std::string& info);
// "OFF", "PROBE", "ESTABLISHED", "ACTIVE", "FAIL", or "UNKNOWN".
const char* transportStateName(int state);

// The peer-to-peer negotiation of one media kind over the in-call text: consumes the conference's P2P lines and
// the answers to its own commands, drives the stream's dual transport and reports this side's info, candidates
// and state. Lines, attach and detach, and sending run on the VoIP service's io thread.
class RTFilterPlugin : public RTFilter::IPlugin {
public:
    explicit RTFilterPlugin(int media);
    ~RTFilterPlugin() override;

    bool processRTLine(const Utils::CommandLineTokens& tokens) override;
    void resetRTState() override;

    // Any thread: posted to the VoIP service's io context.
    void any_addTransport(P2PControl* transport);
    void any_delTransport(P2PControl* transport);
    void any_onMyInfo(MediaSession* session, const std::string& info);
    void any_onMyCandidate(MediaSession* session, const std::string& candidate);
    void any_onStateChanged(MediaSession* session, int state);

    void addTransport(P2PControl* transport);
    void delTransport(P2PControl* transport);

    int media() const { return m_media; }
    bool isOn() const { return m_on; }
    bool isStarted() const { return m_started; }
    uint32_t peerId() const { return m_peerId; }
    const std::map<uint32_t, std::string>& peerCandidates() const { return m_peerCandidates; }
    const std::set<uint32_t>& pendingCommands() const { return m_pending; }

private:
    void syncIsOn();
    void syncIsStarted();
    void syncPeerInfo();
    void syncICE(const std::string& candidate);
    template <class F>
    void postToTransport(F&& call);
    void send(const std::shared_ptr<MediaSession>& session, const char* what, const std::string& command,
              uint32_t number);
    const char* mediaName() const;

    std::set<uint32_t> m_pending;
    const int m_media;
    bool m_on = false;
    bool m_started = false;
    uint32_t m_peerId = 0;
    std::string m_peerInfo;
    std::map<uint32_t, std::string> m_peerCandidates;
    RefObj::Ptr<P2PControl> m_transport;
};

}  // namespace vz::MTE
