/*
 * Exposes two kinds of attendee list rows to Sciter scripts: a group header and a dial-out entry.
 * Each object shares ownership of its native record and asks it again on every property read, so a
 * script sees current values instead of a copy taken at creation. Actions leave the record alone:
 * they look up the responsible controller at the moment of the call and do nothing when there is
 * none. The passport of each class binds its C++ methods to the names scripts use.
 */
#include "OM/Meeting/Attendee/LobbyHeader.h"

#include "Meeting/Attendee/AttendeeListController.h"
#include "Meeting/Attendee/ConferenceLobbyController.h"
#include "Meeting/Attendee/LobbyHeader.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/IMeetingController.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>

namespace OM {

using sciter::value;

// States count from 1 while the array counts from 0: state 1 gives names[0], "ringing", and state
// 7 gives names[6], "expired"; 0 and 8 give undefined. The array order is the mapping, so a
// further state needs its text in the matching place and a higher upper bound.
value dialOutStateValue(int state) {
    static const char* const names[] = {"ringing", "answer", "rejected", "no_answer", "busy", "failed", "expired"};
    if (state < 1 || state > 7) return value();
    return value(names[state - 1]);
}

// The header must not be null, since the getters dereference it without a check.
LobbyHeader::LobbyHeader(std::shared_ptr<::Meeting::Attendee::LobbyHeader> header) : m_header(std::move(header)) {}

LobbyHeader::~LobbyHeader() = default;

unsigned LobbyHeader::getId() {
    CVN_DCHECK_MAIN_THREAD();
    return m_header->getHeaderId();
}

std::string LobbyHeader::getName() {
    CVN_DCHECK_MAIN_THREAD();
    return m_header->getDisplayName();
}

bool LobbyHeader::isExpanded() {
    CVN_DCHECK_MAIN_THREAD();
    return m_header->isExpanded();
}

unsigned LobbyHeader::getCount() {
    CVN_DCHECK_MAIN_THREAD();
    return m_header->getCount();
}

bool LobbyHeader::isWaitingList() {
    CVN_DCHECK_MAIN_THREAD();
    // The waiting list is recognised by header id 0 alone; any other id counts as a different
    // group.
    return m_header->getHeaderId() == 0;
}

bool LobbyHeader::toggleExpanded() {
    CVN_DCHECK_MAIN_THREAD();
    const auto meetings = ::Meeting::getMeetingController();
    auto* conference = meetings ? meetings->getConference() : nullptr;
    if (!conference) return false;
    // The list is told which header to toggle by id. The result stays true even if the conference
    // has no attendee list, so it reports the conference, not the toggle.
    if (const auto list = conference->getAttendeeList()) list->toggleLobbyHeader(m_header->getHeaderId());
    return true;
}

void LobbyHeader::admitAll() {
    CVN_DCHECK_MAIN_THREAD();
    // m_header plays no part here: the call goes to the one conference lobby, whichever header the
    // script used.
    if (const auto lobby = ::Meeting::Attendee::getConferenceLobby()) lobby->admitAll();
}

void LobbyHeader::rejectAll() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto lobby = ::Meeting::Attendee::getConferenceLobby()) lobby->rejectAll();
}

som_passport_t* LobbyHeader::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    using sciter::om::ro_property;
    // Built on the first call and then shared by all instances, so it must hold nothing that
    // belongs to a single header.
    static sciter::om::passport_def def("LobbyHeader",
                                        {
                                            method<&LobbyHeader::toggleExpanded>("toggleExpanded"),
                                            method<&LobbyHeader::admitAll>("admitAll"),
                                            method<&LobbyHeader::rejectAll>("rejectAll"),
                                        },
                                        {
                                            ro_property<&LobbyHeader::getId>("id"),
                                            ro_property<&LobbyHeader::getName>("name"),
                                            ro_property<&LobbyHeader::isExpanded>("isExpanded"),
                                            ro_property<&LobbyHeader::getCount>("count"),
                                            ro_property<&LobbyHeader::isWaitingList>("isWaitingList"),
                                        });
    return def.get();
}

DialoutStub::DialoutStub(std::shared_ptr<DialOutAttendeeManager::DialOutData> entry) : m_entry(std::move(entry)) {}

DialoutStub::~DialoutStub() = default;

unsigned DialoutStub::getId() {
    CVN_DCHECK_MAIN_THREAD();
    // For example, id 0x100000005 reads as 5, so two entries can show the same script id.
    return static_cast<unsigned>(m_entry->id & 0xffffffffu);
}

std::string DialoutStub::getName() {
    CVN_DCHECK_MAIN_THREAD();
    return m_entry->name;
}

value DialoutStub::getState() {
    CVN_DCHECK_MAIN_THREAD();
    return dialOutStateValue(static_cast<int>(m_entry->state));
}

void DialoutStub::drop() {
    CVN_DCHECK_MAIN_THREAD();
    const auto manager = ::Meeting::Attendee::getDialOutManager();
    if (!manager) return;
    // The entry's own id: the script's is cut to 32 bits, and widened again it would name another user.
    if (m_entry->getType() == 1)
        manager->dropPSTNDialOut(rz::types::SessionId(static_cast<uint32_t>(m_entry->id)));
    else
        manager->dropTeamChatDialOut(m_entry->id);
}

som_passport_t* DialoutStub::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    using sciter::om::ro_property;
    static sciter::om::passport_def def("DialoutStub", {method<&DialoutStub::drop>("drop")},
                                        {
                                            ro_property<&DialoutStub::getId>("id"),
                                            ro_property<&DialoutStub::getName>("name"),
                                            ro_property<&DialoutStub::getState>("state"),
                                        });
    return def.get();
}

}  // namespace OM
