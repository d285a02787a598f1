/*
 * Turns the meeting SDK's callback interfaces into application events and holds the object through
 * which the application listens. For each interface a macro list names the callbacks to pass on;
 * the list is expanded here to declare the overrides and in the source file to define them, so the
 * two stay in step. The adaptors built this way sit side by side in MeetingEvents, where listeners
 * such as ConferenceStat add and remove themselves. Screen sharing has a second path: frames,
 * cursor and clipboard go to a view or capture module within the SDK's own call, under
 * DirectHandler or a mutex.
 */
#pragma once

#include "Meeting/Director/IDirectorView.h"
#include "Meeting/Events/DirectHandler.h"
#include "Meeting/Events/OneToManyGUIAdaptor.h"
#include "Meeting/ScreenSharing/ICursorCapture.h"
#include "Streams/IScreenSharingView.h"

#include "cvn_meetingclient/rz/AttendeeNotificationsDelegate.h"
#include "cvn_meetingclient/rz/BroadcasterNotificationsDelegate.h"
#include "cvn_meetingclient/rz/BundledAttendeeNotificationsDelegate.h"
#include "cvn_meetingclient/rz/ScreenSharingNotificationsDelegate.h"
#include "cvn_meetingclient/rz/SessionNotificationsDelegate.h"
#include "cvn_meetingclient/rz/VideoNotificationsDelegate.h"
#include "cvn_meetingclient/rz/VoIPNotificationsDelegate.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <functional>
#include <memory>
#include <mutex>

// The notifications each adaptor forwards to its listeners on the main thread, as X(name, (parameters),
// (arguments)). Whatever an adaptor does not list ends in its null delegate and reaches no listener; the
// screen-sharing adaptor handles a few more itself, on the SDK thread.
#define MEETING_SESSION_POSTED(X)                                                                                      \
    X(spcRecordingStarted, (rz::types::SessionId id), (id))                                                            \
    X(spcRecordingStartFailed, (unsigned int code, const std::string& reason), (code, reason))                         \
    X(spcRecordingStopped, (rz::types::SessionId id), (id))                                                            \
    X(spcRecordingStopFailed, (unsigned int code, const std::string& reason), (code, reason))                          \
    X(spcRecordingWarning, (const std::string& warning), (warning))                                                    \
    X(sessionAuthorizationSucceeded, (const rz::MeetingSessionParameters& params), (params))                           \
    X(sessionStartInitiated, (), ())                                                                                   \
    X(sessionStarting, (), ())                                                                                         \
    X(sessionStartFailed, (int code), (code))                                                                          \
    X(sessionEstablished, (), ())                                                                                      \
    X(sessionCongested, (), ())                                                                                        \
    X(sessionStarted, (), ())                                                                                          \
    X(sessionRestarted, (), ())                                                                                        \
    X(sessionJoined, (), ())                                                                                           \
    X(sessionEnded, (rz::types::CallId callId), (callId))                                                              \
    X(sessionTerminatedWithReason, (rz::types::CallId callId, const std::string& reason), (callId, reason))            \
    X(sessionDropped, (), ())                                                                                          \
    X(sessionRecordingWillStart, (), ())                                                                               \
    X(sessionRecordingStarted, (unsigned int id), (id))                                                                \
    X(sessionRecordingStartFailed, (unsigned int code, const std::string& reason), (code, reason))                     \
    X(sessionRecordingWillStop, (), ())                                                                                \
    X(sessionRecordingStopped, (unsigned int id), (id))                                                                \
    X(sessionRecordingWarning, (const std::string& warning), (warning))                                                \
    X(sessionRecordingFailure, (const std::string& failure), (failure))                                                \
    X(sessionRecordingStopFailed, (unsigned int code, const std::string& reason), (code, reason))                      \
    X(sessionWillLocked, (), ())                                                                                       \
    X(sessionLocked, (), ())                                                                                           \
    X(sessionLockFailed, (unsigned int code, const std::string& reason), (code, reason))                               \
    X(sessionWillUnlocked, (), ())                                                                                     \
    X(sessionUnlocked, (), ())                                                                                         \
    X(sessionUnlockFailed, (unsigned int code, const std::string& reason), (code, reason))                             \
    X(sessionConferenceStopFailed, (unsigned int code), (code))                                                        \
    X(sessionCleanUpRequired, (), ())                                                                                  \
    X(sessionPin, (const std::string& pin), (pin))                                                                     \
    X(sessionQAModeChanged, (bool on), (on))                                                                           \
    X(sessionGroupChanged, (rz::types::CallRole role, rz::types::MutePolicy policy), (role, policy))                   \
    X(sessionAttributeChanged, (const rz::meeting::Attribute& attribute), (attribute))                                 \
    X(sessionAttributeSetFailed, (unsigned int code), (code))                                                          \
    X(setModeratorFailed, (unsigned int code), (code))                                                                 \
    X(sessionRoleChanged, (rz::types::CallRole role), (role))                                                          \
    X(sessionAttendeeUpdated, (rz::types::SessionId id), (id))                                                         \
    X(sessionLastAttendeeUpdated, (), ())                                                                              \
    X(sessionSubconferenceEnter, (int room), (room))                                                                   \
    X(sessionSubconferenceLeave, (), ())                                                                               \
    X(dialoutStarted, (rz::types::SessionId id), (id))                                                                 \
    X(dialoutFailed, (unsigned int code), (code))                                                                      \
    X(dialoutState, (rz::types::SessionId id, rz::types::DialoutState state), (id, state))                             \
    X(dialoutDropFailed, (unsigned int code), (code))                                                                  \
    X(sessionRingingTerminated, (bool answered), (answered))                                                           \
    X(sessionPasswordRequired, (), ())                                                                                 \
    X(sessionSubConferenceRoomsChanged, (const std::vector<int>& rooms), (rooms))                                      \
    X(sessionSetTimer,                                                                                                 \
      (unsigned long long id, unsigned int seconds, const std::string& name, const std::vector<std::string>& targets), \
      (id, seconds, name, targets))                                                                                    \
    X(sessionExecTimer, (unsigned long long id), (id))                                                                 \
    X(sessionDeleteTimer, (unsigned long long id), (id))                                                               \
    X(sessionLobbyMode, (rz::types::LobbyMode mode), (mode))                                                           \
    X(sessionLobbyAdmit, (), ())                                                                                       \
    X(sessionLobbyReject, (), ())                                                                                      \
    X(sessionAppDataChanged, (const std::string& data), (data))                                                        \
    X(sessionAppDataSetFailed, (int code), (code))                                                                     \
    X(sessionTimeLimit, (int a, int b), (a, b))

