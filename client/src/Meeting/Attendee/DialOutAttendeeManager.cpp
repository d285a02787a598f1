#include "Meeting/Attendee/DialOutAttendeeManager.h"

#include "Application/RURevodore.h"

#include "cvn_meetingclient/rz/meeting/DialoutFeature.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_platform_mainloop/MainLoop.h"

void DialOutAttendeeManager::dialOut(const std::vector<unsigned long long>&, const std::string&) {
    CVN_DCHECK_MAIN_THREAD();
}

bool DialOutAttendeeManager::PSTNDialout(const std::string& number, const std::string& callerNumber,
                                         const std::string& accessCode, const std::string& name) {
    CVN_DCHECK_MAIN_THREAD();
    const auto session = RURevodore::instance().session();
    if (!session || !session->isActive()) return false;
    auto* feature = session->dialout();
    if (!feature) return false;
    m_pendingNumber = number;
    m_pendingNameless = name.empty();
    feature->request(number, callerNumber, accessCode, name);
    return true;
}
