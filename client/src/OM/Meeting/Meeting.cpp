/*
 * Gives the pages' scripts one meeting object, which forwards commands to the meeting controller
 * and hands out child objects for the parts of a meeting. Children are made on first read and kept
 * in handles, so repeated reads return the same object. Commands and plain readings that need a
 * conference fetch it from the controller on each call, never store the pointer, and do nothing or
 * give an empty answer without one. onMeetingEnded() must run between meetings, because the
 * getters return a held child before they look at the conference.
 */
#include "OM/Meeting/Meeting.h"

#include "OM/Meeting/Attendee/AttendeeList.h"
#include "OM/Meeting/Attendee/Rooms.h"
#include "OM/Meeting/Broadcaster.h"
#include "OM/Meeting/Lobby.h"
#include "OM/Meeting/MeetingControls.h"
#include "OM/Meeting/MeetingRecords.h"
#include "OM/Meeting/MeetingVideo.h"
#include "OM/Meeting/Statistic.h"

#include "Meeting/Attendee/IAttendeeManager.h"
#include "Meeting/Attendee/MeetingEventsHelper.h"
#include "Meeting/Attendee/RoomsController.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/Recording/IRecordingController.h"
#include "Meeting/Start/ISecurityCodeController.h"
#include "Meeting/State/MeetingControllerStateFields.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <optional>
#include <utility>

namespace OM {

using sciter::value;

// Static, so one hook serves any Meeting object. It starts empty, and getVolumes() tests both the
// hook and the pointer it returns.
std::function<std::shared_ptr<::Meeting::Attendee::IAttendeeManager>()> Meeting::attendeeManager;
std::function<sciter::value(const sciter::value&)> Meeting::attendeeChatObject;

// --- the invitation -----------------------------------------------------------------------------------------------

InMeetingInvite::InMeetingInvite(std::shared_ptr<::Meeting::IInMeetingInvite> invite) : m_invite(std::move(invite)) {}

InMeetingInvite::~InMeetingInvite() = default;

value InMeetingInvite::getState() {
    CVN_DCHECK_MAIN_THREAD();
    // Converted anew on each read, so the page gets a snapshot and must read again to see a
    // change.
    return inviteStateValue(m_invite->getState());
}

void InMeetingInvite::copyToClipboard() {
    CVN_DCHECK_MAIN_THREAD();
    m_invite->copyToClipboard();
}

void InMeetingInvite::inviteByEmail() {
    CVN_DCHECK_MAIN_THREAD();
    m_invite->inviteByEmail();
}

void InMeetingInvite::copyNumberToClipboard(std::string number) {
    CVN_DCHECK_MAIN_THREAD();
    m_invite->copyNumberToClipboard(number);
}

void InMeetingInvite::copyAccessCodeToClipboard() {
    CVN_DCHECK_MAIN_THREAD();
    m_invite->copyAccessCodeToClipboard();
}

void InMeetingInvite::inviteToMeeting(value userIds) {
    CVN_DCHECK_MAIN_THREAD();
    std::vector<std::string> ids;
    // Anything but an array leaves the list empty, and the invitation is still called with that
    // empty list. Order and duplicates are kept as the page gave them.
    if (userIds.is_array())
        for (size_t i = 0; i < userIds.length(); ++i) ids.push_back(textReading(userIds.get_item(i)));
    m_invite->inviteToMeeting(ids);
}

som_passport_t* InMeetingInvite::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    // One table for all instances, built on first use. A new method stays invisible to scripts
    // until it is added here under its script name.
    static sciter::om::passport_def def(
        "InMeetingInvite",
        {
            method<&InMeetingInvite::getState>("getState"),
            method<&InMeetingInvite::copyToClipboard>("copyToClipboard"),
            method<&InMeetingInvite::inviteByEmail>("inviteByEmail"),
            method<&InMeetingInvite::copyNumberToClipboard>("copyNumberToClipboard"),
            method<&InMeetingInvite::copyAccessCodeToClipboard>("copyAccessCodeToClipboard"),
            method<&InMeetingInvite::inviteToMeeting>("inviteToMeeting"),
        },
        {});
    return def.get();
}

// --- the meeting --------------------------------------------------------------------------------------------------

namespace {

// Flag reading of an argument: a non-zero integer reading; none (a string, undefined) is false.
bool argumentFlag(const value& v) { return integerReading(v) != 0; }

// Keeps "not given" apart from "off": undefined gives nullopt, 0 gives false, 1 gives true. A
// string counts as given and reads as false.
std::optional<bool> optionalFlagOf(const value& v) {
    if (v.is_undefined()) return std::nullopt;
    return argumentFlag(v);
}

}  // namespace

Meeting::Meeting(std::shared_ptr<::Meeting::IMeetingController> controller)
    : ControllerAdaptor(std::move(controller)) {}