// The parentheses around the second and third part keep their commas from splitting the macro's
// arguments, so an entry is three arguments however many parameters it has. The third part is
// passed on by position. In onAttendeeMuteStateChanged self, group and moderator share one type,
// so swapping two of them there would still compile and give listeners the wrong policy.
#define MEETING_ATTENDEE_POSTED(X)                                                              \
    X(onAttendeeJoined, (const rz::types::SessionId& id), (id))                                 \
    X(onAttendeeLeft, (const rz::types::SessionId& id), (id))                                   \
    X(onAttendeeMuteStateChanged,                                                               \
      (const rz::types::SessionId& id, rz::types::MutePolicy self, rz::types::MutePolicy group, \
       rz::types::MutePolicy moderator, bool muted),                                            \
      (id, self, group, moderator, muted))                                                      \
    X(onAttendeeQARequestChanged, (const rz::types::SessionId& id, bool on), (id, on))          \
    X(onAttendeeLobbyAdmit, (const rz::types::SessionId& id), (id))                             \
    X(onAttendeeLobbyReject, (const rz::types::SessionId& id), (id))

// ConferenceStat depends on onAttendeeJoined and onAttendeeMediaChanged being listed here. Its own
// overrides are checked against the SDK's delegate, not against this list, so taking an entry out
// would still compile; the notification would just stop arriving and the flag it sets would stay
// false. The id comes first in the entries, except in onBundleUpdated, where saved stands before
// it. The three bools of onAttendeeHoldStateChanged are told apart by position alone.
#define MEETING_BUNDLED_ATTENDEE_POSTED(X)                                                                           \
    X(onAttendeeJoined, (const rz::types::SessionId& id), (id))                                                      \
    X(onAttendeeLeft, (const rz::types::SessionId& id), (id))                                                        \
    X(onAttendeeAssociate, (const rz::types::SessionId& id, const rz::types::AudioKey& key), (id, key))              \
    X(onAttendeeMediaChanged, (const rz::types::SessionId& id, unsigned int media), (id, media))                     \
    X(onAttendeeCustomNameChanged, (const rz::types::SessionId& id, const std::string& name, bool custom),           \
      (id, name, custom))                                                                                            \
    X(onAttendeeSetCustomNameFailed, (const rz::types::SessionId& id, unsigned int code), (id, code))                \
    X(onAttendeeRoleChanged, (const rz::types::SessionId& id, rz::types::CallRole role), (id, role))                 \
    X(onAttendeeTagsChanged, (const rz::types::SessionId& id, rz::types::CallTags tags), (id, tags))                 \
    X(onAttendeeCallingNumberChanged, (const rz::types::SessionId& id, const std::string& number), (id, number))     \
    X(onAttendeeDropFailed, (const rz::types::SessionId& id, unsigned int code), (id, code))                         \
    X(onAttendeeMuteStateChanged,                                                                                    \
      (const rz::types::SessionId& id, rz::types::MutePolicy self, rz::types::MutePolicy group,                      \
       rz::types::MutePolicy moderator, bool muted),                                                                 \
      (id, self, group, moderator, muted))                                                                           \
    X(onAttendeeMuteFailed, (const rz::types::SessionId& id, unsigned int code), (id, code))                         \
    X(onAttendeeHoldStateChanged, (const rz::types::SessionId& id, bool a, bool b, bool c), (id, a, b, c))           \
    X(onAttendeeHoldFailed, (const rz::types::SessionId& id, unsigned int code), (id, code))                         \
    X(onAttendeeQARequestChanged, (const rz::types::SessionId& id, bool on), (id, on))                               \
    X(onAttendeeQATalkChanged, (const rz::types::SessionId& id, bool on), (id, on))                                  \
    X(onAttendeeActiveSpeakerUpdated, (const rz::types::SessionId& id, unsigned int level), (id, level))             \
    X(onAttendeeSubConferenceEnter, (const rz::types::SessionId& id, int room), (id, room))                          \
    X(onAttendeeSubConferenceLeave, (const rz::types::SessionId& id, int room), (id, room))                          \
    X(onAttendeeReactionChanged, (const rz::types::SessionId& id, rz::types::ReactionType reaction), (id, reaction)) \
    X(onAttendeeLobbyAdmit, (const rz::types::SessionId& id), (id))                                                  \
    X(onAttendeeLobbyReject, (const rz::types::SessionId& id), (id))                                                 \
    X(onBundleUpdated, (bool saved, const rz::types::SessionId& id, const std::string& name), (saved, id, name))

