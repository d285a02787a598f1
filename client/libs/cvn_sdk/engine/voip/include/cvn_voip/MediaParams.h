#pragma once

#include "cvn_voip/VoIPClient.h"
#include "cvn_voip_core/CryptoSuite.h"

#include <boost/asio/ip/udp.hpp>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vz {

class MediaEngine;
class SIPNotice;
class VoIPSession;

// The media description of one call: which media it carries, where, with which audio codecs and SRTP keys. It
// writes the offer, reads the answer back, and creates and hands over the engines of its media types. Used on the
// VoIP io context only; failures raise VoIPException (or the address parser's system error).
class MediaParams {
public:
    enum Type : uint32_t { MT_None = 0, MT_Audio = 1, MT_Control = 2, MT_ScreenSharing = 4, MT_Video = 8 };
    enum Attribute : uint64_t { MA_Force = 1 };
    using Endpoint = boost::asio::ip::udp::endpoint;

    explicit MediaParams(std::shared_ptr<VoIPSession> session);
    // The pending copy of a media change: the notice's attributes applied to a copy without engines.
    MediaParams(const MediaParams& current, const SIPNotice& notice);
    MediaParams& operator=(const MediaParams&) = delete;
    // Stops the engines it still owns on a detached worker; a live description also has the dispatcher drop all.
    virtual ~MediaParams();

    static Type mapType(VoIPClient::MediaType type);
    static VoIPClient::MediaMode oppositeMode(VoIPClient::MediaMode mode);
    // Reads an answer or offer; base gives the codec list and whether this is a test session.
    static std::shared_ptr<MediaParams> paramsFromSDPOffer(const std::string& text, const MediaParams& base);

    uint32_t type() const { return m_type; }
    uint32_t sessionID() const { return m_sessionID; }
    VoIPClient::MediaMode mode(uint32_t t) const;
    bool isOnHold() const { return onHold; }
    int audioCodec() const { return audioCodecs.empty() ? 0 : audioCodecs.front(); }
    const std::list<int>& codecList() const { return audioCodecs; }
    bool isEmpty() const { return endpoints.empty(); }
    bool enabled(uint32_t t) const;
    CryptoSuite cryptoSuite(uint32_t t) const;
    const Endpoint& endpoint(uint32_t t) const;
    const Endpoint& internalAddress(uint32_t t) const;
    // 0 without an endpoint, 3 on a placeholder address, 4 when the endpoint carries media.
    int state(uint32_t t) const;
    bool isMatching(const MediaParams& other, bool invert) const;
    const std::vector<uint32_t>& order() const { return mediaOrder; }
    bool isPending() const { return pending; }
    bool isTestSession() const { return testSession; }
    const std::string& getAudioKey() const { return audioKey; }
    bool welcomePromptEnabled() const { return welcomePrompt; }
    bool allPromptsEnabled() const { return allPrompts; }
    uint64_t attributesOf(uint32_t t) const;
    std::shared_ptr<MediaEngine> pendingEngine(uint32_t t) const;

    void setLocalAddress(const std::string& address) { localAddress = address; }
    void setMode(uint32_t t, VoIPClient::MediaMode mode) { modes[t] = mode; }
    void putOnHold(bool hold) { onHold = hold; }
    void enableEncryption(bool on) { encryption = on; }
    void enableMediaAttribute(uint32_t t, uint64_t attribute, bool on);
    void setAudioCodec(int index, bool exclusive);
    void addMediaType(const VoIPClient::MediaInfo& entry);
    void addMediaType(uint32_t t);
    bool removeMediaType(uint32_t t);
    // Merges the pending copy local, answered by remote, into this description.
    void update(MediaParams& local, const MediaParams& remote);
    std::string sdpOffer() const;

private:
    void resetAudioCodecs();
    bool addMediaEngine(uint32_t t);
    void removeMediaEngine(uint32_t t);
    void keepControlInvariant();

    uint32_t m_type = 0;
    uint32_t m_sessionID = 0;
    std::shared_ptr<VoIPSession> session;
    std::list<int> audioCodecs;
    std::string localAddress;
    std::map<uint32_t, Endpoint> endpoints;
    std::map<uint32_t, Endpoint> internalAddresses;
    std::map<uint32_t, std::shared_ptr<MediaEngine>> engines;
    std::map<uint32_t, VoIPClient::MediaMode> modes;
    std::map<uint32_t, CryptoSuite> cryptoSuites;
    std::map<uint32_t, uint64_t> attributes;
    std::vector<uint32_t> mediaOrder{MT_Control, MT_Audio};
    std::string audioKey;
    bool onHold = false;
    bool welcomePrompt = true;
    bool allPrompts = true;
    bool testSession = false;
    bool pending = false;
    bool encryption = false;
};

// The description text with every "inline:" key and the "AKey=" value masked, for log lines.
std::string maskSDPForLog(const std::string& text);

}  // namespace vz
