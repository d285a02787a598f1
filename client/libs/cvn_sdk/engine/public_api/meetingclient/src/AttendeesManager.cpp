/*
 * Keeps the attendee records by session id and groups legs that share an audio key into bundles,
 * so that listeners can treat several legs as one participant. Changes to records and bundles are
 * made under m_xMutex, while the resulting notifications are queued and raised once the lock is
 * released. The per-leg methods look up the bundle and choose which id to report. Active speaker
 * data has its own m_xSpeakerMutex, under which the store may be read; the order is therefore
 * speaker lock first, and code holding m_xMutex must not take the speaker lock.
 */
#include "cvn_meetingclient/rz/AttendeesManager.h"

#include "MeetingClient.h"
#include "cvn_common/ASIO/Timer.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/BundledAttendeeNotificationsDelegate.h"

#include <boost/make_shared.hpp>

#include <algorithm>

namespace rz {

namespace {

// The key of a leg that belongs to no bundle. No bundle is ever stored under it.
const types::AudioKey kNoKey{0};
// A leg added with this key is announced and at once withdrawn, and gets no bundle.
const types::AudioKey kHiddenKey{-1};

}  // namespace

// The timer needs the client's io service. Without it the pointer stays empty, and the speaker
// code tests for that before using it.
AttendeesManager::AttendeesManager(const boost::shared_ptr<MeetingClient>& client) : m_pMeetingClient(client) {
    if (client && client->ioService())
        m_pSpeakerTimer = RefObj::Ptr<ASIO::Timer>(new ASIO::Timer(*client->ioService()));
}

// The timer is stopped before the records go. Records that others still hold are marked as no
// longer alive by removeAllAttendees.
AttendeesManager::~AttendeesManager() {
    if (m_pSpeakerTimer) m_pSpeakerTimer->stop();
    removeAllAttendees();
    LOGF(Log::EVT, "AttendeesManager::~AttendeesManager - %p", static_cast<const void*>(this));
}

// Runs the queued notices in order and must be called without m_xMutex held, since a delegate may
// call back into the store. The client is held by a shared pointer for the whole loop. With no
// client or no delegate the notices are dropped.
void AttendeesManager::raise(const Notices& notices) const {
    if (notices.empty()) return;
    const auto client = m_pMeetingClient.lock();
    IBundledAttendeeNotificationsDelegate* d = client ? client->getBundledAttendeeNotificationsDelegate() : nullptr;
    if (!d) return;
    for (const Notice& n : notices) n(*d);
}

namespace {

// Short forms of the bundled notifications, queued for after the store lock.
auto joined(types::SessionId id) {
    return [id](IBundledAttendeeNotificationsDelegate& d) { d.onAttendeeJoined(id); };
}
auto left(types::SessionId id) {
    return [id](IBundledAttendeeNotificationsDelegate& d) { d.onAttendeeLeft(id); };
}

}  // namespace

// The notices hold the bundle by shared pointer, so it stays usable even if it is erased from the
// map before they run. The id is read late as well: if the leading leg changes in between, they
// name the new one.
void AttendeesManager::sendBundleStateChanged(const boost::shared_ptr<IMeetingAttendeePrivate>& b, Notices& out) {
    // Each value is read just before its notification goes out.
    out.push_back(
        [b](IBundledAttendeeNotificationsDelegate& d) { d.onAttendeeMediaChanged(b->getId(), b->getMediaFlags()); });
    out.push_back([b](IBundledAttendeeNotificationsDelegate& d) {
        d.onAttendeeMuteStateChanged(b->getId(), b->hasMuteSelf(), b->hasMuteModerator(), b->hasMuteQA(),
                                     b->hasMuteActual());
    });
    out.push_back(
        [b](IBundledAttendeeNotificationsDelegate& d) { d.onAttendeeQARequestChanged(b->getId(), b->hasQARequest()); });
    out.push_back(
        [b](IBundledAttendeeNotificationsDelegate& d) { d.onAttendeeQATalkChanged(b->getId(), b->hasQATalk()); });
}

// Used when a leg has to appear on its own. The id is fixed now, while the two QA flags are read
// when the notices run.
void AttendeesManager::sendUnbundledAttendeeJoined(const boost::shared_ptr<IMeetingAttendeePrivate>& a, Notices& out) {
    const types::SessionId id = a->getId();
    out.push_back(joined(id));
    out.push_back(
        [a, id](IBundledAttendeeNotificationsDelegate& d) { d.onAttendeeQARequestChanged(id, a->hasQARequest()); });
    out.push_back([a, id](IBundledAttendeeNotificationsDelegate& d) { d.onAttendeeQATalkChanged(id, a->hasQATalk()); });
}

boost::shared_ptr<BundledAttendee> AttendeesManager::makeBundle() const {
    auto bundle = boost::make_shared<BundledAttendee>();
    bundle->setMeetingClient(m_pMeetingClient);
    return bundle;
}

boost::shared_ptr<BundledAttendee> AttendeesManager::makeBundleFor(const types::AudioKey& key,
                                                                   types::SessionId id) const {
    auto bundle = makeBundle();
    // Without this test all legs lacking a key would be collected into one bundle and look like a
    // single participant.
    if (key == kHiddenKey || key == kNoKey) return bundle;
    // Legs can carry a key that has no bundle: when a bundle stops being valid it is erased, but
    // the remaining leg keeps its key. A new bundle picks such legs up here. The leg given by id
    // is left out because the caller adds it. The caller must hold m_xMutex.
    for (const auto& [legId, leg] : m_xAttendees)
        if (legId != id && leg->getAudioKey() == key) bundle->addAttendee(leg);
    return bundle;
}

// A new leg is copied into the store. A known one is overwritten in place, so those who already
// hold its record see the new values. Listeners get a departure followed by a fresh join in that
// case.
bool AttendeesManager::addAttendee(const MeetingAttendee& attendee) {
    const types::SessionId id = attendee.getId();
    Notices out;
    {
        Utils::WriteLock lock(m_xMutex);
        auto it = m_xAttendees.find(id);
        boost::shared_ptr<MeetingAttendee> stored;
        if (it == m_xAttendees.end()) {
            stored = boost::make_shared<MeetingAttendee>(attendee);
            m_xAttendees.emplace(id, stored);
        } else {
            // The conference announced the leg again: the same record object takes the new values.
            out.push_back(left(id));
            stored = it->second;
            // A leg announced under another key leaves its old bundle first, or that bundle would hold a leg of
            // a foreign key.
            const types::AudioKey old = stored->getAudioKey();
            if (old != kNoKey && old != attendee.getAudioKey()) leaveBundle(id, old, out);
            *stored = attendee;
        }
        // Runs after the record has its new values, because the bundle is chosen by the key now
        // stored in it.
        handleBundlesOnAttendeeAdd(stored, out);
    }
    // The lock's block has ended here, so delegates are free to query the store.
    raise(out);
    return true;
}

// Takes a leg out of the bundle stored under the key given, with m_xMutex held for writing. A
// bundle that stays valid reports its new state; otherwise it is erased and the leg left in it is
// announced by itself.
void AttendeesManager::leaveBundle(types::SessionId id, const types::AudioKey& key, Notices& out) {
    auto it = m_xBundles.find(key);
    if (it == m_xBundles.end()) return;
    // This copy keeps the bundle alive past the erase below, after which it is still asked for its
    // remaining leg.
    const auto bundle = it->second;
    bundle->removeAttendee(id);
    if (bundle->isValid()) {
        sendBundleStateChanged(bundle, out);
        return;
    }
    m_xBundles.erase(it);
    if (const auto remaining = bundle->getAudioCallAttendee()) sendUnbundledAttendeeJoined(remaining, out);
}

// Puts a stored leg into the bundle for its key and queues what listeners need to end up with one
// visible id per bundle. A leg that is the first with its key is simply announced, though a bundle
// is already created for later ones.
void AttendeesManager::handleBundlesOnAttendeeAdd(const boost::shared_ptr<MeetingAttendee>& a, Notices& out) {
    const types::SessionId id = a->getId();
    const types::AudioKey key = a->getAudioKey();
    if (key == kHiddenKey) {
        out.push_back(joined(id));
        out.push_back(left(id));
        return;
    }
    if (key == kNoKey) {
        out.push_back(joined(id));
        return;
    }
    auto it = m_xBundles.find(key);
    if (it == m_xBundles.end()) {
        auto bundle = makeBundleFor(key, id);
        // Asked before the leg itself is added, so it tells whether others with this key were
        // already in the store.
        const bool alone = bundle->getAttendees().empty();
        it = m_xBundles.emplace(key, bundle).first;
        if (alone) {
            bundle->addAttendee(a);
            out.push_back(joined(id));
            return;
        }
    }
    const auto bundle = it->second;
    bundle->addAttendee(a);
    // The new leg may take over the lead. If 8 joins 5 and leads, 5 is withdrawn and 8 announced.
    // If 5 keeps the lead, 8 is announced and at once withdrawn. Either way the bundle's state
    // follows under the leading id.
    if (bundle->getId() == id) {
        for (const auto& leg : bundle->getAttendees())
            if (leg->getId() != id) out.push_back(left(leg->getId()));
        out.push_back(joined(id));
    } else {
        out.push_back(joined(id));
        out.push_back(left(id));
    }
    sendBundleStateChanged(bundle, out);
}

bool AttendeesManager::removeAttendee(types::SessionId id, bool) {
    {
        // The speaker lock is taken and released in its own block before m_xMutex is locked for
        // writing, because findMaxActiveSpeaker reads the store.
        Utils::WriteLock speakers(m_xSpeakerMutex);
        if (m_bAnnouncing) {
            auto it = std::find_if(m_xSpeakerHistory.begin(), m_xSpeakerHistory.end(),
                                   [id](const auto& e) { return e.first == id.value(); });
            if (it != m_xSpeakerHistory.end()) {
                m_xSpeakerHistory.erase(it);
                // A replacement is chosen at once and not at the next timer tick. The history
                // entry has to be erased first: the leaving leg is still in the store at this
                // point and could otherwise be chosen again.
                if (id == m_xActiveSpeaker) m_xActiveSpeaker = findMaxActiveSpeaker(m_bIncludeLocal);
            }
        }
    }
    Notices out;
    bool found = false;
    {
        Utils::WriteLock lock(m_xMutex);
        // Must precede the erase below, since it finds the bundle through the record's key.
        handleBundlesOnAttendeeRemove(id, out);
        auto it = m_xAttendees.find(id);
        if (it != m_xAttendees.end()) {
            // Others may still hold this record by shared pointer, and the flag tells them that
            // the leg is gone.
            it->second->setAlive(false);
            m_xAttendees.erase(it);
            found = true;
        }
    }
    raise(out);
    return found;
}

// Queues the departure for an unknown id too, although removeAttendee then returns false. Notices
// about the old bundle come before it. If 8 leaves 5 and the bundle is no longer valid, 5 is
// announced by itself first and then 8 is withdrawn.
void AttendeesManager::handleBundlesOnAttendeeRemove(types::SessionId id, Notices& out) {
    const auto a = getAttendeeUnsafe(id);
    const types::AudioKey key = a ? a->getAudioKey() : kNoKey;
    if (a && key != kNoKey) {
        auto it = m_xBundles.find(key);
        if (it != m_xBundles.end()) {
            const auto bundle = it->second;
            bundle->removeAttendee(id);
            if (bundle->isValid()) {
                sendBundleStateChanged(bundle, out);
            } else {
                m_xBundles.erase(it);
                if (const auto remaining = bundle->getAudioCallAttendee()) sendUnbundledAttendeeJoined(remaining, out);
            }
        }
    }
    out.push_back(left(id));
}

// Raises no notifications: listeners are not told of these departures one by one.
void AttendeesManager::removeAllAttendees() {
    Utils::WriteLock lock(m_xMutex);
    for (const auto& [id, a] : m_xAttendees) a->setAlive(false);
    m_xAttendees.clear();
    m_xBundles.clear();
}

// Moves a leg from the bundle of its old key to that of a new one. Say 8 has no key and gets the
// key of a bundle led by 5, which keeps the lead: the bundle's state goes out, 8 is withdrawn, the
// bundle update is reported and finally the association itself.
void AttendeesManager::onAttendeeAssociate(types::SessionId id, const types::AudioKey& key) {
    const auto a = getAttendee(id);
    if (!a) return;
    // Stores the new key and returns the old one, so from here on the record already counts under
    // the new key.
    const types::AudioKey old = a->associateWithAudioKey(key);
    Notices out;
    if (old != key) {
        Utils::WriteLock lock(m_xMutex);
        // True if the leg left a bundle that lives on without it. Listeners then do not see the
        // leg by itself, so it must be announced if it ends up alone, and needs no withdrawal if
        // it joins another bundle.
        bool kept = false;
        if (old != kNoKey) {
            auto it = m_xBundles.find(old);
            if (it != m_xBundles.end()) {
                const auto bundle = it->second;
                bundle->removeAttendee(id);
                if (bundle->isValid()) {
                    sendBundleStateChanged(bundle, out);
                    kept = true;
                } else {
                    m_xBundles.erase(it);
                }
                // The notice holds the old bundle, which may have just been erased from the map,
                // so its id can still be read. False stands for leaving; true is used for joining
                // below.
                out.push_back([bundle, a](IBundledAttendeeNotificationsDelegate& d) {
                    d.onBundleUpdated(false, bundle->getId(), a->getCalledNumber());
                });
            }
        }
        if (key == kNoKey) {
            // A leg that had the hidden key was withdrawn when it was added, so it too has to be
            // announced to become visible.
            if (kept || old == kHiddenKey) sendUnbundledAttendeeJoined(a, out);
        } else {
            auto it = m_xBundles.find(key);
            boost::shared_ptr<BundledAttendee> bundle;
            if (it == m_xBundles.end()) {
                bundle = makeBundleFor(key, id);
                // Checked before the leg is added, as in handleBundlesOnAttendeeAdd. A leg alone
                // in its new bundle stays visible, and one that joins others is withdrawn unless
                // it was not visible before.
                const bool alone = bundle->getAttendees().empty();
                bundle->addAttendee(a);
                sendBundleStateChanged(bundle, out);
                m_xBundles.emplace(key, bundle);
                if (alone) {
                    if (kept) sendUnbundledAttendeeJoined(a, out);
                } else if (!kept) {
                    out.push_back(left(id));
                }
            } else {
                bundle = it->second;
                bundle->addAttendee(a);
                sendBundleStateChanged(bundle, out);
                if (!kept) out.push_back(left(id));
            }
            out.push_back([bundle, a](IBundledAttendeeNotificationsDelegate& d) {
                d.onBundleUpdated(true, bundle->getId(), a->getCalledNumber());
            });
        }
    }
    // Reported for a known leg even if the key did not change. In that case it is the only notice.
    out.push_back([id, key](IBundledAttendeeNotificationsDelegate& d) { d.onAttendeeAssociate(id, key); });
    raise(out);
}

// --- per-leg notifications for the participant view -------------------------------------------------------

void AttendeesManager::onAttendeeMediaChanged(types::SessionId id, uint32_t flags) {
    const auto x = getAbstractAttendee(id);
    Notices out;
    if (!x) {
        out.push_back([id, flags](IBundledAttendeeNotificationsDelegate& d) { d.onAttendeeMediaChanged(id, flags); });
    } else if (x->getId() == id) {
        out.push_back(
            [id, x](IBundledAttendeeNotificationsDelegate& d) { d.onAttendeeMediaChanged(id, x->getMediaFlags()); });
    } else {
        out.push_back(
            [id, x](IBundledAttendeeNotificationsDelegate& d) { d.onAttendeeMediaChanged(id, x->getMediaFlags()); });
        out.push_back([x](IBundledAttendeeNotificationsDelegate& d) {
            d.onAttendeeMediaChanged(x->getId(), x->getMediaFlags());
        });
    }
    raise(out);
}

// An unknown leg gives no notice here, unlike a media change. A leg behind another is reported
// only under the leading id, with the state read from the bundle.
void AttendeesManager::onAttendeeMuteStateChanged(types::SessionId id, types::MutePolicy self,
                                                  types::MutePolicy moderator, types::MutePolicy qa, bool muted) {
    const auto x = getAbstractAttendee(id);
    if (!x) return;
    if (x->getId() == id)
        raise([=](IBundledAttendeeNotificationsDelegate& d) {
            d.onAttendeeMuteStateChanged(id, self, moderator, qa, muted);
        });
    else
        raise([x](IBundledAttendeeNotificationsDelegate& d) {
            d.onAttendeeMuteStateChanged(x->getId(), x->hasMuteSelf(), x->hasMuteModerator(), x->hasMuteQA(),
                                         x->hasMuteActual());
        });
}

// The leg is always reported under its own id with the values given. If another leg leads, a
// second notice goes out under that id: self and moderator are still this leg's, but the held
// state is the bundle's.
void AttendeesManager::onAttendeeHoldStateChanged(types::SessionId id, bool self, bool moderator, bool held) {
    const auto x = getAbstractAttendee(id);
    Notices out;
    out.push_back(
        [=](IBundledAttendeeNotificationsDelegate& d) { d.onAttendeeHoldStateChanged(id, self, moderator, held); });
    if (x && x->getId() != id)
        out.push_back([=](IBundledAttendeeNotificationsDelegate& d) {
            d.onAttendeeHoldStateChanged(x->getId(), self, moderator, x->hasHold());
        });
    raise(out);
}

void AttendeesManager::onAttendeeQARequestChanged(types::SessionId id, bool on) {
    const auto x = getAbstractAttendee(id);
    // Exactly one id is told: the leading one if the leg is behind another, otherwise the leg's
    // own, also if it is unknown. With 8 behind 5, a request from 8 is reported for 5.
    const types::SessionId target = x && x->getId() != id ? x->getId() : id;
    raise([target, on](IBundledAttendeeNotificationsDelegate& d) { d.onAttendeeQARequestChanged(target, on); });
}

void AttendeesManager::onAttendeeQATalkChanged(types::SessionId id, bool on) {
    LOGF(Log::EVT, "onAttendeeQATalkChanged sessionId%u", id.value());
    const auto x = getAbstractAttendee(id);
    const types::SessionId target = x && x->getId() != id ? x->getId() : id;
    raise([target, on](IBundledAttendeeNotificationsDelegate& d) { d.onAttendeeQATalkChanged(target, on); });
}

void AttendeesManager::onAttendeeCustomNameChanged(types::SessionId id, const std::string& name, bool custom) {
    // The name is captured by reference, which relies on the notice being run before raise
    // returns. A notice kept for later would have to copy it.
    raise([&](IBundledAttendeeNotificationsDelegate& d) { d.onAttendeeCustomNameChanged(id, name, custom); });
}

// Role, tags, number, room and lobby changes, like the name, go out under the leg's own id without
// a look at its bundle.
void AttendeesManager::onAttendeeRoleChanged(types::SessionId id, types::CallRole role) {
    raise([=](IBundledAttendeeNotificationsDelegate& d) { d.onAttendeeRoleChanged(id, role); });
}

void AttendeesManager::onAttendeeTagsChanged(types::SessionId id, types::CallTags tags) {
    raise([=](IBundledAttendeeNotificationsDelegate& d) { d.onAttendeeTagsChanged(id, tags); });
}

void AttendeesManager::onAttendeeCallingNumberChanged(types::SessionId id, const std::string& number) {
    raise([&](IBundledAttendeeNotificationsDelegate& d) { d.onAttendeeCallingNumberChanged(id, number); });
}

void AttendeesManager::onAttendeeSubConferenceEnter(types::SessionId id, int room) {
    raise([=](IBundledAttendeeNotificationsDelegate& d) { d.onAttendeeSubConferenceEnter(id, room); });
}

void AttendeesManager::onAttendeeSubConferenceLeave(types::SessionId id, int room) {
    raise([=](IBundledAttendeeNotificationsDelegate& d) { d.onAttendeeSubConferenceLeave(id, room); });
}

void AttendeesManager::onAttendeeLobbyAdmit(types::SessionId id) {
    raise([=](IBundledAttendeeNotificationsDelegate& d) { d.onAttendeeLobbyAdmit(id); });
}

void AttendeesManager::onAttendeeLobbyReject(types::SessionId id) {
    raise([=](IBundledAttendeeNotificationsDelegate& d) { d.onAttendeeLobbyReject(id); });
}

// --- queries ------------------------------------------------------------------------------------------------

boost::shared_ptr<MeetingAttendee> AttendeesManager::getAttendeeUnsafe(types::SessionId id) const {
    // Takes no lock itself: the caller must already hold m_xMutex, for reading or writing.
    // getAttendee is the form that locks.
    auto it = m_xAttendees.find(id);
    return it == m_xAttendees.end() ? nullptr : it->second;
}

// The record is shared and not copied, so it remains usable after the leg is removed; its alive
// flag is then false.
boost::shared_ptr<MeetingAttendee> AttendeesManager::getAttendee(types::SessionId id) const {
    Utils::ReadLock lock(m_xMutex);
    return getAttendeeUnsafe(id);
}

uint32_t AttendeesManager::getAttendeesCount(int room) const {
    Utils::ReadLock lock(m_xMutex);
    // Only rooms below -1 mean everyone: -2 counts all legs, while -1 is passed to isInRoom like a
    // room number.
    if (room < -1) return static_cast<uint32_t>(m_xAttendees.size());
    return static_cast<uint32_t>(std::count_if(m_xAttendees.begin(), m_xAttendees.end(),
                                               [room](const auto& e) { return e.second->isInRoom(room); }));
}

std::vector<MeetingAttendee> AttendeesManager::getAttendeesSnapshot(int room) const {
    Utils::ReadLock lock(m_xMutex);
    // Copies are handed out so that the caller can read them after the lock is gone, without
    // seeing later changes.
    std::vector<MeetingAttendee> copies;
    copies.reserve(m_xAttendees.size());
    for (const auto& [id, a] : m_xAttendees)
        if (room < -1 || a->isInRoom(room)) copies.push_back(*a);
    return copies;
}

// Returns the bundle if there is one for the leg's key, even one with a single leg, and otherwise
// the record. Callers compare the result's id with their own to learn whether another leg leads.
boost::shared_ptr<IMeetingAttendeePrivate> AttendeesManager::abstractUnsafe(types::SessionId id) const {
    const auto a = getAttendeeUnsafe(id);
    if (!a) return {};
    const types::AudioKey key = a->getAudioKey();
    if (key != kNoKey) {
        auto it = m_xBundles.find(key);
        if (it != m_xBundles.end()) return it->second;
    }
    return a;
}

boost::shared_ptr<IMeetingAttendeePrivate> AttendeesManager::getAbstractAttendee(const types::SessionId& id) const {
    Utils::ReadLock lock(m_xMutex);
    return abstractUnsafe(id);
}

boost::shared_ptr<BundledAttendee> AttendeesManager::getBundledAttendee(const types::SessionId& id) const {
    Utils::ReadLock lock(m_xMutex);
    const auto a = getAttendeeUnsafe(id);
    if (!a) return {};
    // Unlike getAbstractAttendee, this gives null for a leg without a bundle and does not fall
    // back to the record.
    auto it = m_xBundles.find(a->getAudioKey());
    return it == m_xBundles.end() ? nullptr : it->second;
}

// Offers each participant once, as a bundle or a single leg, until the predicate returns false.
// The predicate runs with m_xMutex held for reading, so it must not call anything that changes the
// store.
void AttendeesManager::queryAbstractAttendees(const Predicate& predicate,
                                              const types::AttendeeQueryParams& params) const {
    Utils::ReadLock lock(m_xMutex);
    for (const auto& [id, a] : m_xAttendees) {
        if (!a->isInRoom(params.room)) continue;
        if (!params.includeModeratorConsole && a->isModeratorConsole()) continue;
        if (!params.includeBroadcasters && a->isBroadcaster()) continue;
        if (!params.includePrivateAsd && a->getOrigin() == types::CallOrigin::PrivateAsd) continue;
        bool more = true;
        auto it = m_xBundles.find(a->getAudioKey());
        if (it != m_xBundles.end()) {
            // A bundle is offered only when the loop reaches its leading leg, which prevents
            // repeats. It also means that the filters above decide over a bundle by that leg: if
            // the leading one is filtered out, the bundle is not offered.
            if (it->second->getId() != id) continue;
            more = predicate(it->second);
        } else {
            more = predicate(a);
        }
        if (!more) return;
    }
}

// --- active speaker ---------------------------------------------------------------------------------------

void AttendeesManager::announceActiveSpeaker(bool on, bool includeLocal) {
    Utils::WriteLock lock(m_xSpeakerMutex);
    m_bAnnouncing = on;
    m_bIncludeLocal = includeLocal;
    if (on) {
        startActiveSpeakerTimer(m_timerPeriodMs);
        return;
    }
    if (m_pSpeakerTimer) m_pSpeakerTimer->stop();
    m_xActiveSpeaker = types::SessionId();
    m_xSpeakerHistory.clear();
}

void AttendeesManager::startActiveSpeakerTimer(uint32_t periodMs) {
    if (!m_pSpeakerTimer) return;
    // Weak: the store's owner lets go of it at the meeting's end whether or not a wait is pending.
    boost::weak_ptr<AttendeesManager> weak = shared_from_this();
    // Runs once per call; onActiveSpeakerTimer asks for the next wait itself.
    m_pSpeakerTimer->oneShot(periodMs, [weak] {
        if (const auto self = weak.lock()) self->onActiveSpeakerTimer();
    });
}

void AttendeesManager::onActiveSpeakerTimer() {
    Utils::WriteLock lock(m_xSpeakerMutex);
    // A callback may already be on its way when announcing is switched off. It ends here and
    // starts no new wait.
    if (!m_bAnnouncing) return;
    m_xActiveSpeaker = findMaxActiveSpeaker(m_bIncludeLocal);
    startActiveSpeakerTimer(m_timerPeriodMs);
}

// Picks the highest score in the history, with m_xSpeakerMutex held by the caller. Negative scores
// are never chosen, and on a tie the later entry wins: with 40 for both 5 and then 8, the result
// is 8. An empty id means that nobody qualifies.
types::SessionId AttendeesManager::findMaxActiveSpeaker(bool includeLocal) const {
    const auto client = m_pMeetingClient.lock();
    const types::SessionId own = client ? client->getClientId() : types::SessionId();
    types::SessionId best;
    int32_t bestScore = 0;
    for (const auto& [id, score] : m_xSpeakerHistory) {
        if (score < bestScore) continue;
        if (!includeLocal && types::SessionId(id) == own) continue;
        // The history can name ids the store does not hold, and these must not become the active
        // speaker. This lookup locks m_xMutex while the speaker lock is held.
        if (!getAttendee(types::SessionId(id))) continue;
        best = types::SessionId(id);
        bestScore = score;
    }
    return best;
}

types::SessionId AttendeesManager::getActiveSpeakerAttendee() const {
    Utils::ReadLock lock(m_xSpeakerMutex);
    return m_xActiveSpeaker;
}

std::vector<types::SessionId> AttendeesManager::getActiveSpeakers(int count) const {
    Utils::ReadLock lock(m_xSpeakerMutex);
    const std::vector<types::SessionId> all(m_xTopSpeakers.begin(), m_xTopSpeakers.end());
    // The list never holds more than three ids, so larger counts need no further work.
    if (count >= 3) return all;
    // A negative count walks backwards from the start through the end marker, cycling.
    const int ring = static_cast<int>(all.size()) + 1;
    // With three ids the ring is 4: -1 gives 3, -2 gives 2, and -4 gives 0. The second remainder
    // is needed because % keeps the sign of a negative count. With an empty list the ring is 1 and
    // the result is always 0.
    const int n = count >= 0 ? std::min(count, static_cast<int>(all.size())) : ((count % ring) + ring) % ring;
    return {all.begin(), all.begin() + n};
}

// Each set of levels renews the top three and then the history. In the history the loudest leg
// gets the fresh score while other positive scores decay, so a speaker fades out over several
// updates and does not vanish in a short pause.
void AttendeesManager::onAttendeeActiveSpeakerUpdated(const std::map<uint32_t, int32_t>& levels) {
    Utils::WriteLock lock(m_xSpeakerMutex);
    if (!m_bAnnouncing) return;
    handleAttendeeActiveSpeakerUpdated(levels);
    uint32_t loudest = 0;
    int32_t loudestLevel = 0;
    bool any = false;
    for (const auto& [id, level] : levels) {
        // Only a strictly higher level replaces the first one found, and the map is ordered by id,
        // so the lowest id wins a tie.
        if (!any || level > loudestLevel) {
            loudest = id;
            loudestLevel = level;
            any = true;
        }
    }
    bool hadEntry = false;
    auto lowest = m_xSpeakerHistory.end();
    for (auto it = m_xSpeakerHistory.begin(); it != m_xSpeakerHistory.end(); ++it) {
        // Scores stop falling once they reach zero or less. With a decay of 5, a score of 3
        // becomes -2 and stays there, and findMaxActiveSpeaker passes it over.
        if (it->second > 0) it->second -= m_scoreDecay;
        if (it->first == loudest) {
            it->second = m_freshScore;
            hadEntry = true;
        }
        if (lowest == m_xSpeakerHistory.end() || it->second < lowest->second) lowest = it;
    }
    // With no levels loudest is still 0, so nothing is added, though the scores above have decayed
    // all the same.
    if (!hadEntry && loudest != 0) m_xSpeakerHistory.emplace_back(loudest, m_freshScore);
    // The lowest entry was found before the new one was appended, so the newcomer is not the one
    // removed. This needs a container whose iterators survive emplace_back, as those of a list do.
    if (m_xSpeakerHistory.size() > m_historyLimit && lowest != m_xSpeakerHistory.end()) m_xSpeakerHistory.erase(lowest);
}

// Makes three passes, each taking the loudest known leg not chosen before. Levels of 10 for 5 and
// 40 for 8 give 8, 5 and an empty id, so the list has three places even with fewer speakers. Here
// a tie goes to the higher id, unlike the choice of the loudest for the history.
void AttendeesManager::handleAttendeeActiveSpeakerUpdated(const std::map<uint32_t, int32_t>& levels) {
    types::SessionId choices[3];
    for (int pass = 0; pass < 3; ++pass) {
        types::SessionId choice;
        int32_t current = 0;
        for (const auto& [id, level] : levels) {
            const types::SessionId sid(id);
            if (level < current) continue;
            if (!getAttendee(sid)) continue;
            if ((pass > 0 && sid == choices[0]) || (pass > 1 && sid == choices[1])) continue;
            choice = sid;
            current = level;
        }
        choices[pass] = choice;
    }
    m_xTopSpeakers.assign(std::begin(choices), std::end(choices));
}

// Passes on the level of one leg and does not touch the history or the top three. If another leg
// leads the bundle, the bundle also stores the level and the notice names the leading id.
void AttendeesManager::onAttendeeActiveSpeakerUpdated(types::SessionId id, uint32_t level) {
    const auto x = getAbstractAttendee(id);
    if (x && x->getId() != id) {
        x->setSpeakerLevel(level);
        const types::SessionId main = x->getId();
        raise(
            [main, level](IBundledAttendeeNotificationsDelegate& d) { d.onAttendeeActiveSpeakerUpdated(main, level); });
        return;
    }
    raise([id, level](IBundledAttendeeNotificationsDelegate& d) { d.onAttendeeActiveSpeakerUpdated(id, level); });
}

}  // namespace rz
