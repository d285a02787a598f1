/*
 * Describes the media of one side of a call, with endpoints, codecs, modes and SRTP suites held in
 * maps under the same type bits, and turns that into SDP text and back. A pending description is a
 * proposal that owns the engines it creates; one in force hands them to the session's
 * MediaDispatcher. The usual path is to copy the current description with a notice, write it with
 * sdpOffer, read the far end's with paramsFromSDPOffer, and let update move the negotiated engines
 * over.
 */
#include "cvn_voip/MediaParams.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_vie/Channel.h"
#include "cvn_vie/ViETypes.h"
#include "cvn_voe/Channel.h"
#include "cvn_voe/Engine.h"
#include "cvn_voip/DetachedWorker.h"
#include "cvn_voip/MediaDispatcher.h"
#include "cvn_voip/MediaEchoEngine.h"
#include "cvn_voip/OLCManager.h"
#include "cvn_voip/SIPNotice.h"
#include "cvn_voip/VoIPService.h"
#include "cvn_voip/VoIPSession.h"
#include "cvn_voip_core/MediaEncryption.h"
#include "cvn_voip_core/SDPParser.h"
#include "cvn_voip_core/TextUtils.h"
#include "cvn_voip_core/VoIPException.h"
#include "cvn_voip_media/MediaEngine.h"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace vz {

namespace {

constexpr int kTelephoneEvent = 101;
constexpr unsigned kNoVoicePayload = 22;
constexpr unsigned kVizianoPayload = 125;
const char* const kKeyMask = "***";

// Null without a session, as for the descriptions that paramsFromSDPOffer builds, so callers test
// the result.
std::shared_ptr<MediaDispatcher> dispatcherOf(const std::shared_ptr<VoIPSession>& session) {
    return session ? OLCManager::instance()->mediaDispatcherBySession(session) : nullptr;
}

void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    // vsnprintf returns the length the whole text would have, not what it wrote. A line of 600
    // characters is stored as 511 and a terminator, so the smaller number is the one to append.
    if (n > 0) out.append(line, std::min<size_t>(size_t(n), sizeof(line) - 1));
}

const char* modeName(VoIPClient::MediaMode mode) {
    switch (mode) {
        case VoIPClient::MM_SendReceive:
            return "sendrecv";
        case VoIPClient::MM_SendOnly:
            return "sendonly";
        case VoIPClient::MM_ReceiveOnly:
            return "recvonly";
        case VoIPClient::MM_Inactive:
            return "inactive";
    }
    // A value outside the enum, such as one cast from a parsed number, gives null, and sdpOffer
    // then writes no direction line.
    return nullptr;
}

// The clock rate of an rtpmap value ("opus/48000/2"), or nothing when it has no second part that is a number.
bool rtpmapRate(const std::string& rtpmap, int32_t& rate) {
    const std::vector<std::string> parts = str_tokenize(rtpmap, '/');
    if (parts.size() < 2) return false;
    const std::string& text = parts[1];
    const auto result = std::from_chars(text.data(), text.data() + text.size(), rate);
    // Both tests are needed: from 8000x the call reads 8000 without an error, and only the end
    // pointer shows that something is left over.
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// Payload numbers up to 96 are compared as numbers and higher ones by name, since each end picks
// its own dynamic numbers. The clock rate must match too, so ISAC at 16000 is not taken for ISAC
// at 32000. An entry without a readable rate does not match.
bool audioEntryMatches(const SDPParser::Media::CodecInfo& entry, const VoE::Codec& codec) {
    const bool same = entry.payloadType <= 96 ? entry.payloadType == codec.payloadType : entry.name == codec.name;
    int32_t rate = 0;
    return same && rtpmapRate(entry.rtpmap, rate) && rate == codec.clockRate;
}

}  // namespace

