// Runs arbitrary in-call text through a VoIP client's line handling on an active call with media, then through
// its session's filter and controller, and as outgoing text through the client's command bookkeeping.
#include "cvn_voip/OLCManager.h"
#include "cvn_voip/SIPEngine.h"
#include "cvn_voip/VoIPClient.h"
#include "cvn_voip/VoIPNotice.h"
#include "cvn_voip/VoIPService.h"
#include "cvn_voip/VoIPSession.h"

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

class Client : public vz::VoIPClient {
public:
    void onCallStarted(ErrorCode) override {}
    void onCallHungUp(ErrorCode) override {}
    void onCallStateChanged(State) override {}
    void onMediaStateChanged(MediaType, State) override {}
};

void run(boost::asio::io_context& io) {
    io.restart();
    // Bounded: a handler that keeps posting must not hang the run.
    for (int i = 0; i < 10000 && io.poll_one(); ++i) {
    }
}

void report(vz::VoIPNotice& notice, const char* name, int value) { notice.setAttribute(name, value); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size > 1 << 16) return 0;
    static boost::asio::io_context io;
    vz::VoIPService::instance()->setIOServiceForTesting(&io);
    const std::string data(reinterpret_cast<const char*>(bytes), size);
    // Text before the first NUL byte goes out; the rest comes in.
    const size_t cut = data.find('\0');
    const std::string outgoing = cut == std::string::npos ? std::string() : data.substr(0, cut);
    const std::string incoming = cut == std::string::npos ? data : data.substr(cut + 1);
    {
        Client client;
        client.startCall2("conf", 1, 2, true, "");
        vz::VoIPNotice active;
        report(active, "call_state", vz::VoIPClient::ST_Active);
        report(active, "session_id", 77);
        client.onCallStateChangedHandler(active, client.session().get());
        for (int type : {vz::VoIPClient::MT_Audio, vz::VoIPClient::MT_Video}) {
            vz::VoIPNotice media;
            report(media, "media_type", type);
            report(media, "media_mode", vz::VoIPClient::MM_SendReceive);
            report(media, "media_state", vz::VoIPClient::ST_Active);
            client.onMediaStateChangedHandler(media);
        }
        run(io);
        try {
            if (!outgoing.empty()) client.sendMessage(outgoing);
        } catch (const std::exception&) {
            // A malformed own MUTE-SELF line refuses the request; that is the documented answer.
        }
        client.onCallMessageHandler(incoming);
        run(io);
        client.onCallMessageHandler("NOTIFY-HOLD 1 x False 77\r\nNOTIFY-SUBCONFERENCE-LEAVE 77");
        run(io);
        if (client.sessionID() != 77) std::abort();
    }
    run(io);
    vz::SIPEngine::instance()->takeNoticesForTesting();
    return 0;
}
