#pragma once

#include "cvn_common/RefObj.h"

#include <boost/function.hpp>

#include <cstdint>
#include <deque>

namespace UCP::PKT {
class PhoneCall;
}

namespace UCC::UI {

class APhoneCallManager;

// The io side of a persona's phone-call manager: each phone-call packet becomes an event for the manager on
// the main thread, held back until the persona is ready. Io thread only.
class NetPCM {
public:
    using Event = boost::function<void(APhoneCallManager*)>;

    NetPCM();
    virtual ~NetPCM();

    void init(uint64_t personaId);
    // None is allowed.
    void setUI(APhoneCallManager* manager);
    APhoneCallManager* manager() const { return m_manager.get(); }
    void onChannelReady();
    void onPersonaReady();
    // main: the persona of channel 0, whose manager hears of the disconnection.
    void onClientDisconnected(bool main);
    void onPacket(UCP::PKT::PhoneCall* packet);
    void post2ui(const Event& event);

private:
    void deliver(const Event& event);
    void dispatch(uint32_t command, UCP::PKT::PhoneCall* packet);
    void onCallInfo(UCP::PKT::PhoneCall* packet);
    void onCallClosed(UCP::PKT::PhoneCall* packet);
    void onConnected(UCP::PKT::PhoneCall* packet);
    void onDisconnected(UCP::PKT::PhoneCall* packet);
    void onCallStatus(UCP::PKT::PhoneCall* packet);
    void onCallStart(UCP::PKT::PhoneCall* packet);
    void onMemberInfo(UCP::PKT::PhoneCall* packet);
    void onMemberClosed(UCP::PKT::PhoneCall* packet);
    void onCallMoved(UCP::PKT::PhoneCall* packet);
    void onMeetingStart(UCP::PKT::PhoneCall* packet);
    void onMeetingEnd(UCP::PKT::PhoneCall* packet);
    void onPrice(UCP::PKT::PhoneCall* packet);
    void onShare(UCP::PKT::PhoneCall* packet);

    RefObj::Ptr<APhoneCallManager> m_manager;
    uint64_t m_personaId = 0;
    bool m_unlocked = false;
    std::deque<Event> m_pending;
};

}  // namespace UCC::UI