// Copies SDP text for the log with the SRTP keys and AKey values replaced by the mask; the rest
// stays as it is. For example, AKey=abc,NoPrompt becomes AKey=***,NoPrompt.
std::string maskSDPForLog(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t inlineAt = text.find("inline:", pos);
        const size_t akeyAt = text.find("AKey=", pos);
        // npos is the largest size_t, so the minimum is the nearer mark and is npos only when
        // neither was found.
        const size_t at = std::min(inlineAt, akeyAt);
        if (at == std::string::npos) {
            out.append(text, pos, std::string::npos);
            break;
        }
        const bool isInline = at == inlineAt;
        // 7 and 5 are the lengths of the two marks, inline: and AKey=, which are copied in front
        // of the mask.
        const size_t valueAt = at + (isInline ? 7 : 5);
        out.append(text, pos, valueAt - pos);
        // An inline key ends at its lifetime or MKI ("|"), a capability value at the next ",".
        const char* stops = isInline ? "| \t\r\n" : ", \t\r\n";
        size_t end = text.find_first_of(stops, valueAt);
        if (end == std::string::npos) end = text.size();
        if (end > valueAt) out.append(kKeyMask);
        // The stop character is left for the next round to copy. pos is now past the mark, so each
        // round gets further and the loop ends.
        pos = end;
    }
    return out;
}

MediaParams::MediaParams(std::shared_ptr<VoIPSession> s) : session(std::move(s)) { resetAudioCodecs(); }

// Builds a proposal from the current description and the changes a notice asks for. The engines
// are not copied, so the map starts empty and gets just those for media added here. pending is
// already true when the body runs, so addMediaEngine keeps new engines in this object and the
// dispatcher is not touched.
MediaParams::MediaParams(const MediaParams& current, const SIPNotice& notice)
    : m_type(current.m_type),
      m_sessionID(current.m_sessionID),
      session(current.session),
      audioCodecs(current.audioCodecs),
      localAddress(current.localAddress),
      endpoints(current.endpoints),
      internalAddresses(current.internalAddresses),
      modes(current.modes),
      cryptoSuites(current.cryptoSuites),
      attributes(current.attributes),
      mediaOrder(current.mediaOrder),
      audioKey(current.audioKey),
      onHold(current.onHold),
      welcomePrompt(current.welcomePrompt),
      allPrompts(current.allPrompts),
      testSession(notice.session() && notice.session()->isTestSession()),
      pending(true),
      encryption(current.encryption) {
    if (notice.hasAttribute("audio_key")) audioKey = notice.attribute("audio_key");
    if (notice.hasAttribute("hold") && notice.attributeT<int>("hold") != 0) onHold = true;
    // Without set_media the notice changes no media; the value 0 removes the listed types, and
    // another value adds them.
    if (!notice.hasAttribute("set_media")) return;
    if (notice.attribute("set_media") != "0") {
        if (notice.hasAttribute("welcome_prompt")) welcomePrompt = notice.attribute("welcome_prompt") != "0";
        if (notice.hasAttribute("all_prompts")) allPrompts = notice.attribute("all_prompts") != "0";
        for (const VoIPClient::MediaInfo& entry : notice.media()) {
            addMediaType(entry);
            if (notice.hasAttribute("br_force"))
                enableMediaAttribute(mapType(entry.type), MA_Force, notice.attributeT<bool>("br_force"));
            if (entry.type == VoIPClient::MT_Audio) setAudioCodec(notice.attributeT<int>("audio_codec"), false);
        }
    } else {
        for (const VoIPClient::MediaInfo& entry : notice.media()) removeMediaType(mapType(entry.type));
    }
}

