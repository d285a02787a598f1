/*
 * Turns phone call packets of one persona into events for the APhoneCallManager on the UI thread.
 * onPacket dispatches by command, and each handler copies what it needs into a small callable for
 * post2ui. Until onPersonaReady unlocks the object, events wait in m_pending; then they are
 * delivered in arrival order and later ones go straight through. Handlers must not capture the
 * packet, because an event can run long after it is gone.
 */
#include "cvn_libucc_ui/UCC/UI/NetPCM.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCP/Entities.h"
#include "cvn_libucc/UCP/PKT/Commands.h"
#include "cvn_libucc_ui/UCC/UI/APhoneCallManager.h"

namespace UCC::UI {

namespace net_pcm_detail {

// The values are compared with the command number in the packet, so they must not be renumbered.
enum SubCommand : uint16_t {
    kCallInfo = 1,
    kCallClosed = 2,
    kConnected = 4,
    kDisconnected = 5,
    kStatus = 6,
    kCallStart = 7,
    kMemberInfo = 8,
    kMemberClosed = 10,
    kMoved = 12,
    kMeetingStart = 15,
    kMeetingEnd = 16,
    kPrice = 17,
    kShare = 18,
};

// Two neighbouring 64-bit fields whose meaning depends on the command: value1 is a member id, a
// meeting, a status or a price.
uint64_t value1(const UCP::PKT::PhoneCall* p) { return p->u64At(32); }
uint64_t value2(const UCP::PKT::PhoneCall* p) { return p->u64At(40); }

// The object number a call started here was given, as decimal text; 0, which no call has, when the text is
// missing or is not a number that fits.
uint32_t objectNumber(const Utils::EString& text) {
    // Ten digits are enough for any 32-bit number and cannot overflow the 64-bit sum. 4294967295
    // is accepted, while 4294967296 passes the length check and gives 0 at the end.
    if (text.size() == 0 || text.size() > 10) return 0;
    uint64_t n = 0;
    for (uint32_t i = 0; i < text.size(); ++i) {
        const char c = text.data()[i];
        if (c < '0' || c > '9') return 0;
        n = n * 10 + uint64_t(c - '0');
    }
    return n > 0xFFFFFFFFu ? 0 : uint32_t(n);
}

void l_postCall(APhoneCallManager* manager, const NetPCM::Event& event) {
    // The lambda holds the manager and a copy of the event, so both last until the UI thread gets
    // to them.
    manager->ioPostUICall([held = RefObj::Ptr<APhoneCallManager>(manager, true), event] { event(held.get()); });
}

}  // namespace net_pcm_detail

using namespace net_pcm_detail;

NetPCM::NetPCM() = default;

NetPCM::~NetPCM() = default;

void NetPCM::init(uint64_t personaId) { m_personaId = personaId; }

void NetPCM::setUI(APhoneCallManager* manager) {
    // Events already posted keep the manager they were posted with; only later ones go to the new
    // one. With null, later events are dropped in deliver.
    if (manager != m_manager.get()) m_manager = RefObj::Ptr<APhoneCallManager>(manager, true);
}

void NetPCM::onChannelReady() {
    post2ui([persona = m_personaId](APhoneCallManager* m) { m->onClientReady(persona); });
}

void NetPCM::onPersonaReady() {
    if (m_unlocked) return;
    LOGF(Log::INF, "UCC::UI unlock NetPCM for %llu", static_cast<unsigned long long>(m_personaId));
    // Set before the queue is drained, so an event posted from here on is delivered and not queued
    // again. A second call returns at the top.
    m_unlocked = true;
    while (!m_pending.empty()) {
        // Taken off the queue before delivery, so the queue no longer holds an event that is being
        // handed over.
        Event event = std::move(m_pending.front());
        m_pending.pop_front();
        deliver(event);
    }
}

void NetPCM::onClientDisconnected(bool main) {
    // While still locked, this notice lands in m_pending and is cleared with the rest, so a
    // manager that has received no events gets no disconnect either.
    if (main) post2ui([](APhoneCallManager* m) { m->onClientDisconnected(); });
    m_pending.clear();
}

void NetPCM::post2ui(const Event& event) {
    if (!m_unlocked) {
        m_pending.push_back(event);
        return;
    }
    deliver(event);
}

void NetPCM::deliver(const Event& event) {
    if (m_manager)
        l_postCall(m_manager.get(), event);
    else
        LOGF(Log::PNC, "UCC::UI::NetPCM drop call, ui is NULL");
}

void NetPCM::onPacket(UCP::PKT::PhoneCall* packet) {
    const uint32_t command = packet->phoneCommand();
    LOGF(Log::IO1, "UCC::UI receive phone call command %u size %u for persona %llu", command, packet->length(),
         static_cast<unsigned long long>(m_personaId));
    try {
        // A loader that throws does so before its handler posts, so a bad packet leaves no
        // half-filled event behind.
        dispatch(command, packet);
    } catch (const Exception& e) {
        // A body the loaders cannot read gives no event; the service announces the call again.
        LOGF(Log::PNC, "UCC::UI bad phone call command %u for persona %llu: %s", command,
             static_cast<unsigned long long>(m_personaId), e.what());
    }
}

void NetPCM::dispatch(uint32_t command, UCP::PKT::PhoneCall* packet) {
    switch (command) {
        case kCallInfo:
            return onCallInfo(packet);
        case kCallClosed:
            return onCallClosed(packet);
        case kConnected:
            return onConnected(packet);
        case kDisconnected:
            return onDisconnected(packet);
        case kStatus:
            return onCallStatus(packet);
        case kCallStart:
            return onCallStart(packet);
        case kMemberInfo:
            return onMemberInfo(packet);
        case kMemberClosed:
            return onMemberClosed(packet);
        case kMoved:
            return onCallMoved(packet);
        case kMeetingStart:
            return onMeetingStart(packet);
        case kMeetingEnd:
            return onMeetingEnd(packet);
        case kPrice:
            return onPrice(packet);
        case kShare:
            return onShare(packet);
        default:
            LOGF(Log::PNC, "UCC::UI unsuported phone call command %u size %u for persona %llu", command,
                 packet->length(), static_cast<unsigned long long>(m_personaId));
    }
}

void NetPCM::onCallInfo(UCP::PKT::PhoneCall* packet) {
    UCP::EPhoneCallInfo body;
    body.load(packet);
    RefObj::Ptr<PhoneCallInfo> info(new PhoneCallInfo(packet->callId(), m_personaId, body));
    // The status is bits 12 to 15 of packed48: 0x5A000 shifted by 12 is 0x5A, and the mask leaves
    // 0xA.
    const uint32_t status = uint32_t(body.packed48 >> 12) & 0xF;
    post2ui([info, status](APhoneCallManager* m) { m->onPhoneCallInfo(info.get(), status); });
}

void NetPCM::onCallClosed(UCP::PKT::PhoneCall* packet) {
    post2ui([id = packet->callId()](APhoneCallManager* m) { m->onCallClosed(id, true); });
}

void NetPCM::onConnected(UCP::PKT::PhoneCall* packet) {
    post2ui([id = packet->callId()](APhoneCallManager* m) { m->onCallConnected(id); });
}

void NetPCM::onDisconnected(UCP::PKT::PhoneCall* packet) {
    post2ui([id = packet->callId()](APhoneCallManager* m) { m->onCallDisconnected(id); });
}

void NetPCM::onCallStatus(UCP::PKT::PhoneCall* packet) {
    // Only the low byte is the status, so 0x105 is passed on as 5.
    post2ui([id = packet->callId(), status = uint32_t(value1(packet) & 0xFF)](APhoneCallManager* m) {
        m->onCallStatus(id, status);
    });
}

void NetPCM::onCallStart(UCP::PKT::PhoneCall* packet) {
    // The number ties the call to the object it was started from here; a missing or malformed text
    // arrives as 0.
    post2ui([id = packet->callId(), number = objectNumber(packet->kvFindEStr(40))](APhoneCallManager* m) {
        m->onCallStart(id, number);
    });
}

void NetPCM::onMemberInfo(UCP::PKT::PhoneCall* packet) {
    const uint64_t memberId = value1(packet);
    // Member id 0 names no member and is passed on as a flush for the whole call. It returns
    // before the loader, so such a packet needs no member body.
    if (memberId == 0) {
        post2ui([id = packet->callId()](APhoneCallManager* m) { m->onMemberFlush(id); });
        return;
    }
    UCP::ECallMmberInfo body;
    body.load(packet);
    RefObj::Ptr<PCMemberInfo> info(new PCMemberInfo(memberId, body));
    post2ui([id = packet->callId(), info, status = uint32_t(value2(packet) & 0xFF)](APhoneCallManager* m) {
        m->onMemberInfo(id, info.get(), status);
    });
}

void NetPCM::onMemberClosed(UCP::PKT::PhoneCall* packet) {
    post2ui([id = packet->callId(), member = value1(packet)](APhoneCallManager* m) { m->onMemberClosed(id, member); });
}

void NetPCM::onCallMoved(UCP::PKT::PhoneCall* packet) {
    UCP::EPhoneCallMoveInfo body;
    body.load(packet);
    // The move object takes the body now, so the event needs only this reference; the low byte of
    // value1 goes along with it.
    RefObj::Ptr<PhoneCallMoveInfo> move(new PhoneCallMoveInfo(packet->callId(), body, uint32_t(value1(packet) & 0xFF)));
    post2ui([move](APhoneCallManager* m) { m->onPhoneCallMoved(move.get()); });
}

void NetPCM::onMeetingStart(UCP::PKT::PhoneCall* packet) {
    // The persona id is copied into the event, so a later init does not change events that are
    // still waiting.
    post2ui([persona = m_personaId, meeting = value1(packet), start = value2(packet)](APhoneCallManager* m) {
        m->onMeetingStart(persona, meeting, start);
    });
}

void NetPCM::onMeetingEnd(UCP::PKT::PhoneCall* packet) {
    post2ui([meeting = value1(packet)](APhoneCallManager* m) { m->onMeetingEnd(meeting); });
}

void NetPCM::onPrice(UCP::PKT::PhoneCall* packet) {
    post2ui(
        [id = packet->callId(), price = uint32_t(value1(packet))](APhoneCallManager* m) { m->onCallPrice(id, price); });
}

void NetPCM::onShare(UCP::PKT::PhoneCall* packet) {
    const Utils::EString code = packet->kvFindEStr(131);
    // The text is copied into a string of its own, because the event may outlive the packet it was
    // read from.
    post2ui([id = packet->callId(), text = std::string(code.data(), code.size())](APhoneCallManager* m) {
        m->onShare(id, text);
    });
}

}  // namespace UCC::UI
