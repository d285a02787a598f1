/*
 * Works out a room's display name and its close countdown. A countdown keeps its start and full
 * duration, so each update derives the remaining time afresh from the clock and a late tick causes
 * no drift.
 */
#include "Meeting/Attendee/Room.h"

#include "I18n/Text/SafeFormat.h"
#include "Utils/Text/Util.h"

#include <boost/locale/message.hpp>

#include <algorithm>

namespace Meeting::Attendee {

Room::Timer::Timer(uint64_t id, uint32_t seconds, uint64_t nowMs)
    : m_id(id),
      m_duration(seconds),
      m_remain(seconds),
      m_start(nowMs),
      m_formatted(Util::formatSecTime_HH_MM_SS(seconds, false)) {}

void Room::Timer::update(uint64_t nowMs) {
    // A clock at or before the start counts as no elapsed time, since the unsigned subtraction
    // would wrap. With 60 seconds, 12500 ms give 12 elapsed and 48 remaining; after 75 seconds the
    // minimum caps elapsed at 60, leaving 0.
    const uint64_t elapsed = nowMs > m_start ? (nowMs - m_start) / 1000 : 0;
    m_remain = m_duration - static_cast<uint32_t>(std::min<uint64_t>(elapsed, m_duration));
    m_formatted = Util::formatSecTime_HH_MM_SS(m_remain, false);
}

// defaultName() reads m_number, so m_number must stay declared before m_name. Only the main room
// starts opened.
Room::Room(int number) : m_number(number), m_name(defaultName()), m_opened(number == 0) {}

std::string Room::defaultName() const {
    if (m_number == 0) return boost::locale::translate("Main Room").str();
    return (boost::locale::safe_gettext_format("Room %d") % m_number).str();
}

bool Room::setIsMyRoom(bool mine) {
    if (m_myRoom == mine) return false;
    m_myRoom = mine;
    return true;
}

void Room::setName(const std::string& name) { m_name = name.empty() ? defaultName() : name; }

Room::Timer& Room::addTimer(uint64_t id, uint32_t seconds, uint64_t nowMs) {
    // emplace destroys the previous timer, so references to it end here.
    m_timer.emplace(id, seconds, nowMs);
    return *m_timer;
}

}  // namespace Meeting::Attendee