MediaParams::~MediaParams() {
    // Stopping a voice or video channel waits for its engine thread; the io context must not wait for it.
    try {
        MediaEngineSet owned;
        // Video is left out of the set: addMediaEngine may have taken that channel from the
        // dispatcher, which still uses it. Here just the reference is dropped.
        for (const auto& [t, engine] : engines)
            if (engine->type() != MT_Video) owned.insert(engine);
        if (!owned.empty()) {
            auto worker = std::make_shared<MediaEngineDetachedWorker>();
            OLCManager::instance()->registerMediaEngineDetachedWorker(worker);
            worker->exec(
                [](MediaEngineSet set) {
                    for (const auto& engine : set) engine->stop();
                },
                owned);
        }
        engines.clear();
        // A dropped proposal must leave the running call alone; only a description in force takes
        // the dispatcher's engines with it.
        if (!pending)
            if (auto dispatcher = dispatcherOf(session)) dispatcher->removeAllEngines();
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "MediaParams(%p) release failed: %s", static_cast<void*>(this), e.what());
    }
}

// A value other than these three gives MT_None, which adding and removing both ignore.
MediaParams::Type MediaParams::mapType(VoIPClient::MediaType type) {
    switch (static_cast<int>(type)) {
        case 1:
            return MT_Audio;
        case 2:
            return MT_ScreenSharing;
        case 4:
            return MT_Video;
        default:
            return MT_None;
    }
}

// What one side sends the other receives, so the two one-way modes swap and the others stay as
// they are.
VoIPClient::MediaMode MediaParams::oppositeMode(VoIPClient::MediaMode mode) {
    if (mode == VoIPClient::MM_SendOnly) return VoIPClient::MM_ReceiveOnly;
    if (mode == VoIPClient::MM_ReceiveOnly) return VoIPClient::MM_SendOnly;
    return mode;
}

// A type without an entry counts as sendrecv, which is also what SDP assumes when no direction is
// given.
VoIPClient::MediaMode MediaParams::mode(uint32_t t) const {
    const auto it = modes.find(t);
    return it == modes.end() ? VoIPClient::MM_SendReceive : it->second;
}

// Needs both the type bit and an endpoint. Zero is ruled out first, because the mask test would
// hold for it with any m_type.
bool MediaParams::enabled(uint32_t t) const { return t != 0 && (m_type & t) == t && endpoints.count(t) != 0; }

CryptoSuite MediaParams::cryptoSuite(uint32_t t) const {
    const auto it = cryptoSuites.find(t);
    return it == cryptoSuites.end() ? CryptoSuite(false) : it->second;
}

// The reference points into the map, so it holds only until the entry is erased or the map is
// replaced, as update does.
const MediaParams::Endpoint& MediaParams::endpoint(uint32_t t) const {
    const auto it = endpoints.find(t);
    if (it == endpoints.end()) throw VoIPException("No endpoint for type=" + std::to_string(t));
    return it->second;
}

// An entry from paramsFromSDPOffer exists even when the far end gave no internal address. It is
// then a default endpoint with port 0, so finding an entry does not mean that the address can be
// used.
const MediaParams::Endpoint& MediaParams::internalAddress(uint32_t t) const {
    const auto it = internalAddresses.find(t);
    if (it == internalAddresses.end()) throw VoIPException("No internall address for type=" + std::to_string(t));
    return it->second;
}

int MediaParams::state(uint32_t t) const {
    const auto it = endpoints.find(t);
    if (it == endpoints.end()) return 0;
    const std::string address = it->second.address().to_string();
    return address == "0.0.0.0" || address == "1.1.1.1" ? 3 : 4;
}

bool MediaParams::isMatching(const MediaParams& other, bool invert) const {
    if (m_type != other.m_type) return false;
    for (const auto& [t, m] : modes) {
        const auto it = other.modes.find(t);
        if (it == other.modes.end()) return false;
        // With invert, sendonly here matches recvonly there, which is how the two ends of one
        // stream describe it.
        if ((invert ? oppositeMode(it->second) : it->second) != m) return false;
    }
    return true;
}

uint64_t MediaParams::attributesOf(uint32_t t) const {
    const auto it = attributes.find(t);
    return it == attributes.end() ? 0 : it->second;
}

std::shared_ptr<MediaEngine> MediaParams::pendingEngine(uint32_t t) const {
    const auto it = engines.find(t);
    return it == engines.end() ? nullptr : it->second;
}

