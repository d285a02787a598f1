/*
 * Carries one request for a session and reports its outcome: acknowledge() turns an error code
 * into the session callback that fits the notice type.
 */
#include "cvn_voip/SIPNotice.h"

#include "cvn_voip/VoIPSession.h"

#include <utility>

namespace vz {

SIPNotice::SIPNotice(int32_t type, std::shared_ptr<VoIPSession> session)
    : m_type(type), m_session(std::move(session)) {}

SIPNotice::SIPNotice(const SIPNotice&) = default;
SIPNotice& SIPNotice::operator=(const SIPNotice&) = default;
SIPNotice::~SIPNotice() = default;

void SIPNotice::acknowledge(VoIPClient::ErrorCode code) const {
    // Without a session there is nobody to tell, so the code is dropped.
    if (!m_session) return;
    switch (m_type) {
        case StartCall:
            m_session->callStarted(code);
            break;
        case HangUp:
            // A hang-up that names no call reports the id -1.
            m_session->callHungUp(code, hasAttribute("call_id") ? attributeT<int>("call_id") : -1);
            break;
        case Hold:
            m_session->callHeld(code, false);
            break;
        case DTMF:
            m_session->DTMFSent(code);
            break;
        case Message:
            m_session->messageSent(code);
            break;
        case ChatMessage:
            m_session->chatMessageSent(code);
            break;
        // Other types have no callback, so their result goes unreported.
        default:
            break;
    }
}

}  // namespace vz
