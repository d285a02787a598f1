#pragma once

// The meeting controller's state as the pages see it: the exported members and the order of their keys. Included
// only where the record is written for the pages, so Boost.Fusion stays out of the interface header.
#include "Meeting/IMeetingController.h"

#include <boost/fusion/include/adapt_struct.hpp>

BOOST_FUSION_ADAPT_STRUCT(Meeting::IMeetingController::State, host, hostExtra, inMeeting, joining, leaving,
                          hasSubscription, attendeeListShownCompact, attendeeListShownViewer, attendeeChatShownCompact,
                          attendeeChatShownViewer, chatEnabled, lobbyShown, chatCall, outgoingCall, incomingCall,
                          roomTimerShown, endMeetingTimerShown, endMeetingNotificationShown, totalTime,
                          attendeeCountShown, broadcasterControlShown)
