#include "cvn_platform_privacy/ScriptedPermissions.h"

namespace cvn::privacy {

CaptureStatus ScriptedPermissions::captureStatus(Media media) {
    auto it = statuses.find(media);
    return it == statuses.end() ? CaptureStatus::NotDetermined : it->second;
}

void ScriptedPermissions::requestCaptureAccess(Media media, std::function<void(bool)> answer) {
    accessRequests.push_back(media);
    std::lock_guard<std::mutex> guard(m_lock);
    m_pending.push_back(std::move(answer));
}

bool ScriptedPermissions::isTrustedProcess(bool prompt) {
    trustPrompts.push_back(prompt);
    return trusted;
}

bool ScriptedPermissions::requestScreenCapture() {
    ++screenCaptureRequests;
    return captureMade;
}

bool ScriptedPermissions::answerCaptureRequest(bool granted) {
    std::function<void(bool)> answer;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_pending.empty()) return false;
        answer = std::move(m_pending.front());
        m_pending.erase(m_pending.begin());
    }
    if (answer) answer(granted);
    return true;
}

size_t ScriptedPermissions::pendingCaptureRequests() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pending.size();
}

}  // namespace cvn::privacy