// Several entries have the same shape but a different meaning: videoPresenterChanged and
// videoSelectPresenterModeChanged both carry an unsigned int, an id and a bool, yet the number is
// a slot in the first and a mode in the second. A handler written for one would therefore accept
// the other's arguments without a compile error. videoStartFailed and videoStopFailed carry no
// code, so a listener learns only that the step failed, while videoEffectsStartFailed does bring
// one.
#define MEETING_VIDEO_POSTED(X)                                                                                      \
    X(videoStarting, (), ())                                                                                         \
    X(videoStarted, (), ())                                                                                          \
    X(videoStartFailed, (), ())                                                                                      \
    X(videoStopping, (), ())                                                                                         \
    X(videoStopped, (), ())                                                                                          \
    X(videoStopFailed, (), ())                                                                                       \
    X(videoPresenterStarted, (const rz::types::SessionId& id), (id))                                                 \
    X(videoPresenterStopped, (const rz::types::SessionId& id), (id))                                                 \
    X(videoEnabled, (), ())                                                                                          \
    X(videoDisabled, (), ())                                                                                         \
    X(videoRejected, (), ())                                                                                         \
    X(videoStartCaptureDeviceFailure, (bool fatal), (fatal))                                                         \
    X(videoPresentersStackUpdated2, (vz::ViE::ViewLayout layout, unsigned int size), (layout, size))                 \
    X(videoPresentersChainUpdated2,                                                                                  \
      (vz::ViE::ViewLayout layout, const std::vector<unsigned int>& chain, unsigned long flags),                     \
      (layout, chain, flags))                                                                                        \
    X(videoPresenterChanged, (unsigned int slot, const rz::types::SessionId& id, bool on), (slot, id, on))           \
    X(videoPresenterChanging, (unsigned int slot, const rz::types::SessionId& id), (slot, id))                       \
    X(videoPresentingChanged, (unsigned int slot), (slot))                                                           \
    X(videoStreamingStatusChanged, (bool streaming), (streaming))                                                    \
    X(videoProposal, (const rz::types::SessionId& id, bool on), (id, on))                                            \
    X(videoSelectPresenterModeChanged, (unsigned int mode, const rz::types::SessionId& id, bool on), (mode, id, on)) \
    X(videoMediaOnHold, (bool onHold, rz::types::MediaHoldType type), (onHold, type))                                \
    X(videoOveruseDetected, (int level), (level))                                                                    \
    X(videoRewindingEnded, (), ())                                                                                   \
    X(videoEffectsStarted, (), ())                                                                                   \
    X(videoEffectsStopped, (), ())                                                                                   \
    X(videoEffectsStartFailed, (int code), (code))                                                                   \
    X(videoEffectsChanged, (), ())