void MediaParams::enableMediaAttribute(uint32_t t, uint64_t attribute, bool on) {
    uint64_t& word = attributes[t];
    if (on)
        word |= attribute;
    else
        word &= ~attribute;
}

// Rebuilds the list of preferred codecs as indexes into the service's codec table. With opus
// preferred the order is isac32, opus, isac16, g722, pcmu; otherwise isac16 comes before opus. A
// codec that the table lacks keeps -1 and is left out.
void MediaParams::resetAudioCodecs() {
    const std::vector<VoE::Codec> codecs = VoIPService::instance()->codecs();
    int pcmu = -1, g722 = -1, isac16 = -1, isac32 = -1, opus = -1;
    for (size_t i = 0; i < codecs.size(); ++i) {
        const VoE::Codec& c = codecs[i];
        const int index = static_cast<int>(i);
        if (c.payloadType == 0) pcmu = index;
        if (c.payloadType == 9) g722 = index;
        if (c.name == "ISAC" && c.clockRate == 16000) isac16 = index;
        if (c.name == "ISAC" && c.clockRate == 32000) isac32 = index;
        if (c.name == "opus") opus = index;
    }
    // Either the service setting or the environment variable is enough. The variable counts by
    // being present, whatever its value.
    const bool preferOpus =
        VoIPService::instance()->audioPrefferedCodec() == 3 || std::getenv("QX_AUDIO_CODEC_OPUS") != nullptr;
    audioCodecs.clear();
    for (int index : {isac32, preferOpus ? opus : -1, isac16, preferOpus ? -1 : opus, g722, pcmu})
        if (index >= 0) audioCodecs.push_back(index);
}

// Puts one codec first. Exclusive makes it the only one; otherwise the default list is rebuilt and
// the codec moved to its front, so it is not listed twice: 3, 5, 1 with index 5 becomes 5, 3, 1. A
// negative index leaves the list as it is.
void MediaParams::setAudioCodec(int index, bool exclusive) {
    if (index < 0) return;
    if (exclusive) {
        audioCodecs.clear();
    } else {
        resetAudioCodecs();
        const auto it = std::find(audioCodecs.begin(), audioCodecs.end(), index);
        if (it != audioCodecs.end()) audioCodecs.erase(it);
    }
    audioCodecs.push_front(index);
}

// A type that is already present keeps its engine and just takes the new mode.
void MediaParams::addMediaType(const VoIPClient::MediaInfo& entry) {
    const Type t = mapType(entry.type);
    // An unmapped request names no media of this description.
    if (t == MT_None) return;
    addMediaType(t);
    modes[t] = entry.mode;
}

// Brings the control engine into line with the MT_Control bit. Call it after each change of
// m_type, or the bit and the engine drift apart.
void MediaParams::keepControlInvariant() {
    if (m_type & MT_Control) {
        if (endpoints.count(MT_Control) == 0) addMediaEngine(MT_Control);
    } else {
        removeMediaEngine(MT_Control);
    }
}

void MediaParams::addMediaType(uint32_t t) {
    if (t == MT_None || (m_type & t) == t) return;
    // Control stands in for audio, so it is cleared and then set again only if the result has no
    // audio. Video added to an empty description gives video and control; audio added after that
    // gives audio and video, and the control engine goes.
    uint32_t type = (m_type & ~uint32_t(MT_Control)) | t;
    if ((type & MT_Audio) == 0) type |= MT_Control;
    // A media type whose engine cannot be had stays out of the description; the rest goes on.
    if (!addMediaEngine(t)) return;
    m_type = type;
    keepControlInvariant();
    // removeMediaType leaves this list alone, so a type that is added again is already in it and
    // keeps its old place in the offer.
    if (std::find(mediaOrder.begin(), mediaOrder.end(), t) == mediaOrder.end()) mediaOrder.push_back(t);
}

