/*
 * Keeps two marks on attendees, director and proposed presenter, in step with the screen-sharing
 * notifications. Each manager holds the marked attendee's record and id together: both are set or
 * both are empty, and clear returns early on an empty record. Setting a mark clears the old one,
 * looks the new attendee up, sets the flag on the record and only then tells the cache, so a
 * reader reacting to that notice finds the new value. Listening runs from start to stop, and the
 * destructors call stop.
 */
#include "Meeting/Attendee/DirectorManager.h"

#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Attendee/ConferenceAttendee.h"
#include "Meeting/Events/MeetingEvents.h"
#include "async/SDK/RURevodore.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/meeting/MeetingScreenSharingFeature.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace Meeting::Attendee {

namespace {

constexpr unsigned kControlGranted = 2;
constexpr unsigned kControlEnded = 4;

// Gives null when there is no attendee manager; the callers treat that like an unknown id and set
// no mark.
std::shared_ptr<ConferenceAttendee> markedAttendeeLookUp(rz::types::SessionId id) {
    const auto manager = getAttendeeManager();
    return manager ? manager->getConferenceAttendee(id) : nullptr;
}

}  // namespace

DirectorManager::DirectorManager(ConferenceAttendeeCacheManager& cache, MeetingEvents* events)
    : m_cache(cache), m_events(events ? events : &getMeetingEvents()) {}

DirectorManager::~DirectorManager() { stop(); }

void DirectorManager::start() {
    if (m_listening) return;
    m_listening = true;
    m_events->screenSharing.addListener(static_cast<rz::ScreenSharingNotificationsNullDelegate*>(this));
}

void DirectorManager::stop() {
    // Once stopped, m_events is not touched here again, so the destructor's own call does no harm
    // after the events are gone.
    if (!m_listening) return;
    m_listening = false;
    m_events->screenSharing.removeListener(static_cast<rz::ScreenSharingNotificationsNullDelegate*>(this));
}

rz::meeting::MeetingScreenSharingFeature* DirectorManager::getSDKScreen() {
    const auto session = RURevodore::instance().session();
    return session && session->isActive() ? session->screen() : nullptr;
}

void DirectorManager::clear() {
    if (!m_attendee) return;
    m_attendee->setDirector(false);
    // Copied before the reset, because the notice still has to name the attendee who lost the
    // mark.
    const auto id = m_id;
    m_attendee.reset();
    m_id = rz::types::SessionId();
    m_cache.notifyAttendeeChanged(id, Director);
}

void DirectorManager::setupDirector(rz::types::SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    // Runs even when id is already the marked one: that attendee is then unmarked and marked
    // again, with two notices.
    clear();
    m_id = id;
    m_attendee = markedAttendeeLookUp(id);
    if (!m_attendee) {
        LOGF(Log::WRN, "[attendee] Missing director attendee: %u", id.value());
        // Keeps markedId empty while nobody carries the mark.
        m_id = rz::types::SessionId();
        return;
    }
    m_attendee->setDirector(true);
    m_cache.notifyAttendeeChanged(id, Director);
}

void DirectorManager::screenSharingStarted() { clear(); }

void DirectorManager::screenSharingDirectorPromoteStatus(const rz::types::SessionId&,
                                                         const rz::types::SessionId& director, unsigned int status) {
    // Ends the mark whoever holds it; the director named in the notice is not compared.
    if (status == kControlEnded) {
        clear();
        return;
    }
    if (status != kControlGranted || director.is_empty()) return;
    const auto* screen = getSDKScreen();
    // With presenter 7, a grant to 9 marks 9, while a grant to 7 falls through to clear. A grant
    // that finds no active session's screen feature falls through as well.
    if (screen && screen->getPresenterId() != director) {
        setupDirector(director);
        return;
    }
    // The presenter controls its own screen: nobody is director.
    clear();
}

ProposedManager::ProposedManager(ConferenceAttendeeCacheManager& cache, MeetingEvents* events)
    : m_cache(cache), m_events(events ? events : &getMeetingEvents()) {}

ProposedManager::~ProposedManager() { stop(); }

void ProposedManager::start() {
    if (m_listening) return;
    m_listening = true;
    m_events->screenSharing.addListener(static_cast<rz::ScreenSharingNotificationsNullDelegate*>(this));
}

void ProposedManager::stop() {
    if (!m_listening) return;
    m_listening = false;
    m_events->screenSharing.removeListener(static_cast<rz::ScreenSharingNotificationsNullDelegate*>(this));
}

void ProposedManager::clear() {
    if (!m_attendee) return;
    m_attendee->setProposed(false);
    const auto id = m_id;
    m_attendee.reset();
    m_id = rz::types::SessionId();
    m_cache.notifyAttendeeChanged(id, Proposed);
}

void ProposedManager::setupProposed(rz::types::SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    clear();
    m_id = id;
    m_attendee = markedAttendeeLookUp(id);
    if (!m_attendee) {
        LOGF(Log::WRN, "[attendee] Missing proposed attendee: %u", id.value());
        m_id = rz::types::SessionId();
        return;
    }
    m_attendee->setProposed(true);
    m_cache.notifyAttendeeChanged(id, Proposed);
}

void ProposedManager::onAttendeeMediaChanged(rz::types::SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    // The mark stays while the proposed attendee is not yet presenting, and media changes of other
    // attendees do not touch it.
    if (m_attendee && m_attendee->getSessionId() == id && m_attendee->isScreenSharingPresenter()) clear();
}

}  // namespace Meeting::Attendee