// Holds the notifications that need no answer. A request that the SDK expects to be filled in
// through its reference parameters, such as the cursor position or the clipboard content, can't go
// here, because a forwarded call brings no result back to the SDK. The overrides written by hand
// in ScreenSharingNotificationsAdaptorBase must not be listed as well: the class would then
// declare the same method twice and not compile. In the director entries from and to have the same
// type, so only their order tells them apart.
#define MEETING_SCREEN_SHARING_POSTED(X)                                                                            \
    X(screenSharingWillStart, (), ())                                                                               \
    X(screenSharingStarted, (), ())                                                                                 \
    X(screenSharingStartFailed, (unsigned int code), (code))                                                        \
    X(screenSharingStreamStarted, (const rz::types::SessionId& id), (id))                                           \
    X(screenSharingStreamStopped, (const rz::types::SessionId& id), (id))                                           \
    X(screenSharingMediaOnHold, (bool onHold, rz::types::MediaHoldType type), (onHold, type))                       \
    X(screenSharingWillStop, (), ())                                                                                \
    X(screenSharingStopped, (), ())                                                                                 \
    X(screenSharingStopFailed, (), ())                                                                              \
    X(screenSharingPaused, (), ())                                                                                  \
    X(screenSharingUnpaused, (), ())                                                                                \
    X(screenSharingSuspended, (), ())                                                                               \
    X(screenSharingResumed, (), ())                                                                                 \
    X(screenSharingEnabled, (), ())                                                                                 \
    X(screenSharingDisabled, (), ())                                                                                \
    X(screenSharingPromotionSuccess, (), ())                                                                        \
    X(screenSharingPromotionFailed, (unsigned int code), (code))                                                    \
    X(screenSharingPromotionTimeout, (const rz::types::SessionId& id), (id))                                        \
    X(screenSharingPromotionAcceptanceTimeout, (), ())                                                              \
    X(screenSharingPromotionCanceled, (const rz::types::SessionId& id), (id))                                       \
    X(screenSharingPromotionStopped, (const rz::types::SessionId& id), (id))                                        \
    X(screenSharingPromotionUserDropped, (const rz::types::SessionId& id), (id))                                    \
    X(screenSharingPromotedAsPresenter, (const rz::types::ProposalParams& params), (params))                        \
    X(screenSharingPresenterProposed, (const rz::types::SessionId& id), (id))                                       \
    X(screenSharingPresentingWillStart, (), ())                                                                     \
    X(screenSharingPresentingStarted, (), ())                                                                       \
    X(screenSharingPresentingStartFailed, (unsigned int code), (code))                                              \
    X(screenSharingPresentingWillStop, (), ())                                                                      \
    X(screenSharingPresentingStopped, (), ())                                                                       \
    X(screenSharingPresentingStopFailed, (unsigned int code), (code))                                               \
    X(screenSharingStatisticsUpdate, (unsigned int value), (value))                                                 \
    X(screenSharingRemotePainterReady, (unsigned int id), (id))                                                     \
    X(screenSharingRequestedPainterReady, (RefObj::Ptr<WhiteBoard::Painter> & painter), (painter))                  \
    X(screenSharingWhiteboardDrawInfoReceived, (const WhiteBoard::Painter::DrawInfo& info), (info))                 \
    X(screenSharingWhiteboardAllowed, (bool allowed), (allowed))                                                    \
    X(screenSharingWhiteboardModeChanged, (), ())                                                                   \
    X(screenSharingWhiteboardAction, (rz::types::WhiteboardAction action), (action))                                \
    X(screenSharingDirectorRequest, (const rz::types::SessionId& from, const rz::types::SessionId& to), (from, to)) \
    X(screenSharingDirectorPromote, (const rz::types::SessionId& from, const rz::types::SessionId& to), (from, to)) \
    X(screenSharingDirectorPromoteStatus,                                                                           \
      (const rz::types::SessionId& from, const rz::types::SessionId& to, unsigned int status), (from, to, status))  \
    X(screenSharingDirectorKeyboardEvent,                                                                           \
      (const std::string& key, int code, bool down, bool repeat, unsigned int modifiers),                           \
      (key, code, down, repeat, modifiers))                                                                         \
    X(screenSharingDirectorMouseEvent, (int type, int button, int clicks, int x, int y, unsigned int modifiers),    \
      (type, button, clicks, x, y, modifiers))                                                                      \
    X(screenSharingDirectorScrollWheelEvent, (int dx, int dy, unsigned int modifiers), (dx, dy, modifiers))         \
    X(screenSharingPresenterTakeControl, (), ())                                                                    \
    X(screenSharingPresenterReleaseControl, (), ())                                                                 \
    X(screenSharingBroadcastStateChanged, (bool a, bool b), (a, b))                                                 \
    X(screenSharingRevoked, (const rz::types::SessionId& id), (id))                                                 \
    X(screenSharingEnded, (), ())

