/*
 * Gives the conference handler its vocabulary: the keywords that open a line, the words used as
 * values in it, and the positions at which each kind of line keeps its values. A handler checks
 * that a line has enough tokens, then uses a position constant as an index into the token vector;
 * index 0 is left to the keyword. The constants hold no logic, so a changed number takes effect in
 * the handlers without a compile error, and the size tests there have to be changed with it.
 */
#pragma once

#include "cvn_meetingclient/rz/RTConstants.h"

#include <string>
#include <vector>

namespace rz {

// Splits at the separator; keepEmpty false drops empty pieces, all false splits at the first separator only.
std::vector<std::string> splitText(const std::string& text, char separator, bool keepEmpty, bool all);
// Removes the given characters from both ends.
std::string trimText(const std::string& text, const char* characters);

// The conference's notification keywords.
inline constexpr const char RT_NOTIFY_SET_CUSTOMNAME_TOKEN[] = "NOTIFY-SET_CUSTOMNAME";
inline constexpr const char RT_NOTIFY_JOIN_TOKEN[] = "NOTIFY-JOIN";
inline constexpr const char RT_NOTIFY_ENDOFJOINING_TOKEN[] = "NOTIFY-ENDOFJOINING";
inline constexpr const char RT_NOTIFY_ENDOFWELCOME_TOKEN[] = "NOTIFY-ENDOFWELCOME";
inline constexpr const char RT_NOTIFY_DROP_TOKEN[] = "NOTIFY-DROP";
inline constexpr const char RT_NOTIFY_TERMINATION_TOKEN[] = "NOTIFY-TERMINATION";
inline constexpr const char RT_NOTIFY_RECORDING_TOKEN[] = "NOTIFY-RECORDING";
// Starts with the whole text of NOTIFY-RECORDING, so a prefix test would mix the two up; keywords
// have to be compared in full. The same goes for NOTIFY-DROP and NOTIFY-DROP-CONF, and for
// NOTIFY-ATTENDEE and NOTIFY-ATTENDEE-LAST.
inline constexpr const char RT_NOTIFY_RECORDING_WARNING_TOKEN[] = "NOTIFY-RECORDING-WARNING";
inline constexpr const char RT_NOTIFY_RECORDING_FAILURE_TOKEN[] = "NOTIFY-RECORDING-FAILURE";
inline constexpr const char RT_NOTIFY_LOCK_TOKEN[] = "NOTIFY-LOCK";
inline constexpr const char RT_NOTIFY_CONFERENCE_TOKEN[] = "NOTIFY-CONFERENCE";
inline constexpr const char RT_NOTIFY_CHAT_ID_TOKEN[] = "NOTIFY-CHAT-ID";
// Has no NOTIFY- prefix, and neither has PASSWORD-REQUIRED, so that prefix cannot serve as the
// test for a notification.
inline constexpr const char RT_CHAT_MSG_TOKEN[] = "CHAT-MSG";
// The underscore after SET is part of the keyword, while the timer keyword further down is
// NOTIFY-SET-TIMER with a hyphen.
inline constexpr const char RT_NOTIFY_SET_MEDIA_TOKEN[] = "NOTIFY-SET_MEDIA";
inline constexpr const char RT_NOTIFY_SET_ROLE_TOKEN[] = "NOTIFY-SET_ROLE";
inline constexpr const char RT_NOTIFY_TAGS_TOKEN[] = "NOTIFY-TAGS";
inline constexpr const char RT_NOTIFY_MEDIA_HOLD_TOKEN[] = "NOTIFY-MEDIA-HOLD";
inline constexpr const char RT_NOTIFY_ASSOCIATE_TOKEN[] = "NOTIFY-ASSOCIATE";
inline constexpr const char RT_NOTIFY_GUID_TOKEN[] = "NOTIFY-GUID";
inline constexpr const char RT_NOTIFY_BROADCAST_PROPOSAL_TOKEN[] = "NOTIFY-BROADCAST-PROPOSAL";
inline constexpr const char RT_NOTIFY_BROADCAST_START_TOKEN[] = "NOTIFY-BROADCAST-START";
inline constexpr const char RT_NOTIFY_BROADCAST_UPDATE_TOKEN[] = "NOTIFY-BROADCAST-UPDATE";
inline constexpr const char RT_NOTIFY_BROADCAST_REJECT_TOKEN[] = "NOTIFY-BROADCAST-REJECT";
inline constexpr const char RT_NOTIFY_HOLD_TOKEN[] = "NOTIFY-HOLD";
inline constexpr const char RT_NOTIFY_MUTE_TOKEN[] = "NOTIFY-MUTE";
inline constexpr const char RT_NOTIFY_QA_MODE_TOKEN[] = "NOTIFY-QA_MODE";
inline constexpr const char RT_NOTIFY_QA_STATUS_TOKEN[] = "NOTIFY-QA_STATUS";
inline constexpr const char RT_NOTIFY_GROUP_TOKEN[] = "NOTIFY-GROUP";
inline constexpr const char RT_NOTIFY_ATTRIBUTES_TOKEN[] = "NOTIFY-ATTRIBUTES";
inline constexpr const char RT_NOTIFY_CONFERENCE_ATTRIBUTES[] = "NOTIFY-CONFERENCE-ATTRIBUTES";
inline constexpr const char RT_NOTIFY_SET_CALLINGNUMBER_TOKEN[] = "NOTIFY-SET_CALLINGNUMBER";
inline constexpr const char RT_NOTIFY_VIDEO_PROPOSAL_TOKEN[] = "NOTIFY-VIDEO-PROPOSAL";
inline constexpr const char RT_NOTIFY_VIDEO_REJECT_TOKEN[] = "NOTIFY-VIDEO-REJECT";
inline constexpr const char RT_NOTIFY_ATTENDEE_TOKEN[] = "NOTIFY-ATTENDEE";
inline constexpr const char RT_NOTIFY_ATTENDEE_LAST_TOKEN[] = "NOTIFY-ATTENDEE-LAST";
inline constexpr const char RT_NOTIFY_DIALOUT_TOKEN[] = "NOTIFY-DIALOUT";
inline constexpr const char RT_NOTIFY_TELEMOJI_TOKEN[] = "NOTIFY-TELEMOJI";
inline constexpr const char RT_PASSWORD_REQUIRED_TOKEN[] = "PASSWORD-REQUIRED";
inline constexpr const char RT_NOTIFY_SUBCONFERENCE_ENTER_TOKEN[] = "NOTIFY-SUBCONFERENCE-ENTER";
inline constexpr const char RT_NOTIFY_SUBCONFERENCE_LEAVE_TOKEN[] = "NOTIFY-SUBCONFERENCE-LEAVE";
inline constexpr const char RT_NOTIFY_SUBCONFERENCE_ROOMS_TOKEN[] = "NOTIFY-SUBCONFERENCE-ROOMS";
inline constexpr const char RT_NOTIFY_SET_TIMER_TOKEN[] = "NOTIFY-SET-TIMER";
inline constexpr const char RT_NOTIFY_EXEC_TIMER_TOKEN[] = "NOTIFY-EXEC-TIMER";
inline constexpr const char RT_NOTIFY_DELETE_TIMER_TOKEN[] = "NOTIFY-DELETE-TIMER";
// A keyword, although its name lacks the _TOKEN ending. RT_NOTIFY_LOBBY_MODE_TOKEN, one suffix
// longer, is a position and not a text.
inline constexpr const char RT_NOTIFY_LOBBY_MODE[] = "NOTIFY-LOBBY-MODE";
inline constexpr const char RT_NOTIFY_LOBBY_ADMIT[] = "NOTIFY-LOBBY-ADMIT";
inline constexpr const char RT_NOTIFY_LOBBY_REJECT[] = "NOTIFY-LOBBY-REJECT";
inline constexpr const char RT_NOTIFY_APPDATA[] = "NOTIFY-APPDATA";
inline constexpr const char RT_NOTIFY_TIMELIMIT[] = "NOTIFY-TIMELIMIT";
inline constexpr const char RT_NOTIFY_CONF_DROP_TOKEN[] = "NOTIFY-DROP-CONF";

// Commands of the conference handler and the chat.
inline constexpr const char RT_ATTRIBUTE_GET_TOKEN[] = "ATTRIBUTE-GET";
inline constexpr const char RT_CHAT_SEND_TOKEN[] = "CHAT-SEND";

// Role words.
inline constexpr const char RT_CALL_ROLE_MODERATOR[] = "Moderator";
inline constexpr const char RT_CALL_ROLE_SPEAKER[] = "Speaker";
inline constexpr const char RT_CALL_ROLE_LISTENER[] = "Listener";

// Token positions.
inline constexpr size_t RT_NOTIFY_JOIN_MEDIA_TOKEN = 2;
inline constexpr size_t RT_NOTIFY_JOIN_ORIGIN_TOKEN = 3;
inline constexpr size_t RT_NOTIFY_JOIN_AUDIOKEY_TOKEN = 4;
inline constexpr size_t RT_NOTIFY_JOIN_ROLE_TOKEN = 5;
// Three separate causes of muting, followed at index 9 by the resulting state. handleNotifyJoin
// reads the three as policies and the last as a plain flag.
inline constexpr size_t RT_NOTIFY_JOIN_MUTE_SELF_TOKEN = 6;
inline constexpr size_t RT_NOTIFY_JOIN_MUTE_MODERATOR_TOKEN = 7;
inline constexpr size_t RT_NOTIFY_JOIN_MUTE_QA_TOKEN = 8;
inline constexpr size_t RT_NOTIFY_JOIN_MUTE_ACTUAL_TOKEN = 9;
// Hold follows the same pattern with two causes and a result, all read as plain flags.
inline constexpr size_t RT_NOTIFY_JOIN_HOLD_SELF_TOKEN = 10;
inline constexpr size_t RT_NOTIFY_JOIN_HOLD_MODERATOR_TOKEN = 11;
inline constexpr size_t RT_NOTIFY_JOIN_HOLD_ACTUAL_TOKEN = 12;
inline constexpr size_t RT_NOTIFY_JOIN_VIDEO_POLICY_TOKEN = 13;
inline constexpr size_t RT_NOTIFY_JOIN_CREATETIME_TOKEN = 14;
inline constexpr size_t RT_NOTIFY_JOIN_CALLEDNUMBER_TOKEN = 15;
inline constexpr size_t RT_NOTIFY_JOIN_PHONENUMBER_TOKEN = 16;
inline constexpr size_t RT_NOTIFY_JOIN_NAME_TOKEN = 17;
// The last position that each accepted join line has, since the lower limit of 21 tokens covers
// indexes 0 to 20. Indexes 18 and 19 have no constant and are not read by handleNotifyJoin.
inline constexpr size_t RT_NOTIFY_JOIN_UID_TOKEN = 20;
// Lies past the end of a 21-token line, so it must not be read without a size test.
inline constexpr size_t RT_NOTIFY_JOIN_IN_LOBBY_TOKEN = 21;
inline constexpr size_t RT_NOTIFY_JOIN_TAGS_TOKEN = 22;
// Being at index 3, it is what sets the four-token minimum in handleNotifyDrop.
inline constexpr size_t RT_NOTIFY_DROP_REASON_TOKEN = 3;
inline constexpr size_t RT_NOTIFY_TERMINATION_REASON_TOKEN = 2;
// The number comes before the id. handleNotifyConference reads the number as 64 bits and the id as
// 32, so with the two swapped a number above 4294967295 would fail to convert.
inline constexpr size_t RT_NOTIFY_CONFERENCE_NUMBER_TOKEN = 1;
inline constexpr size_t RT_NOTIFY_CONFERENCE_ID_TOKEN = 2;
inline constexpr size_t RT_NOTIFY_CONFERENCE_LOCKED_TOKEN = 3;
inline constexpr size_t RT_NOTIFY_CONFERENCE_QA_TOKEN = 5;
// The highest position handleNotifyConference reads, hence its minimum of seven tokens. Index 4
// has no constant and is skipped.
inline constexpr size_t RT_NOTIFY_CONFERENCE_DATETIME_TOKEN = 6;
inline constexpr size_t RT_NOTIFY_GUID_VALUE_TOKEN = 1;
inline constexpr size_t RT_NOTIFY_PIN_VALUE_TOKEN = 1;
inline constexpr size_t RT_NOTIFY_CUSTOMNAME_TOKEN = 2;
inline constexpr size_t RT_NOTIFY_CALLINGNUMBER_TOKEN = 2;
inline constexpr size_t RT_NOTIFY_ASSOCIATE_AUDIOKEY_TOKEN = 2;
inline constexpr size_t RT_NOTIFY_QA_STATUS_SESSION_ID_TOKEN = 1;
inline constexpr size_t RT_NOTIFY_QA_STATUS_REQUEST_TOKEN = 2;
inline constexpr size_t RT_NOTIFY_QA_STATUS_TALK_TOKEN = 3;
// The mute states come first and the session id last, at index 5, whereas the Q&A status line has
// its id at index 1.
inline constexpr size_t RT_NOTIFY_MUTE_MUTE_SELF_TOKEN = 1;
inline constexpr size_t RT_NOTIFY_MUTE_MUTE_MODERATOR_TOKEN = 2;
inline constexpr size_t RT_NOTIFY_MUTE_MUTE_QA_TOKEN = 3;
inline constexpr size_t RT_NOTIFY_MUTE_MUTE_ACTUAL_TOKEN = 4;
inline constexpr size_t RT_NOTIFY_MUTE_SESSION_ID_TOKEN = 5;
inline constexpr size_t RT_NOTIFY_ATTENDEE_CALLING_NUMBER_TOKEN = 2;
inline constexpr size_t RT_NOTIFY_ATTENDEE_CUSTOM_NAME_TOKEN = 3;
inline constexpr size_t RT_NOTIFY_DIALOUT_STATUS_TOKEN = 2;
inline constexpr size_t RT_NOTIFY_HOLD_HOLD_SELF_TOKEN = 1;
inline constexpr size_t RT_NOTIFY_HOLD_HOLD_MODERATOR_TOKEN = 2;
inline constexpr size_t RT_NOTIFY_HOLD_HOLD_ACTUAL_TOKEN = 3;
// The hold line has no Q&A state, so its id sits one place earlier than in the mute line, at 4
// rather than 5.
inline constexpr size_t RT_NOTIFY_HOLD_SESSION_ID_TOKEN = 4;
inline constexpr size_t RT_NOTIFY_SET_MEDIA_MEDIAS_TOKEN = 2;
inline constexpr size_t RT_NOTIFY_SET_ROLE_ROLE_TOKEN = 2;
inline constexpr size_t RT_NOTIFY_TAGS_TAGS_TOKEN = 2;
inline constexpr size_t RT_NOTIFY_MEDIA_HOLD_AUDIO_STATE_TOKEN = 1;
inline constexpr size_t RT_NOTIFY_MEDIA_HOLD_VIDEO_STATE_TOKEN = 2;
inline constexpr size_t RT_NOTIFY_MEDIA_HOLD_SCREENSHARING_STATE_TOKEN = 3;
inline constexpr size_t RT_CHAT_MSG_TYPE_TOKEN = 2;
inline constexpr size_t RT_CHAT_MSG_CONTENT_TOKEN = 3;
inline constexpr size_t RT_NOTIFY_LOCK_STATE_TOKEN = 1;
inline constexpr size_t RT_RECORDING_LOW_MEMORY_WARNING_TOKEN_INDEX = 1;
inline constexpr size_t RT_RECORDING_LOW_MEMORY_FAILURE_TOKEN_INDEX = 1;
inline constexpr size_t RT_NOTIFY_QA_MODE_QASTATUS_TOKEN = 1;
inline constexpr size_t RT_NOTIFY_LOBBY_MODE_TOKEN = 1;
inline constexpr size_t RT_NOTIFY_RECORDING_STATE_TOKEN = 1;
inline constexpr size_t RT_NOTIFY_RECORDING_CONFERENCE_ID_TOKEN = 2;
// The group values sit at the odd positions from 1 to 11, with the even ones between them left
// unnamed. Reading the chat value takes at least 12 tokens.
inline constexpr size_t RT_NOTIFY_GROUP_ROLE_TOKEN = 1;
inline constexpr size_t RT_NOTIFY_GROUP_MUTE_STATE_TOKEN = 3;
inline constexpr size_t RT_NOTIFY_GROUP_HOLD_STATE_TOKEN = 5;
inline constexpr size_t RT_NOTIFY_GROUP_VIDEO_TOKEN = 7;
inline constexpr size_t RT_NOTIFY_GROUP_SCREEN_SHARING_TOKEN = 9;
inline constexpr size_t RT_NOTIFY_GROUP_CHAT_TOKEN = 11;
inline constexpr size_t RT_NOTIFY_CONFERENCE_ATTRIBUTES_COUNT = 2;
inline constexpr size_t RT_NOTIFY_SET_TIMER_ID_TOKEN = 1;
inline constexpr size_t RT_NOTIFY_SET_TIMER_DELAY_TOKEN = 2;
inline constexpr size_t RT_NOTIFY_SET_TIMER_ACTION_TOKEN = 3;
// Needs a line of at least five tokens, one more than the id, delay and action before it.
inline constexpr size_t RT_NOTIFY_SET_TIMER_ACTION_PARAM1_TOKEN = 4;
inline constexpr size_t RT_NOTIFY_TIMELIMIT_DURATION_TOKEN = 1;
inline constexpr size_t RT_NOTIFY_TIMELIMIT_LEFT_TOKEN = 2;
inline constexpr size_t RT_NOTIFY_BROADCAST_REJECT_MEDIA_TOKEN = 2;
inline constexpr size_t RT_NOTIFY_BROADCAST_REJECT_REASON_TOKEN = 3;
inline constexpr size_t RT_NOTIFY_VIDEO_PROPOSAL_VALUE_TOKEN = 2;
inline constexpr size_t RT_NOTIFY_SUBCONFERENCE_ENTER_ROOM_TOKEN = 2;

// Reasons of NOTIFY-BROADCAST-REJECT.
inline constexpr const char RT_BROADCAST_REJECT_REASON_NORMAL[] = "Normal";
// The word in the line has a double l, the constant's name a single one.
// handleNotifyBroadcastReject compares the exact text, so "Canceled" would match nothing.
inline constexpr const char RT_BROADCAST_REJECT_REASON_CANCELED[] = "Cancelled";
inline constexpr const char RT_BROADCAST_REJECT_REASON_DENIED[] = "Denied";
inline constexpr const char RT_BROADCAST_REJECT_REASON_TIMEOUT[] = "Timeout";
inline constexpr const char RT_BROADCAST_REJECT_REASON_HANGUP[] = "Hangup";
// A reason added here has no effect until it also gets a row in the table of
// handleNotifyBroadcastReject.
inline constexpr const char RT_BROADCAST_REJECT_REASON_REVOKE[] = "Revoke";

}  // namespace rz