// Returns false, with nothing changed, when the type is not present. Removing audio brings control
// back and resets the codec list, so a choice made for the old audio does not carry over.
bool MediaParams::removeMediaType(uint32_t t) {
    if (t == MT_None || (m_type & t) != t) return false;
    m_type &= ~t;
    if ((m_type & MT_Audio) == 0) m_type |= MT_Control;
    if (t == MT_Audio) resetAudioCodecs();
    removeMediaEngine(t);
    keepControlInvariant();
    modes.erase(t);
    // The medium added again gets new SRTP contexts, their indexes from zero: under the old key they would repeat
    // its keystream, and the far end's replay check would drop them.
    cryptoSuites.erase(t);
    return true;
}

// Finds or creates the engine for a type, then records its endpoint and SRTP suite and hands it to
// its owner. Returns false with nothing recorded when no engine can be had.
bool MediaParams::addMediaEngine(uint32_t t) {
    if (engines.count(t) != 0) return true;
    const std::shared_ptr<MediaDispatcher> dispatcher = dispatcherOf(session);
    std::shared_ptr<MediaEngine> engine;
    if (t == MT_Video) {
        // The dispatcher may already have a video channel, since setVideoSettings can create one
        // before any media is negotiated. A second channel is made only when it has none.
        if (dispatcher) engine = dispatcher->engine(MT_Video);
        if (!engine)
            if (auto video = ViE::Engine::instance()) engine = video->createChannel();
    } else if (t == MT_Audio && testSession) {
        engine = std::make_shared<MediaEchoEngine>();
        const std::vector<VoE::Codec> codecs = VoIPService::instance()->codecs();
        const auto pcmu =
            std::find_if(codecs.begin(), codecs.end(), [](const VoE::Codec& c) { return c.payloadType == 0; });
        // The echo engine sends its probes with payload type 0, so the codec with that number has
        // to be the only one offered.
        if (pcmu != codecs.end()) setAudioCodec(static_cast<int>(pcmu - codecs.begin()), true);
    } else if (t == MT_Audio) {
        if (auto voice = VoE::Engine::instance()) engine = voice->createChannel();
    } else {
        engine = std::make_shared<MediaEngine>(static_cast<int>(t), localAddress);
    }
    if (!engine) {
        LOGF(Log::WRN, "MediaParams(%p): no engine for type=%u, the media is left out", static_cast<void*>(this), t);
        return false;
    }
    if (session) engine->setSession(session);
    const boost::asio::ip::address address = boost::asio::ip::make_address(localAddress);
    endpoints.emplace(t, Endpoint(address, static_cast<uint16_t>(engine->localReceivePort())));
    // Screen sharing gets no suite of ours here, so sdpOffer writes its line with RTP/AVP. For the
    // others the suite made now is the one that is offered and later negotiated.
    if (encryption && t != MT_ScreenSharing) cryptoSuites.emplace(t, CryptoSuite(true));
    if (pending)
        engines.emplace(t, engine);
    else if (dispatcher)
        dispatcher->addEngine(static_cast<int>(t), engine);
    return true;
}

void MediaParams::removeMediaEngine(uint32_t t) {
    endpoints.erase(t);
    // A proposal just drops the endpoint, because the running call still uses the engine. Once the
    // proposal is accepted, update finds the endpoint missing and removes the engine.
    if (pending) return;
    const std::shared_ptr<MediaDispatcher> dispatcher = dispatcherOf(session);
    const auto it = engines.find(t);
    // A video engine that the dispatcher also holds is not stopped here. The removeEngine call
    // below decides about it and keeps it while the call is active.
    if (it != engines.end() && !(t == MT_Video && dispatcher && dispatcher->engine(MT_Video))) {
        it->second->stop();
        engines.erase(it);
    }
    if (dispatcher) dispatcher->removeEngine(static_cast<int>(t));
}

