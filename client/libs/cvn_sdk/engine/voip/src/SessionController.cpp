#include "cvn_voip/SessionController.h"

#include <mutex>

namespace vz {

class SessionControllerImpl {
public:
    explicit SessionControllerImpl(VoIPSession* session) : session(session) {}

    // Owns the controller; outlives it.
    VoIPSession* session;
    mutable std::mutex mutex;
    SessionController::Participants callTable;
    SessionController::Participants conferenceTable;
    bool joiningEnded = false;
};

bool SessionController::Participant::hasMedia(VoIPClient::MediaType type, bool presenterOnly) const {
    const auto it = medias.find(type);
    return it != medias.end() && (!presenterOnly || it->second);
}

SessionController::SessionController(VoIPSession* session) : m_impl(std::make_unique<SessionControllerImpl>(session)) {}

SessionController::~SessionController() = default;

SessionController::Participants SessionController::participants() const {
    std::lock_guard<std::mutex> guard(m_impl->mutex);
    return m_impl->joiningEnded ? m_impl->callTable : Participants();
}

SessionController::Participants SessionController::allParticipants() const {
    std::lock_guard<std::mutex> guard(m_impl->mutex);
    return m_impl->joiningEnded ? m_impl->conferenceTable : Participants();
}

bool SessionController::participant(uint32_t id, Participant& out) const {
    std::lock_guard<std::mutex> guard(m_impl->mutex);
    const auto it = m_impl->conferenceTable.find(id);
    if (it == m_impl->conferenceTable.end()) return false;
    out = it->second;
    return true;
}

void SessionController::setTablesForTesting(Participants callTable, Participants conferenceTable) {
    std::lock_guard<std::mutex> guard(m_impl->mutex);
    m_impl->callTable = std::move(callTable);
    m_impl->conferenceTable = std::move(conferenceTable);
    m_impl->joiningEnded = true;
}

}  // namespace vz