// Children go in the reverse of their order, then the count helper; the adaptor drops the controller last.
Meeting::~Meeting() {
    // Left to themselves, the members would go in reverse order of declaration, starting with the
    // attendee chat; these assignments fix the order instead. The destructor has to live in this
    // file because the header only forward-declares the child types and the count helper, and
    // destroying them needs their full definitions.
    m_broadcaster = nullptr;
    m_statistic = nullptr;
    m_dialout = nullptr;
    m_invite = nullptr;
    m_rooms = nullptr;
    m_inMeetingBubble = nullptr;
    m_screenSharing = nullptr;
    m_videoCall = nullptr;
    m_audio = nullptr;
    m_lobby = nullptr;
    m_video = nullptr;
    m_attendeeChat = value();
    m_attendeeList = nullptr;
    m_attendeesCount.reset();
}

void Meeting::onMeetingEnded() {
    CVN_DCHECK_MAIN_THREAD();
    // Clearing a handle releases only this object's reference; a page may still hold the child,
    // which is why Dialout checks for itself whether it is current. Rooms, video, attendee list
    // and chat go here as well as the invitation and dial-out. A per-meeting child added later
    // must be cleared here too, or the next meeting's pages would be given the old one.
    m_attendeesCount.reset();
    m_rooms = nullptr;
    m_video = nullptr;
    m_attendeeList = nullptr;
    m_attendeeChat = value();
    m_invite = nullptr;
    m_dialout = nullptr;
}

value Meeting::getState() {
    CVN_DCHECK_MAIN_THREAD();
    // Relies on the controller having a state object at all times, in a meeting or not;
    // inMeeting() does the same.
    return sciter::serialization::toValue(*controller()->getState());
}

void Meeting::toggleAttendeeList(value visible) {
    CVN_DCHECK_MAIN_THREAD();
    // An undefined argument reaches the controller as nullopt, leaving the choice to it; a given
    // one asks for shown or hidden explicitly.
    controller()->toggleAttendeeList(optionalFlagOf(visible));
}

void Meeting::toggleAttendeeChat(value visible) {
    CVN_DCHECK_MAIN_THREAD();
    controller()->toggleAttendeeChat(optionalFlagOf(visible));
}

void Meeting::toggleAttendeeChatsOff() {
    CVN_DCHECK_MAIN_THREAD();
    controller()->toggleAttendeeChatsOff();
}

void Meeting::closeEndMeetingNotification() {
    CVN_DCHECK_MAIN_THREAD();
    controller()->closeEndMeetingNotification();
}

value Meeting::getVolumes(value ids) {
    CVN_DCHECK_MAIN_THREAD();
    std::vector<rz::types::SessionId> asked;
    // A non-array argument counts as zero ids, so the loop is skipped and nothing is read from it.
    const size_t n = ids.is_array() ? ids.length() : 0;
    asked.reserve(n);
    // Ids are narrowed to 32 unsigned bits, so a reading of -1 would be asked for as 4294967295.
    for (size_t i = 0; i < n; ++i) asked.emplace_back(static_cast<uint32_t>(integerReading(ids.get_item(i))));
    value result = value::make_array();
    const auto manager = attendeeManager ? attendeeManager() : nullptr;
    // Without an attendee manager the page still gets an array, an empty one, and can loop over it
    // without a special case.
    if (!manager) return result;
    const auto pairs = manager->getVolumes(asked);
    sciter::value::array_t flat;
    flat.reserve(2 * asked.size());
    // Flattens the pairs into one array with ids at even positions and levels at odd ones: (5, 3)
    // and (9, 0) become [5, 3, 9, 0]. Pages must step by two and match by id, since the entries
    // come from the manager's answer, not from the list asked for.
    for (const auto& [id, level] : pairs) {
        flat.push_back(sciter::om::detail::to_value(static_cast<unsigned int>(id.value())));
        flat.push_back(value(level));
    }
    return value::make_array(std::move(flat));
}

bool Meeting::stop(value confirm) {
    CVN_DCHECK_MAIN_THREAD();
    auto* conference = controller()->getConference();
    // False without a conference, and the controller is not asked to stop anything.
    if (!conference) return false;
    ::Meeting::StopMeeting request;
    request.kind = ::Meeting::StopMeeting::KindScript;
    // The flags are separate bits: 1 marks a caller who is not the host, 2 carries the page's
    // confirm argument. A non-host passing 1 sets both, which adds up to 3; a host passing
    // undefined sets neither.
    if (!conference->isHost()) request.flags |= 1;
    if (argumentFlag(confirm)) request.flags |= 2;
    return controller()->stop(request);
}

void Meeting::enterSecurityCode(std::string code, bool cancel) {
    CVN_DCHECK_MAIN_THREAD();
    // The security-code step may be absent; then the code is dropped without any answer to the
    // page.
    if (const auto step = controller()->getSecurityCodeController()) step->enterSecurityCode(code, cancel);
}