// The two level updates differ in type: voipSpeechLevelsUpdated has unsigned values and
// voipVolumeLevelsUpdated signed ones, both with input before output. The device checks differ
// too, as only the playout check reports ok; the record check gives just the device and its level.
// Failures come with an int code for mute, hold and DTMF, but without one for start and stop.
#define MEETING_VOIP_POSTED(X)                                                                  \
    X(voipStarted, (), ())                                                                      \
    X(voipStartFailed, (), ())                                                                  \
    X(voipStopped, (), ())                                                                      \
    X(voipStopFailed, (), ())                                                                   \
    X(voipMuted, (), ())                                                                        \
    X(voipUnmuted, (), ())                                                                      \
    X(voipMuteChangeFailed, (int code), (code))                                                 \
    X(voipPutOnHold, (), ())                                                                    \
    X(voipPutOffHold, (), ())                                                                   \
    X(voipHoldChangeFailed, (int code), (code))                                                 \
    X(voipSpeechLevelsUpdated, (unsigned int input, unsigned int output), (input, output))      \
    X(voipDTMFSent, (), ())                                                                     \
    X(voipDTMFSendFailed, (int code), (code))                                                   \
    X(voipVolumeLevelsUpdated, (int input, int output), (input, output))                        \
    X(voipMediaOnHold, (bool onHold, rz::types::MediaHoldType type), (onHold, type))            \
    X(voipPlayoutDeviceChecked, (int device, unsigned int level, bool ok), (device, level, ok)) \
    X(voipRecordDeviceChecked, (int device, unsigned int level), (device, level))               \
    X(voipPlayoutDeviceChanged, (int device), (device))                                         \
    X(voipRecordDeviceChanged, (int device), (device))                                          \
    X(voipWelcomePlayed, (), ())                                                                \
    X(voipAudioRingingTerminated, (bool answered), (answered))

// onStateChanged is also in the presentation list, with the same parameter. The two belong to
// separate adaptors, so they don't clash here, but a class that derives from both delegates and
// overrides onStateChanged once gets both kinds of change in that one method and can't tell which
// it was. In onPlaybackParamsChanged position and duration are both unsigned int, so their order
// matters.
#define MEETING_BROADCASTER_RECORDING_POSTED(X)                                                              \
    X(onStateChanged, (rz::types::BroadcasterState state), (state))                                          \
    X(onPlaybackResourceChanged, (const std::string& resource, const std::string& title), (resource, title)) \
    X(onPlaybackParamsChanged, (unsigned int position, unsigned int duration), (position, duration))

// The page arrives as a string, not as a number. The last three entries each carry a single
// string, so a name paired with the wrong meaning would go unnoticed by the compiler.
#define MEETING_BROADCASTER_PRESENTATION_POSTED(X)                              \
    X(onStateChanged, (rz::types::BroadcasterState state), (state))             \
    X(onPresentationChanged, (const std::string& presentation), (presentation)) \
    X(onPresentationPageChanged, (const std::string& page), (page))             \
    X(onPresentationError, (const std::string& error), (error))

// params brings its own parentheses, so voipMuteChangeFailed with (int code) becomes void
// voipMuteChangeFailed (int code) override; and the list entries need no semicolon. args is unused
// here but must be accepted, since the lists pass three arguments to whichever macro they are
// given. override makes the compiler compare each entry with the SDK's delegate: a misspelt name
// or an int in place of an unsigned int fails to build instead of adding a method that the SDK
// never calls.
#define MEETING_DECLARE_POSTED(name, params, args) void name params override;

