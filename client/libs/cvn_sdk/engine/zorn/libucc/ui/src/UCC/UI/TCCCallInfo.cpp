/*
 * Keeps a call's invite and the details parsed from its JSON in step. The constructor parses what
 * the first invite holds; sync later accepts a newer invite for the same call, parses again and
 * marks the call as placed.
 */
#include "cvn_libucc_ui/UCC/UI/TCCCallInfo.h"

#include "cvn_common/JSON/Entry.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCC/Conversions.h"

namespace UCC::UI {

// Each field is assigned anew, so a key absent from this text leaves an empty string and nothing
// from an earlier parse survives.
void TCCCallInfo::TCCInfo::parse(const std::string& json) {
    JSON::Object object;
    std::string error;
    try {
        object.parse(Utils::EString(json.data(), uint32_t(json.size())));
    } catch (const std::exception& e) {
        error = e.what();
        if (error.empty()) error = "not JSON";
    }
    // The object keeps what was read before an error; the call details take that much.
    static const std::string kEmpty;
    ciid = object.string("ciid", kEmpty);
    tccId = object.string("tcc_id", kEmpty);
    onlineId = object.string("online_id", kEmpty);
    accessCode = object.string("access_code", kEmpty);
    pin = object.string("pin", kEmpty);
    token = object.string("token", kEmpty);
    confSbc = object.string("conf_sbc", kEmpty);
    confDid = object.string("conf_did", kEmpty);
    // The conf_ac and conf_pin keys are fallbacks: with access_code "12" and conf_ac "34" the
    // result is "12", and "34" is taken only if access_code is empty or absent.
    if (accessCode.empty()) accessCode = object.string("conf_ac", kEmpty);
    if (pin.empty()) pin = object.string("conf_pin", kEmpty);
    // The details carry the meeting's codes: the text itself stays out of the log.
    if (!error.empty()) LOGF(Log::PNC, "Fail parse TCC JSON: %s", error.c_str());
}

TCCCallInfo::TCCCallInfo(UCC::ConfInvite* invite) : ACallInfo(invite) {
    if (!m_invite) return;
    parseDetails();
    // An invite without details leaves this false, and the first sync then matches by name instead
    // of by call id.
    m_detailsKnown = !m_invite->details.empty();
}

TCCCallInfo::~TCCCallInfo() = default;

void TCCCallInfo::parseDetails() {
    m_info.parse(m_invite->details);
    if (m_info.ciid.empty()) m_info.ciid = m_invite->name;
}

bool TCCCallInfo::sync(UCC::ConfInvite* invite) {
    // Each refusal returns before any member is changed, so a rejected invite leaves the call as
    // it was.
    if (!invite || !m_invite) return false;
    if (m_detailsKnown) {
        if (invite->callId != m_invite->callId) {
            LOGF(Log::DBG, "UCC::UI different invite id [%016llX] vs [%016llX]", (unsigned long long)invite->callId,
                 (unsigned long long)m_invite->callId);
            return false;
        }
    } else {
        if (invite->name != m_invite->name) {
            LOGF(Log::DBG, "UCC::UI different invite name [%s] vs [%s]", invite->name.c_str(), m_invite->name.c_str());
            return false;
        }
        LOGF(Log::EVT, "UCC::UI call [%s] placed as %llu", invite->name.c_str(), (unsigned long long)invite->callId);
    }
    // The MUD value holds for one message id only. The comparison needs the old invite, so it
    // comes before the swap below.
    if (invite->messageId != m_invite->messageId) {
        LOGF(Log::DBG, "UCC::UI::TCCCallInfo[%p] reset MUD value %s to unknown", static_cast<void*>(this),
             UCC::ucs2str(int(m_mudValue.load())));
        m_mudValue = 0;
    }
    // parseDetails reads m_invite, so the new invite must be in place first.
    m_invite = RefObj::Ptr<UCC::ConfInvite>(invite, true);
    LOGF(Log::DBG, "UCC::UI::TCCCallInfo[%p] parse JSON ...", static_cast<void*>(this));
    parseDetails();
    LOGF(Log::DBG, "UCC::UI::TCCCallInfo[%p] sync DONE.", static_cast<void*>(this));
    m_detailsKnown = true;
    m_placed = true;
    return true;
}

}  // namespace UCC::UI