void Meeting::showInMeetingInvite(std::string source) {
    CVN_DCHECK_MAIN_THREAD();
    auto* conference = controller()->getConference();
    if (!conference) return;
    if (const auto invitation = conference->getInvite()) invitation->show(true);
    // The invitation is fetched again after show(true), so tracking goes to the one the conference
    // holds at that moment and is skipped if there is none.
    if (const auto invitation = conference->getInvite()) invitation->trackShow(source);
}

void Meeting::toggleRecording() {
    CVN_DCHECK_MAIN_THREAD();
    auto* conference = controller()->getConference();
    // Two things can be missing, the conference and its recording controller; both end up as a
    // null recorder and the call does nothing.
    const auto recorder = conference ? conference->getRecordingController() : nullptr;
    if (recorder) recorder->toggleRecording();
}

void Meeting::reactWithEmoji(value reaction) {
    CVN_DCHECK_MAIN_THREAD();
    auto* conference = controller()->getConference();
    if (!conference) return;
    // Value-initialised because the getter fills it through a pointer; the conference thus never
    // receives an indeterminate value.
    rz::types::ReactionType type{};
    sciter::getter(reaction, &type);
    conference->reactWithEmoji(type);
}

int Meeting::getCurrentTime() {
    CVN_DCHECK_MAIN_THREAD();
    return controller()->getCurrentTime();
}

void Meeting::sendInMeetingDTMF(std::string digits) {
    CVN_DCHECK_MAIN_THREAD();
    controller()->sendInMeetingDTMF(digits);
}

value Meeting::attendeeList() {
    CVN_DCHECK_MAIN_THREAD();
    // The conference is consulted only while no list is held. A null answer is not remembered, so
    // a page that reads too early gets the real list on a later read.
    if (!m_attendeeList) {
        auto* conference = controller()->getConference();
        auto list = conference ? conference->getAttendeeList() : nullptr;
        // Outside a conference the pages have no attendees to show.
        if (!list) return value::null();
        m_attendeeList = new AttendeeList(std::move(list));
    }
    return value::wrap_asset(m_attendeeList.ptr());
}

value Meeting::attendeeChat() {
    CVN_DCHECK_MAIN_THREAD();
    // Unlike the other children, the chat is offered to the hook on every read, and the hook
    // decides whether to keep the held object or replace it. Without a hook the held value is
    // returned as it is.
    if (attendeeChatObject) m_attendeeChat = attendeeChatObject(m_attendeeChat);
    return m_attendeeChat;
}

value Meeting::lobby() {
    CVN_DCHECK_MAIN_THREAD();
    auto controllerLobby = controller()->getLobby();
    if (!m_lobby) {
        // No lobby yet gives undefined, not the null used for the attendee list, and the next read
        // tries again. Once made, the object is returned whatever the controller answers now.
        if (!controllerLobby) return value();
        m_lobby = new Lobby(std::move(controllerLobby));
    }
    return value::wrap_asset(m_lobby.ptr());
}

value Meeting::audio() {
    CVN_DCHECK_MAIN_THREAD();
    // Needs neither a controller nor a conference, so this read always yields an object, even
    // between meetings. The statistics, video-call, screen-sharing, bubble and broadcaster getters
    // work the same way.
    if (!m_audio) m_audio = new AudioControl();
    return value::wrap_asset(m_audio.ptr());
}

value Meeting::statistic() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_statistic) m_statistic = new Statistic();
    return value::wrap_asset(m_statistic.ptr());
}

value Meeting::videoCall() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_videoCall) m_videoCall = new VideoCall();
    return value::wrap_asset(m_videoCall.ptr());
}

// One per meeting: the next meeting's first read makes a new one.
value Meeting::video() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_video) m_video = new MeetingVideo();
    return value::wrap_asset(m_video.ptr());
}

value Meeting::screenSharing() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_screenSharing) m_screenSharing = new ScreenSharing();
    return value::wrap_asset(m_screenSharing.ptr());
}

value Meeting::inMeetingBubble() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_inMeetingBubble) m_inMeetingBubble = new InMeetingBubble();
    return value::wrap_asset(m_inMeetingBubble.ptr());
}

value Meeting::rooms() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_rooms) {
        // Outside a conference there are no rooms to show: null, as for the attendee list.
        if (!controller()->getConference()) return value::null();
        m_rooms = new Rooms(::Meeting::Attendee::getRooms());
    }
    return value::wrap_asset(m_rooms.ptr());
}

unsigned Meeting::attendeesCount() {
    CVN_DCHECK_MAIN_THREAD();
    // Made on the first read from the meeting controller, with no test for a conference.
    // onMeetingEnded() discards it so that the next meeting counts with a fresh helper.
    if (!m_attendeesCount) m_attendeesCount = std::make_unique<::Meeting::MeetingEventsHelper>(controller());
    return m_attendeesCount->getAttendeesCount();
}

