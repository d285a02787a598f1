/*
 * Plain structs and callbacks that carry parsed gateway commands from FrameParser to its listener;
 * FrameWriter takes HelloCmd and ChatMessage for the opposite direction. Versions hold major in
 * the upper 16 bits, so they compare as plain integers: 1.7 is 65536 + 7 = 65543, above 1.1 at
 * 65537. String references passed to a callback should be copied if they are needed after it
 * returns.
 */
#pragma once

#include <cstdint>
#include <string>

namespace WS2SIP {

// Protocol versions are major * 65536 + minor.
constexpr uint32_t kVersion1_0 = 65536;
constexpr uint32_t kVersion1_1 = 65537;
constexpr uint32_t kVersion1_7 = 65543;

enum ChatMode : uint32_t { ChatDefault = 0, ChatOn = 1, ChatOff = 2, ChatRT = 3 };

struct HelloCmd {
    uint32_t version = 0;
    std::string to;
    std::string userName;
    std::string userEmail;
    std::string userNumber;  // Non-empty selects the new form.
    std::string userToken;
    std::string ua;
    bool rtp = true;
    ChatMode chat = ChatRT;
};

struct WelcomeCmd {
    // Session::version uses the same 0 to mean that no hello or welcome has arrived yet.
    uint32_t version = 0;
    uint32_t sid = 0;
    uint32_t key = 0;
    uint32_t rtpKey = 0;
    std::string sbcURL;
    std::string gwURL;
    std::string vqr;
    std::string stun;
};

struct ChatMessage {
    std::string fromSID;
    std::string fromName;
    std::string toSID;
    std::string text;
    std::string meta;
};

// The commands of the gateway; calls arrive on the connection's io thread while a document is parsed.
class FrameParserListener {
public:
    virtual ~FrameParserListener();
    // Has a default body, so a listener may leave it out; the pure virtual commands below must be
    // implemented.
    virtual void onRedirect(const std::string& url);
    virtual void onHello(const HelloCmd& hello) = 0;
    virtual void onWelcome(const WelcomeCmd& welcome) = 0;
    virtual void onInvite(const std::string& sdp) = 0;
    virtual void onResponse(int status, const std::string& sdp) = 0;
    virtual void onMessage(const std::string& text) = 0;
    virtual void onChatMessage(const ChatMessage& message) = 0;
    virtual void onStoped(const std::string& reason) = 0;
    virtual void onConnectionReplaced() = 0;
    virtual void onDTMF(const std::string& event) = 0;
    virtual void onASNMode(bool on) = 0;
    virtual void onVZPresenter(bool paused);
    virtual void onVQR(const std::string& text);
    virtual void onVideoCfg(uint32_t version, const std::string& streams, const std::string& slots);
    virtual void onVideoCmd(uint32_t version, const std::string& slots);
};

}  // namespace WS2SIP