// Takes over a negotiated local description. Engines that local owns get their encryption and move
// to the dispatcher, or into this object's map while it is pending; media that local no longer has
// lose their engines. local may be this very object, and then the map copies are skipped.
void MediaParams::update(MediaParams& local, const MediaParams& remote) {
    const bool other = &local != this;
    m_type = local.m_type;
    m_sessionID = local.m_sessionID;
    if (other) {
        audioCodecs = local.audioCodecs;
        localAddress = local.localAddress;
        modes = local.modes;
    }
    audioKey = local.audioKey;
    onHold = local.onHold;
    welcomePrompt = local.welcomePrompt;
    allPrompts = local.allPrompts;
    encryption = local.encryption;

    const std::shared_ptr<MediaDispatcher> dispatcher = dispatcherOf(session);
    for (const auto& [t, ep] : local.endpoints) {
        const auto owned = local.engines.find(t);
        // An endpoint without an owned engine was carried over from the current description; there
        // is no new engine to hand on.
        if (owned == local.engines.end()) continue;
        const std::shared_ptr<MediaEngine> engine = owned->second;
        const auto suite = local.cryptoSuites.find(t);
        if (suite != local.cryptoSuites.end()) {
            const auto theirs = remote.cryptoSuites.find(t);
            // A medium for which we have a suite needs one from the far end as well. The exception
            // stops the takeover before the engine could be handed on without encryption.
            if (theirs == remote.cryptoSuites.end()) throw VoIPException("Remote crypto details have been missed");
            // This works on the entry in local's map, so the copy of cryptoSuites further down
            // carries the negotiated result. It has to come before MediaEncryption is built from
            // both suites.
            suite->second.negotiate(theirs->second);
            engine->setEncryption(std::make_shared<MediaEncryption>(suite->second, theirs->second));
        }
        if (pending)
            engines[static_cast<uint32_t>(engine->type())] = engine;
        else if (dispatcher)
            dispatcher->addEngine(engine->type(), engine);
    }
    // These are still the old endpoints, so this loop must run before they are replaced below;
    // afterwards there would be no difference to find.
    for (const auto& [t, ep] : endpoints) {
        if (local.endpoints.count(t) != 0) continue;
        if (pending) {
            const auto it = engines.find(t);
            if (it != engines.end()) {
                it->second->stop();
                engines.erase(it);
            }
        } else if (dispatcher) {
            dispatcher->removeEngine(static_cast<int>(t));
        }
    }
    if (other) {
        endpoints = local.endpoints;
        cryptoSuites = local.cryptoSuites;
        mediaOrder = local.mediaOrder;
    }
    // The engines now have another owner. If they stayed in this map, local's destructor would
    // have them stopped while the call uses them.
    local.engines.clear();
}