namespace Meeting {

// Impl supplies both the delegate interface, as Impl::Delegate, and the second argument of the
// base; typename is needed because Delegate depends on the template parameter. The other adaptors
// follow the same pattern and differ in their list. Keeping each one a template separate from
// OneToManyGUIAdaptor lets the list of notifications change without touching how they are
// delivered.
template <class Impl>
class SessionNotificationsAdaptorBase : public DelegateAdaptorBase<typename Impl::Delegate, Impl> {
public:
    // Here ids are often taken by value, as in dialoutStarted, while the attendee lists take them
    // by const reference; each has to match the SDK's own signature. The recording ids also
    // differ: spcRecordingStarted carries a SessionId, sessionRecordingStarted an unsigned int, so
    // one can't be compared with the other as it stands.
    MEETING_SESSION_POSTED(MEETING_DECLARE_POSTED)
};

// The notifications passed on here all have a namesake with the same parameters in the bundled
// adaptor. The two adaptors keep separate listeners, so an object added to one of them hears
// nothing from the other.
template <class Impl>
class AttendeeNotificationsAdaptorBase : public DelegateAdaptorBase<typename Impl::Delegate, Impl> {
public:
    // Gives declarations only. The bodies are in the source file, which expands the same list, so
    // a new entry needs no edit in either class body.
    MEETING_ATTENDEE_POSTED(MEETING_DECLARE_POSTED)
};

// The fuller of the two attendee adaptors: besides joining, leaving, muting and the lobby it
// passes on media, names, roles, tags, hold state and failures that belong to one attendee.
template <class Impl>
class BundledAttendeeNotificationsAdaptorBase : public DelegateAdaptorBase<typename Impl::Delegate, Impl> {
public:
    // onAttendeeMediaChanged carries the attendee's whole media value, not a difference:
    // ConferenceStat takes any non-zero value as media in use, and a later zero does not undo
    // that.
    MEETING_BUNDLED_ATTENDEE_POSTED(MEETING_DECLARE_POSTED)
};

// Reports video state and presenter changes only. Nothing in this adaptor carries picture data, so
// it has no direct handler and needs no lock of its own.
template <class Impl>
class VideoNotificationsAdaptorBase : public DelegateAdaptorBase<typename Impl::Delegate, Impl> {
public:
    // The types in these signatures, such as vz::ViE::ViewLayout, have to be declared by the
    // includes above, because the overrides are declared with them as soon as the class is
    // expanded.
    MEETING_VIDEO_POSTED(MEETING_DECLARE_POSTED)
};

// Combines two ways of delivery. State changes and remote input go through the posted list and
// reach any number of listeners on the main thread. Frames, cursor and clipboard bypass the
// listeners and go to at most one receiver on the SDK's thread, before the SDK's call returns.
// Code reached by the second way must not touch main-thread state without its own protection.
template <class Impl>
class ScreenSharingNotificationsAdaptorBase : public DelegateAdaptorBase<typename Impl::Delegate, Impl> {
public:
    // Remote key, mouse and wheel events are in this posted group, so they are handled on the main
    // thread, while the clipboard exchange that goes with remote control runs on the SDK thread.
    // The two may therefore overlap in time.
    MEETING_SCREEN_SHARING_POSTED(MEETING_DECLARE_POSTED)

    // Handled on the SDK thread, inside the SDK's call.
    void screenSharingDisplaySnapshotReady(const unsigned char* pixels, int width, int height,
                                           const rz::types::Rect& area, unsigned char format,
                                           const std::vector<rz::types::Rect>& dirty) override;
    // The positions are handed to the view by reference and nothing here copies them, so a view
    // that needs them after the call has to keep its own copy.
    void screenSharingCursorPositionUpdated(const std::vector<std::pair<int, int>>& positions) override;
    // Brings an image received from the SDK to the view. The similarly named capture request
    // further down goes the other way and asks this side for an image.
    void screenSharingCursorImageUpdated(const std::vector<unsigned char>& image, int x, int y) override;
    // Does nothing: usage is not written, so the SDK finds the value it passed in.
    void screenSharingCpuUsageRequest(unsigned long& usage) override;
    // The three results come from one CursorInfo and are written together. When there is no
    // source, or the source returns null, none of them is written.
    void screenSharingCursorCaptureRequest(int& x, int& y, bool& changed) override;
    // x and y here are taken from the cursor's shape, not from its position on the screen, so they
    // are not interchangeable with those of the request above. The image replaces whatever the
    // SDK's vector held. Like the position request, it writes nothing without a module.
    void screenSharingCursorImageCaptureRequest(std::vector<unsigned char>& image, int& x, int& y) override;
    // The director view fills in type, data and extra. Without a view they stay as the SDK passed
    // them, and the SDK is not told that nobody answered, since the result of callIfSet is
    // dropped.
    void screenSharingClipboardContentRequest(int& type, std::vector<unsigned char>& data,
                                              std::vector<unsigned char>& extra) override;
    // The opposite direction of the request above: content that came from the SDK is given to the
    // director view. With no view set it is discarded, not kept for a view that is set later.
    void screenSharingDirectorClipboardContent(const int& type, const std::vector<unsigned char>& data,
                                               const std::vector<unsigned char>& extra) override;

