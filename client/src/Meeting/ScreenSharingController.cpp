#include "Meeting/ScreenSharingController.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/meeting/Attribute.h"

namespace Meeting {

namespace {

// The conference's attribute texts of the three policies, and the pages' names for them.
struct PolicyName {
    const char* page;
    const char* wire;
};
constexpr PolicyName kPolicies[] = {{"host", "h"}, {"all", "hp"}, {"team", "ht"}};

}  // namespace

void ScreenSharingController::setSSPolicy(const std::string& policy) {
    CVN_DCHECK_MAIN_THREAD();
    for (const auto& p : kPolicies) {
        if (policy != p.page) continue;
        if (m_conference.setAttribute) m_conference.setAttribute(rz::meeting::ATTRIBUTE_SCREEN_SHARING_POLICY, p.wire);
        readPolicy();
        return;
    }
    LOGF(Log::FLT, "Unknown screensharing policy (%s)", policy.c_str());
}

void ScreenSharingController::readPolicy() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_conference.policy) return;
    const std::string wire = m_conference.policy();
    for (const auto& p : kPolicies) {
        if (wire != p.wire || m_state.ssPolicy == p.page) continue;
        m_state.ssPolicy = p.page;
        notifyStateChanged(true);
        return;
    }
}

void ScreenSharingController::enablePreview(bool enabled) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_state.previewEnabled != enabled) {
        m_state.previewEnabled = enabled;
        notifyStateChanged(true);
    }
    if (m_state.previewWindowShown != enabled) {
        m_state.previewWindowShown = enabled;
        notifyUI("preview-window-change");
    }
}

}  // namespace Meeting