// Writes the session lines and then one media line for each entry of mediaOrder that has something
// to offer, so the order is the same from one offer to the next. Throws when an audio codec index
// lies outside the service's table.
std::string MediaParams::sdpOffer() const {
    std::string out = "i=userAgentCapabilities: 1,Private,AS,RT";
    if (!audioKey.empty()) out += ",AKey=" + audioKey;
    // NoPrompt covers the welcome prompt as well, so at most one of the two words is written.
    if (!allPrompts)
        out += ",NoPrompt";
    else if (!welcomePrompt)
        out += ",NoWelcome";
    out += "\n";
    appendf(out, "c=IN IP4 %s\n", localAddress.c_str());
    out += "a=x-ActiveSpeaker=on\n";

    const std::vector<VoE::Codec> codecs = VoIPService::instance()->codecs();
    auto codecAt = [&codecs](int index) -> const VoE::Codec& {
        if (index < 0 || size_t(index) >= codecs.size())
            throw VoIPException("Couldn't find codec: " + std::to_string(index));
        return codecs[size_t(index)];
    };
    const char* hold = "c=IN IP4 0.0.0.0\n";
    for (uint32_t t : mediaOrder) {
        const auto ep = endpoints.find(t);
        if (ep == endpoints.end()) {
            // Port 0 marks a medium as not in use. The line stays because SDP matches media by
            // position, and leaving it out would shift those after it.
            if (t == MT_ScreenSharing || t == MT_Video)
                appendf(out, "m=%s 0 RTP/AVP 19\n", t == MT_Video ? "video" : "viziano");
            continue;
        }
        const char* transport = cryptoSuites.count(t) != 0 ? "RTP/SAVP" : "RTP/AVP";
        const unsigned port = ep->second.port();
        switch (t) {
            case MT_Audio:
                appendf(out, "m=audio %u %s ", port, transport);
                for (int index : audioCodecs) appendf(out, "%i ", codecAt(index).payloadType);
                appendf(out, "%i\n", kTelephoneEvent);
                if (onHold) out += hold;
                for (int index : audioCodecs) {
                    const VoE::Codec& c = codecAt(index);
                    // Payload type 9 is G.722, which is announced with a clock of 8000 although it
                    // samples at 16000.
                    appendf(out, "a=rtpmap:%i %s/%i/%i\n", c.payloadType, c.name.c_str(),
                            c.payloadType == 9 ? 8000 : c.clockRate, c.channels);
                }
                appendf(out, "a=rtpmap:%i telephone-event/8000\n", kTelephoneEvent);
                appendf(out, "a=fmtp:%i 0-11\n", kTelephoneEvent);
                break;
            case MT_Control:
                // Control travels on an audio line whose single payload is no voice codec;
                // paramsFromSDPOffer tells it from real audio by that number.
                appendf(out, "m=audio %u %s %u\n", port, transport, kNoVoicePayload);
                if (onHold) out += hold;
                appendf(out, "a=rtpmap:%u NOVOICE/8000\n", kNoVoicePayload);
                break;
            case MT_ScreenSharing:
                appendf(out, "m=viziano %u %s %u\n", port, transport, kVizianoPayload);
                if (onHold) out += hold;
                appendf(out, "a=rtpmap:%u VIZIANO/8000\n", kVizianoPayload);
                break;
            case MT_Video: {
                const ViE::Codec codec;
                appendf(out, "m=video %u %s %u\n", port, transport, codec.plType());
                if (onHold) out += hold;
                appendf(out, "a=rtpmap:%u %s/90000\n", codec.plType(), codec.plName());
                out += "a=ssrc-mgr:video-qx2\n";
                break;
            }
            default:
                LOGF(Log::FLT, "Unknown media type: %u", t);
                break;
        }
        const auto suite = cryptoSuites.find(t);
        if (suite != cryptoSuites.end()) out += suite->second.toSDPFormat();
        if (attributesOf(t) & MA_Force) out += "a=force\n";
        const auto m = modes.find(t);
        if (m != modes.end())
            if (const char* name = modeName(m->second)) appendf(out, "a=%s\n", name);
    }
    // The level is tested first, so the masked copy is made only when it will be logged. The
    // returned text keeps its keys.
    if (Log::enabled(Log::EVT)) {
        const std::string masked = maskSDPForLog(out);
        LOGF(Log::EVT, "[OUT]:\n%s", masked.c_str());
    }
    return out;
}