value Meeting::invite() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_invite) {
        auto* conference = controller()->getConference();
        auto invitation = conference ? conference->getInvite() : nullptr;
        // Null is returned without being stored, so the invitation appears as soon as the
        // conference has one.
        if (!invitation) return value::null();
        m_invite = new InMeetingInvite(std::move(invitation));
    }
    return value::wrap_asset(m_invite.ptr());
}

value Meeting::dialout() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_dialout) {
        // Outside a conference there is no dial-out controller to stand for: null, like the invitation.
        auto dialer = controller()->getConference() ? controller()->getDialoutController() : nullptr;
        if (!dialer) return value::null();
        // The meeting controller goes along so that Dialout can later compare its own dial-out
        // controller with the current one and fall silent when they differ.
        m_dialout = new Dialout(std::move(dialer), controller());
    }
    return value::wrap_asset(m_dialout.ptr());
}

value Meeting::recording() {
    CVN_DCHECK_MAIN_THREAD();
    auto* conference = controller()->getConference();
    const auto recorder = conference ? conference->getRecordingController() : nullptr;
    // Undefined covers both no conference and no recording controller. Nothing is cached here, so
    // each read reflects the recorder's state at that moment.
    if (!recorder) return value();
    return recordingStateValue(recorder->getState());
}

unsigned Meeting::duration() {
    CVN_DCHECK_MAIN_THREAD();
    auto* conference = controller()->getConference();
    // 0 also stands for no conference; a page that must tell the two apart has to read inMeeting.
    return conference ? conference->getDuration() : 0;
}

std::string Meeting::meetingURL() {
    CVN_DCHECK_MAIN_THREAD();
    auto* conference = controller()->getConference();
    return conference ? conference->getMeetingUrl() : std::string();
}

bool Meeting::inMeeting() {
    CVN_DCHECK_MAIN_THREAD();
    return controller()->getState()->inMeeting;
}

value Meeting::broadcaster() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_broadcaster) m_broadcaster = new Broadcaster();
    return value::wrap_asset(m_broadcaster.ptr());
}

som_passport_t* Meeting::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    using sciter::om::ro_property;
    // The first list holds what scripts call, the second what they read as plain properties. The
    // properties are read-only, so a page cannot replace a child object; each read runs the getter
    // behind it, which may create the child.
    static sciter::om::passport_def def(
        "Meeting",
        {
            method<&Meeting::getState>("getState"),
            method<&Meeting::toggleAttendeeList>("toggleAttendeeList"),
            method<&Meeting::toggleAttendeeChat>("toggleAttendeeChat"),
            method<&Meeting::toggleAttendeeChatsOff>("toggleAttendeeChatsOff"),
            method<&Meeting::closeEndMeetingNotification>("closeEndMeetingNotification"),
            method<&Meeting::getVolumes>("getVolumes"),
            method<&Meeting::stop>("stop"),
            method<&Meeting::enterSecurityCode>("enterSecurityCode"),
            method<&Meeting::showInMeetingInvite>("showInMeetingInvite"),
            method<&Meeting::toggleRecording>("toggleRecording"),
            method<&Meeting::reactWithEmoji>("reactWithEmoji"),
            method<&Meeting::getCurrentTime>("getCurrentTime"),
            method<&Meeting::sendInMeetingDTMF>("sendInMeetingDTMF"),
        },
        {
            ro_property<&Meeting::attendeeList>("attendeeList"),
            // The meeting chat, as the team chat's wiring hands it over; undefined without a team chat.
            ro_property<&Meeting::attendeeChat>("attendeeChat"),
            ro_property<&Meeting::video>("video"),
            ro_property<&Meeting::lobby>("lobby"),
            ro_property<&Meeting::audio>("audio"),
            ro_property<&Meeting::videoCall>("videoCall"),
            ro_property<&Meeting::screenSharing>("screenSharing"),
            ro_property<&Meeting::inMeetingBubble>("inMeetingBubble"),
            ro_property<&Meeting::rooms>("rooms"),
            ro_property<&Meeting::attendeesCount>("attendeesCount"),
            ro_property<&Meeting::invite>("invite"),
            ro_property<&Meeting::dialout>("dialout"),
            ro_property<&Meeting::statistic>("statistic"),
            ro_property<&Meeting::recording>("recording"),
            ro_property<&Meeting::duration>("duration"),
            ro_property<&Meeting::meetingURL>("meetingURL"),
            ro_property<&Meeting::inMeeting>("inMeeting"),
            ro_property<&Meeting::broadcaster>("broadcaster"),
        });
    return def.get();
}

}  // namespace OM
