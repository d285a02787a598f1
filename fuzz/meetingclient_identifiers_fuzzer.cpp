// Runs arbitrary texts through the identifier classification and the naming rules, as a name and as a calling
// number of an attendee of each origin: the results are made without a crash, a telephone identifier holds only
// digits and a leading "+", and every attendee has a display name.
#include "cvn_meetingclient/rz/AttendeeDecorator.h"
#include "cvn_meetingclient/rz/MeetingAttendee.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size > 4096) return 0;
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    const rz::NetworkIdentifier id(text);
    if (id.value() != text) std::abort();
    if (id.kind() == rz::NetworkIdentifier::Phone)
        for (size_t i = 0; i < id.identifier().size(); ++i)
            if (!(id.identifier()[i] >= '0' && id.identifier()[i] <= '9') && !(i == 0 && id.identifier()[i] == '+'))
                std::abort();
    rz::AttendeeDecorator::extractIdentificator(text);
    const size_t half = size / 2;
    for (const auto origin :
         {rz::types::CallOrigin::Private, rz::types::CallOrigin::PrivateAsd, rz::types::CallOrigin::Other}) {
        const rz::MeetingAttendee a(rz::types::SessionId(7), text.substr(0, half), rz::types::CallRole::Speaker,
                                    rz::types::AudioKey(7), origin, 1, text.substr(half), "", 0, false,
                                    rz::types::MutePolicy::None, rz::types::MutePolicy::None,
                                    rz::types::MutePolicy::None, 0);
        const rz::AttendeeDecorator d(a);
        if (d.getDisplayName().empty()) std::abort();
    }
    return 0;
}