// Builds the far end's description from its SDP. base supplies the codecs that may be chosen and
// says whether this is a test session. The result has no session and no engines; it serves as the
// remote side for update. Throws when no usable medium is left.
std::shared_ptr<MediaParams> MediaParams::paramsFromSDPOffer(const std::string& text, const MediaParams& base) {
    if (Log::enabled(Log::DBG)) {
        const std::string masked = maskSDPForLog(text);
        LOGF(Log::DBG, "MediaParams::paramsFromSDPOffer:%s", masked.c_str());
    }
    auto params = std::make_shared<MediaParams>(nullptr);
    params->audioCodecs = base.audioCodecs;

    SDPParser parser;
    parser.loadData(text.data(), static_cast<uint32_t>(text.size()));
    params->m_sessionID = parser.global().connectionId;
    std::string mediaIP;
    uint32_t mediaPort = 0;
    if (base.testSession) {
        mediaIP = parser.global().mediaIP;
        mediaPort = parser.global().mediaPort;
    }

    const std::vector<VoE::Codec> codecs = VoIPService::instance()->codecs();
    for (const auto& media : parser.medias()) {
        // A medium with port 0 has been refused or removed by the far end.
        if (media->port == 0 || media->transport == 0) continue;
        uint32_t t = MT_None;
        if (media->type == 1) {
            for (const SDPParser::Media::CodecInfo& entry : media->codecs) {
                // The no-voice payload makes the whole line a control line, and entries after it
                // are not looked at.
                if (entry.payloadType == int32_t(kNoVoicePayload)) {
                    t = MT_Control;
                    break;
                }
                for (int index : params->audioCodecs) {
                    if (index < 0 || size_t(index) >= codecs.size()) continue;
                    if (!audioEntryMatches(entry, codecs[size_t(index)])) continue;
                    // The far end's order decides: if it lists PCMU before opus and both are
                    // allowed, PCMU is taken and is the only codec left. The assign invalidates
                    // the iterators of the loop around it, so the break has to follow.
                    params->audioCodecs.assign(1, index);
                    t = MT_Audio;
                    break;
                }
                if (t != MT_None) break;
            }
        } else if (media->type == 2) {
            for (const SDPParser::Media::CodecInfo& entry : media->codecs)
                if (entry.name == "VP8") t = MT_Video;
        } else if (media->type == 3) {
            t = MT_ScreenSharing;
        }
        if (t == MT_None) continue;

        std::string address = media->connectionAddress;
        uint32_t port = media->port;
        // mediaIP is filled only for a test session, where the address and port of the global part
        // replace those of the line.
        if (t == MT_ScreenSharing && !mediaIP.empty()) {
            address = mediaIP;
            port = mediaPort;
        }
        // A port that does not fit a UDP port is not a media address.
        if (port > 0xFFFF) {
            LOGF(Log::WRN, "MediaParams::paramsFromSDPOffer: bad port %u for type=%u, skipped", port, t);
            continue;
        }
        // make_address throws on text that is not an IP address, so a host name here fails the
        // whole offer, while a bad port just skips its line.
        const Endpoint endpoint(boost::asio::ip::make_address(address), static_cast<uint16_t>(port));
        Endpoint internal;
        if (media->internalPort != 0 && !media->internalAddress.empty()) {
            if (media->internalPort > 0xFFFF) {
                LOGF(Log::WRN, "MediaParams::paramsFromSDPOffer: bad internal port %u for type=%u, skipped",
                     media->internalPort, t);
                continue;
            }
            internal = Endpoint(boost::asio::ip::make_address(media->internalAddress),
                                static_cast<uint16_t>(media->internalPort));
        }
        params->m_type |= t;
        // emplace keeps what is there, so with two lines of one type the first sets the endpoint,
        // internal address and mode.
        params->endpoints.emplace(t, endpoint);
        params->internalAddresses.emplace(t, internal);
        // A negative direction becomes 0. Otherwise the subtraction reverses the parser's
        // numbering: 0 gives 3, 1 gives 2 and 3 gives 0.
        const auto mode = static_cast<VoIPClient::MediaMode>(media->direction < 0 ? 0 : 3 - media->direction);
        params->modes.emplace(t, mode);
        if (media->transport == 2 || t == MT_ScreenSharing) {
            CryptoSuite suite(*media);
            // Transport 2 without a usable suite fails the offer. Screen sharing may bring a suite
            // on another transport too, and there it may also go without one.
            if (media->transport == 2 && suite.isEmpty())
                throw VoIPException("Failed to init crypto suites from SDP offer");
            if (!suite.isEmpty()) params->cryptoSuites.emplace(t, suite);
        }
    }
    if (params->endpoints.empty()) throw VoIPException("Couldn't init Media Params from SDP offer");
    return params;
}

}  // namespace vz
