#pragma once

#include "Meeting/Attendee/DialOutAttendeeManager.h"

#include "cvn_platform_uikit/Om.h"

#include <memory>
#include <string>

namespace Meeting::Attendee {
class LobbyHeader;
}

namespace OM {

// A lobby or in-meeting group header of the attendee list. Main thread only.
class LobbyHeader : public sciter::om::asset<LobbyHeader> {
public:
    explicit LobbyHeader(std::shared_ptr<::Meeting::Attendee::LobbyHeader> header);
    ~LobbyHeader() override;

    unsigned getId();
    std::string getName();
    bool isExpanded();
    unsigned getCount();
    bool isWaitingList();
    // False without a running conference.
    bool toggleExpanded();
    void admitAll();
    void rejectAll();

    som_passport_t* asset_get_passport() const override;

private:
    std::shared_ptr<::Meeting::Attendee::LobbyHeader> m_header;
};

// A row of somebody the meeting is calling. It keeps its entry: a dropped or finished entry still reads its last
// name and state. Main thread only.
class DialoutStub : public sciter::om::asset<DialoutStub> {
public:
    explicit DialoutStub(std::shared_ptr<DialOutAttendeeManager::DialOutData> entry);
    ~DialoutStub() override;

    // The low 32 bits of the entry's id.
    unsigned getId();
    std::string getName();
    sciter::value getState();
    void drop();

    som_passport_t* asset_get_passport() const override;

private:
    std::shared_ptr<DialOutAttendeeManager::DialOutData> m_entry;
};

// The script text of a dial-out state; undefined for one that has none.
sciter::value dialOutStateValue(int state);

}  // namespace OM
