/*
 * Picks one of two header titles by m_lobby and translates it with the global locale at each call,
 * storing nothing.
 */
#include "Meeting/Attendee/LobbyHeader.h"

#include "cvn_common/Log/Logger.h"

#include <boost/locale/message.hpp>

namespace Meeting::Attendee {

std::string LobbyHeader::getDisplayName() const {
    return boost::locale::translate(m_lobby ? "Meeting lobby" : "In-meeting list").str();
}

void LobbyHeader::drop() { LOGS(Log::FLT, "Cannot drop lobby header item !"); }

}  // namespace Meeting::Attendee