    // Main thread only. Gives the screen-capture module that answers the cursor requests; the source is asked
    // once per request, and the handle it returns keeps the module alive for that request.
    void setCursorCaptureSource(std::function<std::shared_ptr<ICursorCapture>()> source);

    // Set by plain assignment on the main thread; the one view and the one director view, or none.
    DirectHandler<IScreenSharingView> screenSharingView;
    // Assigning a new value, null included, blocks the main thread until running calls through
    // this handler have returned. A view must therefore not wait for the main thread inside such a
    // call: the assignment would wait for the call and the call for the main thread, and neither
    // would end. Calls are counted per handler, so clearing this one doesn't wait for a frame
    // being drawn through screenSharingView.
    DirectHandler<IDirectorView> directorView;

private:
    // Runs on the SDK thread for both cursor requests. It returns null when no source is set and
    // also when the source itself returns null, so the callers need a single check. The returned
    // handle has to be held in a local for the whole request; using it only as a temporary would
    // let the module go before its result is read.
    std::shared_ptr<ICursorCapture> cursorCapture();

    // Protects the function object alone. It is not held while the source runs or while the module
    // is asked, so neither may count on it to keep the two cursor requests apart from other users
    // of the module.
    Utils::Mutex m_cursorMutex;
    // Written on the main thread and copied on the SDK thread; without the lock a replacement
    // could overlap the copy. It starts empty, so cursor requests that come before
    // setCursorCaptureSource are left unanswered, and setting an empty function brings that state
    // back.
    std::function<std::shared_ptr<ICursorCapture>()> m_cursorSource GUARDED_BY(m_cursorMutex);
};

// Passes on audio state, levels and device checks. The level updates are ordinary posted
// notifications like the rest, so their listeners run on the main thread and share it with the
// user interface.
template <class Impl>
class VoIPNotificationsAdaptorBase : public DelegateAdaptorBase<typename Impl::Delegate, Impl> {
public:
    // Mute and hold each come as a pair of notifications without arguments, such as voipMuted and
    // voipUnmuted, so a listener that follows the state has to override both.
    MEETING_VOIP_POSTED(MEETING_DECLARE_POSTED)
};

// Covers playback of a recording by the broadcaster: its state, what is being played, and the
// position within it.
template <class Impl>
class BroadcasterRecordingNotificationsAdaptorBase : public DelegateAdaptorBase<typename Impl::Delegate, Impl> {
public:
    // A state change and a change of position are separate notifications. A listener that shows
    // both has to keep the last value of each, since neither carries the other.
    MEETING_BROADCASTER_RECORDING_POSTED(MEETING_DECLARE_POSTED)
};

// Kept apart from the recording adaptor because the two SDK interfaces share the name
// onStateChanged. With an adaptor each, a listener chooses whose state it hears by where it adds
// itself.
template <class Impl>
class BroadcasterPresentationNotificationsAdaptorBase : public DelegateAdaptorBase<typename Impl::Delegate, Impl> {
public:
    // A presentation and its page are reported separately, so a listener must be ready for either
    // one to change without the other.
    MEETING_BROADCASTER_PRESENTATION_POSTED(MEETING_DECLARE_POSTED)
};

using SessionAdaptor = SessionNotificationsAdaptorBase<OneToManyGUIAdaptor<rz::SessionNotificationsNullDelegate>>;
using AttendeeAdaptor = AttendeeNotificationsAdaptorBase<OneToManyGUIAdaptor<rz::AttendeeNotificationsNullDelegate>>;
using BundledAttendeeAdaptor =
    BundledAttendeeNotificationsAdaptorBase<OneToManyGUIAdaptor<rz::BundledAttendeeNotificationsNullDelegate>>;
using VideoAdaptor = VideoNotificationsAdaptorBase<OneToManyGUIAdaptor<rz::VideoNotificationsNullDelegate>>;
using ScreenSharingAdaptor =
    ScreenSharingNotificationsAdaptorBase<OneToManyGUIAdaptor<rz::ScreenSharingNotificationsNullDelegate>>;
using VoIPAdaptor = VoIPNotificationsAdaptorBase<OneToManyGUIAdaptor<rz::VoIPNotificationsNullDelegate>>;
using BroadcasterRecordingAdaptor = BroadcasterRecordingNotificationsAdaptorBase<
    OneToManyGUIAdaptor<rz::BroadcasterRecordingNotificationsNullDelegate>>;
using BroadcasterPresentationAdaptor = BroadcasterPresentationNotificationsAdaptorBase<
    OneToManyGUIAdaptor<rz::BroadcasterPresentationNotificationsNullDelegate>>;

// Tells including files not to instantiate the adaptor, as the source file does it once. The alias
// SessionAdaptor can't stand here, because an explicit instantiation has to name the template with
// its arguments. A further adaptor needs a list, a class, an alias, a line here, a DEFINE macro
// with its expansion and an instantiation in the source file, and a member in MeetingEvents.
// Leaving out the instantiation shows up only at link time.
extern template class SessionNotificationsAdaptorBase<OneToManyGUIAdaptor<rz::SessionNotificationsNullDelegate>>;
extern template class AttendeeNotificationsAdaptorBase<OneToManyGUIAdaptor<rz::AttendeeNotificationsNullDelegate>>;
extern template class BundledAttendeeNotificationsAdaptorBase<
    OneToManyGUIAdaptor<rz::BundledAttendeeNotificationsNullDelegate>>;
extern template class VideoNotificationsAdaptorBase<OneToManyGUIAdaptor<rz::VideoNotificationsNullDelegate>>;
// The template arguments have to be the same as in the ScreenSharingAdaptor alias and in the
// source file's instantiation. With another delegate type this would name a different class, and
// the one used by MeetingEvents would lose its match.
extern template class ScreenSharingNotificationsAdaptorBase<
    OneToManyGUIAdaptor<rz::ScreenSharingNotificationsNullDelegate>>;
extern template class VoIPNotificationsAdaptorBase<OneToManyGUIAdaptor<rz::VoIPNotificationsNullDelegate>>;
extern template class BroadcasterRecordingNotificationsAdaptorBase<
    OneToManyGUIAdaptor<rz::BroadcasterRecordingNotificationsNullDelegate>>;
extern template class BroadcasterPresentationNotificationsAdaptorBase<
    OneToManyGUIAdaptor<rz::BroadcasterPresentationNotificationsNullDelegate>>;

// The application's delegates for the meeting SDK's notifications, one adaptor per interface. Never copied or
// moved: the SDK and queued deliveries point into it.
class MeetingEvents {
public:
    // Declared here and defaulted in the source file, so the code that builds all the adaptors is
    // produced there and not in each file that includes this header.
    MeetingEvents();
    // Declaring the copy operations, even as deleted, also keeps the compiler from adding move
    // operations, so an attempt to move the object fails to compile too.
    MeetingEvents(const MeetingEvents&) = delete;
    MeetingEvents& operator=(const MeetingEvents&) = delete;
    // Not reached for the object from getMeetingEvents, which is never deleted. Listeners
    // therefore can't rely on it to drop them and have to remove themselves before they are
    // destroyed, as ConferenceStat does in its destructor.
    ~MeetingEvents();

    // Listeners are added to the member for the interface they implement, in the form
    // getMeetingEvents().session.addListener(this), and removed through the same member.
    SessionAdaptor session;
    AttendeeAdaptor attendee;
    // ConferenceStat adds itself here when it still has something to learn, and may remove itself
    // from within one of this adaptor's notifications, once both its flags are set. Removal during
    // a delivery is thus a normal case for this adaptor.
    BundledAttendeeAdaptor bundledAttendee;
    VideoAdaptor video;
    // Besides its listeners this member holds the two direct views and the cursor source. These
    // are single slots: setting a second view replaces the first, where adding a second listener
    // keeps both.
    ScreenSharingAdaptor screenSharing;
    VoIPAdaptor voip;
    // This and the next member both report onStateChanged; an object added to both through one
    // shared override would mix the two states.
    BroadcasterRecordingAdaptor broadcasterRecording;
    BroadcasterPresentationAdaptor broadcasterPresentation;
};

// The process's adaptors; they outlive the SDK.
MeetingEvents& getMeetingEvents();

}  // namespace Meeting
