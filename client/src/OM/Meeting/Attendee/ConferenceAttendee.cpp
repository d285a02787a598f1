/*
 * Exposes one conference attendee and its avatar picture to the page scripts. Property reads go
 * straight to the shared model attendee, so nothing is cached here, and actions are passed on to
 * the same model object. Removal and a role change first pass through the screen's confirmation
 * box, reached by the one static `screenCommands` that all attendee objects share. The same facts
 * also leave as a plain list of values for a window of rows, whose order must match the list of
 * key names. The reaction, avatar and stock picture helpers serve both ways, so an object and a
 * row give the same answers apart from how a missing reaction reads.
 */
#include "OM/Meeting/Attendee/AttendeeList.h"

#include "I18n/Text/SafeFormat.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Attendee/ConferenceAttendee.h"
#include "Meeting/Attendee/RoomsController.h"
#include "RemoteFile/IRemoteFileContainer.h"
#include "Screen/IScreenController.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/locale/message.hpp>

#include <functional>
#include <string>
#include <utility>

namespace OM {

using rz::types::CallRole;
using sciter::value;

namespace {

// Asks the screen's confirmation box; `onYes` runs only for the answer "yes". Without a screen nothing is asked.
void confirmThen(const std::string& text, std::function<void()> onYes) {
    // The function is tested before the call because calling an empty `std::function` throws. It
    // is asked anew for each question, so a screen that has been replaced is picked up.
    const auto& screenCommands = ConferenceAttendee::screenCommands;
    const auto screen = screenCommands ? screenCommands() : nullptr;
    if (!screen) return;
    // The handler takes `onYes` over by move and so owns it, along with whatever it captured, for
    // as long as the screen keeps the handler. Any answer other than the exact text "yes" drops
    // the action.
    screen->confirm(text, [onYes = std::move(onYes)](const std::string& answer) {
        if (answer == "yes") onYes();
    });
}

// Turns the reaction's number into the name scripts use, or undefined if it has none. The names
// stand in the order of the enum's numbers, starting at 1: 1 gives names[0], "raisehand", and 6
// gives names[5], "agree".
value reactionValue(rz::types::ReactionType reaction) {
    static const char* const names[] = {"raisehand", "like", "dislike", "laugh", "encourage", "agree"};
    const int r = static_cast<int>(reaction);
    // The range check must come before the array read: 0 or 7 would index outside the six names. A
    // new reaction needs both a new name and a higher upper bound here, otherwise it reads as no
    // reaction.
    if (r < 1 || r > 6) return value();
    return value(names[r - 1]);
}

// A missing file, the stock picture included, reads "missing".
std::string avatarStatus(const RemoteFile::AvatarFile* file) {
    if (!file) return "missing";
    switch (file->state) {
        case RemoteFile::AvatarFile::ready:
            return "ready";
        case RemoteFile::AvatarFile::missing:
            return "missing";
        // States other than ready and missing all count as still on their way.
        default:
            return "pending";
    }
}

// The path is handed out only once the file is ready; before that, or without a file, it is empty,
// so a page never gets the path of a picture that is still pending.
std::string avatarPath(const RemoteFile::AvatarFile* file) {
    return file && file->state == RemoteFile::AvatarFile::ready ? file->path : std::string();
}

// Picks the attendee's own picture if there is one, whatever its state: a pending or missing own
// file is not replaced by the stock one. The result can still be null when there is no file
// container, so callers must check it.
std::shared_ptr<RemoteFile::AvatarFile> avatarOrStock(std::shared_ptr<RemoteFile::AvatarFile> file) {
    if (file) return file;
    auto* container = RemoteFile::getContainer();
    return container ? container->getStockAvatar(RemoteFile::avatarDefault) : nullptr;
}

std::string translatedRoleName(int role) {
    const std::string name = extraRoleName(role);
    // "extra role" is the message context, so the catalogue can translate a role's name
    // differently from the same word elsewhere. It is made a `std::string` because this overload
    // takes both arguments as the same string type. An empty name is returned as it is, without a
    // lookup.
    return name.empty() ? name : boost::locale::translate(std::string("extra role"), name).str();
}

}  // namespace

// Shares ownership of the model object. The methods use it without a null check, so `attendee`
// must not be null.
ConferenceAttendee::ConferenceAttendee(std::shared_ptr<::Meeting::Attendee::ConferenceAttendee> attendee)
    : m_attendee(std::move(attendee)) {}

ConferenceAttendee::~ConferenceAttendee() = default;

value ConferenceAttendee::getId() {
    CVN_DCHECK_MAIN_THREAD();
    return attendeeIdValue(m_attendee->getId());
}

// The numeric part of the identifier as decimal text, for instance "42" for 42; `getId` gives the
// whole identifier in its script form instead. The first value of a row is this same text.
std::string ConferenceAttendee::getObjectId() {
    CVN_DCHECK_MAIN_THREAD();
    return std::to_string(m_attendee->getId().id);
}

std::string ConferenceAttendee::getPrimaryIdentifier() {
    CVN_DCHECK_MAIN_THREAD();
    return m_attendee->getPrimaryIdentifier();
}

std::string ConferenceAttendee::getSecondaryIdentifier() {
    CVN_DCHECK_MAIN_THREAD();
    return m_attendee->getSecondaryIdentifier();
}

bool ConferenceAttendee::isMuted() {
    CVN_DCHECK_MAIN_THREAD();
    return m_attendee->isMuted();
}

bool ConferenceAttendee::isLocked() {
    CVN_DCHECK_MAIN_THREAD();
    return m_attendee->isLocked();
}

// Each read makes a new picture object around the file the attendee has at that moment. The object
// follows that file's state and path, but not a later change to another file: for that a script
// must read the property again.
value ConferenceAttendee::getAvatar() {
    CVN_DCHECK_MAIN_THREAD();
    return value::wrap_asset(new FetchResult(m_attendee->getUserAvatar()));
}

bool ConferenceAttendee::hasHold() {
    CVN_DCHECK_MAIN_THREAD();
    return m_attendee->hasHold();
}

int ConferenceAttendee::getConferenceRoom() {
    CVN_DCHECK_MAIN_THREAD();
    return m_attendee->conferenceRoom();
}

bool ConferenceAttendee::hasQARequest() {
    CVN_DCHECK_MAIN_THREAD();
    return m_attendee->hasQARequest();
}

bool ConferenceAttendee::hasQATalk() {
    CVN_DCHECK_MAIN_THREAD();
    return m_attendee->hasQATalk();
}

bool ConferenceAttendee::hasStrictMute() {
    CVN_DCHECK_MAIN_THREAD();
    return m_attendee->hasMuteStrict();
}

bool ConferenceAttendee::isSelf() {
    CVN_DCHECK_MAIN_THREAD();
    return m_attendee->isSelf();
}

// Tests the attendee's role, while `isHostExtraRole` tests the extra role against the same
// enumerator. The two are read separately and can differ.
bool ConferenceAttendee::isHost() {
    CVN_DCHECK_MAIN_THREAD();
    return m_attendee->getRole() == CallRole::Moderator;
}

// What scripts call a participant is `CallRole::Speaker` in the model.
bool ConferenceAttendee::isParticipantExtraRole() {
    CVN_DCHECK_MAIN_THREAD();
    return m_attendee->getExtraRole() == CallRole::Speaker;
}

bool ConferenceAttendee::isHostExtraRole() {
    CVN_DCHECK_MAIN_THREAD();
    return m_attendee->getExtraRole() == CallRole::Moderator;
}

bool ConferenceAttendee::isCoHostExtraRole() {
    CVN_DCHECK_MAIN_THREAD();
    return m_attendee->getExtraRole() == CallRole::CoHost;
}

bool ConferenceAttendee::isPanelistExtraRole() {
    CVN_DCHECK_MAIN_THREAD();
    return m_attendee->getExtraRole() == CallRole::Panelist;
}

bool ConferenceAttendee::isScreenSharingPresenter() {
    CVN_DCHECK_MAIN_THREAD();
    return m_attendee->isScreenSharingPresenter();
}

value ConferenceAttendee::getPermissions() {
    CVN_DCHECK_MAIN_THREAD();
    // Outside a conference there is no local attendee to act: nothing is allowed.
    const auto manager = ::Meeting::Attendee::getAttendeeManager();
    if (!manager) return permissionsValue({});
    // Permissions depend on who acts: they are worked out for the local attendee acting on this
    // one, so they are read from the manager each time.
    return permissionsValue(m_attendee->getPermissions(manager->getSelf()));
}

bool ConferenceAttendee::hasCustomizedName() {
    CVN_DCHECK_MAIN_THREAD();
    return m_attendee->hasCustomizedName();
}

// True only with audio that is not muted; an attendee without audio gives false even when not
// muted. `attendeeRowValues` repeats this rule and must change along with it.
bool ConferenceAttendee::hasSpeakerControl() {
    CVN_DCHECK_MAIN_THREAD();
    return m_attendee->hasAudio() && !m_attendee->isMuted();
}

bool ConferenceAttendee::isProposed() {
    CVN_DCHECK_MAIN_THREAD();
    return m_attendee->isProposed();
}

bool ConferenceAttendee::isDirector() {
    CVN_DCHECK_MAIN_THREAD();
    return m_attendee->isDirector();
}

// Undefined when there is no reaction, unlike the row values, which carry null.
value ConferenceAttendee::getReaction() {
    CVN_DCHECK_MAIN_THREAD();
    return reactionValue(m_attendee->reactionEmoji());
}

bool ConferenceAttendee::showHeartBadge() {
    CVN_DCHECK_MAIN_THREAD();
    return m_attendee->showHeartBadge();
}

// Empty until it is assigned from elsewhere.
std::function<std::shared_ptr<::Screen::IScreenController>()> ConferenceAttendee::screenCommands;

void ConferenceAttendee::drop() {
    CVN_DCHECK_MAIN_THREAD();
    // The handler captures the shared model attendee rather than `this`, so a "yes" still finds it
    // even if the script has let go of this object by then.
    confirmThen(boost::locale::translate("Are you sure you want to remove this attendee from the meeting?").str(),
                [attendee = m_attendee] { attendee->drop(); });
}

void ConferenceAttendee::toggleMute() {
    CVN_DCHECK_MAIN_THREAD();
    m_attendee->actionToggleMute();
}

void ConferenceAttendee::toggleHold() {
    CVN_DCHECK_MAIN_THREAD();
    m_attendee->actionToggleHold();
}

void ConferenceAttendee::toggleLock() {
    CVN_DCHECK_MAIN_THREAD();
    m_attendee->actionToggleLock();
}

void ConferenceAttendee::allowControl() {
    CVN_DCHECK_MAIN_THREAD();
    m_attendee->actionAllowControl();
}

// Roles travel as the plain numbers of `CallRole`. A request for the role the attendee already has
// ends here, without a question.
void ConferenceAttendee::setExtraRole(int role) {
    CVN_DCHECK_MAIN_THREAD();
    const int current = static_cast<int>(m_attendee->getExtraRole());
    if (role == current) return;
    // The placeholders are filled in order: first the present role, then the wanted one. Both
    // names are translated before they go into the translated sentence.
    const std::string text = (boost::locale::safe_gettext_format("Are you sure you want to make the %s a %s?") %
                              translatedRoleName(current) % translatedRoleName(role))
                                 .str();
    // As in `drop`, the model attendee and the role number are copied into the handler, which
    // needs nothing from this object when the answer comes.
    confirmThen(text, [attendee = m_attendee, role] { attendee->actionSetRole(static_cast<CallRole>(role)); });
}

void ConferenceAttendee::moveToRoom(int room) {
    CVN_DCHECK_MAIN_THREAD();
    // Without a rooms controller the request is dropped silently.
    if (const auto rooms = ::Meeting::Attendee::getRooms()) rooms->moveToRoom(m_attendee, room);
}

void ConferenceAttendee::lobbyAdmit() {
    CVN_DCHECK_MAIN_THREAD();
    m_attendee->actionLobbyAdmit();
}

void ConferenceAttendee::lobbyReject() {
    CVN_DCHECK_MAIN_THREAD();
    m_attendee->actionLobbyReject();
}

void ConferenceAttendee::pickQuestion() {
    CVN_DCHECK_MAIN_THREAD();
    m_attendee->actionQAAllowTalk(true);
}

// Taking back a question depends on how far it has got: an attendee who already has the floor
// loses it, undoing `pickQuestion`; otherwise the request itself is withdrawn.
void ConferenceAttendee::removeQuestion() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_attendee->hasQATalk())
        m_attendee->actionQAAllowTalk(false);
    else
        m_attendee->actionQARequest(false);
}

void ConferenceAttendee::requestControl() {
    CVN_DCHECK_MAIN_THREAD();
    m_attendee->actionRequestControl();
}

void ConferenceAttendee::stopControl() {
    CVN_DCHECK_MAIN_THREAD();
    m_attendee->actionStopControl();
}

void ConferenceAttendee::makePresenter() {
    CVN_DCHECK_MAIN_THREAD();
    m_attendee->actionMakePresenter();
}

void ConferenceAttendee::setCustomName(std::string name) {
    CVN_DCHECK_MAIN_THREAD();
    m_attendee->actionSetCustomName(name);
}

// Maps the script names to the methods above. Names need not match: `isMuted` is read as "muted"
// and `isProposed` as "proposed". Properties are read-only, so a script changes an attendee
// through the methods.
som_passport_t* ConferenceAttendee::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    using sciter::om::ro_property;
    using A = ConferenceAttendee;
    // Static, so the table is built once, on the first call, serves every attendee object, and the
    // returned pointer stays valid after the call.
    static sciter::om::passport_def def("ConferenceAttendee",
                                        {
                                            method<&A::drop>("drop"),
                                            method<&A::toggleMute>("toggleMute"),
                                            method<&A::toggleHold>("toggleHold"),
                                            method<&A::toggleLock>("toggleLock"),
                                            method<&A::allowControl>("allowControl"),
                                            method<&A::setExtraRole>("setExtraRole"),
                                            method<&A::moveToRoom>("moveToRoom"),
                                            method<&A::lobbyAdmit>("lobbyAdmit"),
                                            method<&A::lobbyReject>("lobbyReject"),
                                            method<&A::pickQuestion>("pickQuestion"),
                                            method<&A::removeQuestion>("removeQuestion"),
                                            method<&A::requestControl>("requestControl"),
                                            method<&A::stopControl>("stopControl"),
                                            method<&A::makePresenter>("makePresenter"),
                                            method<&A::setCustomName>("setCustomName"),
                                        },
                                        {
                                            ro_property<&A::getId>("id"),
                                            ro_property<&A::getObjectId>("objectId"),
                                            ro_property<&A::getPrimaryIdentifier>("primaryIdentifier"),
                                            ro_property<&A::getSecondaryIdentifier>("secondaryIdentifier"),
                                            ro_property<&A::isMuted>("muted"),
                                            ro_property<&A::isLocked>("locked"),
                                            ro_property<&A::getAvatar>("avatar"),
                                            ro_property<&A::hasHold>("hasHold"),
                                            ro_property<&A::getConferenceRoom>("conferenceRoom"),
                                            ro_property<&A::hasQARequest>("hasQARequest"),
                                            ro_property<&A::hasQATalk>("hasQATalk"),
                                            ro_property<&A::hasStrictMute>("hasStrictMute"),
                                            ro_property<&A::isSelf>("isSelf"),
                                            ro_property<&A::isHost>("isHost"),
                                            ro_property<&A::isParticipantExtraRole>("isParticipantExtraRole"),
                                            ro_property<&A::isHostExtraRole>("isHostExtraRole"),
                                            ro_property<&A::isCoHostExtraRole>("isCoHostExtraRole"),
                                            ro_property<&A::isPanelistExtraRole>("isPanelistExtraRole"),
                                            ro_property<&A::isScreenSharingPresenter>("isScreenSharingPresenter"),
                                            ro_property<&A::getPermissions>("permissions"),
                                            ro_property<&A::hasCustomizedName>("hasCustomizedName"),
                                            ro_property<&A::hasSpeakerControl>("hasSpeakerControl"),
                                            ro_property<&A::isProposed>("proposed"),
                                            ro_property<&A::isDirector>("director"),
                                            ro_property<&A::getReaction>("reaction"),
                                            ro_property<&A::showHeartBadge>("showHeartBadge"),
                                        });
    return def.get();
}

// Names the positions of the list made by `attendeeRowValues`: counting from 0, "avatar" is 5 and
// "reaction" is 22 in both. Adding, removing or moving a name here without the same change there
// shifts the later values under wrong names. The properties "id" and "permissions" are not part of
// a row.
const value& attendeeRowKeys() {
    static const value keys = [] {
        value k = value::make_array();
        for (const char* name : {"objectId",
                                 "primaryIdentifier",
                                 "secondaryIdentifier",
                                 "muted",
                                 "locked",
                                 "avatar",
                                 "hasHold",
                                 "conferenceRoom",
                                 "hasQARequest",
                                 "hasQATalk",
                                 "hasStrictMute",
                                 "isSelf",
                                 "isHost",
                                 "isParticipantExtraRole",
                                 "isHostExtraRole",
                                 "isCoHostExtraRole",
                                 "isPanelistExtraRole",
                                 "isScreenSharingPresenter",
                                 "hasCustomizedName",
                                 "hasSpeakerControl",
                                 "proposed",
                                 "director",
                                 "reaction",
                                 "showHeartBadge"})
            k.append(value(name));
        return k;
    }();
    return keys;
}

// Gives the values in exactly the order of `attendeeRowKeys`, each by the same rule as the
// property of that name. Nothing but this order ties a value to its name.
value attendeeRowValues(const ::Meeting::Attendee::ConferenceAttendee& a) {
    CVN_DCHECK_MAIN_THREAD();
    // Made in place, at their final sizes: a window's rows are read on each change of the list.
    value::array_t v;
    // One place for each of the 24 keys. The number only spares regrowth and does not limit the
    // list, but it should follow the keys.
    v.reserve(24);
    v.emplace_back(std::to_string(a.getId().id));
    v.emplace_back(a.getPrimaryIdentifier());
    v.emplace_back(a.getSecondaryIdentifier());
    // Read once and used twice, for "muted" here and for "hasSpeakerControl" further down.
    const bool muted = a.isMuted();
    v.emplace_back(muted);
    v.emplace_back(a.isLocked());
    // The same choice of picture that `FetchResult` makes in its constructor, so a row and the
    // picture object agree. The local pointer keeps the file alive while its values are read, and
    // may be null.
    const auto file = avatarOrStock(a.getUserAvatar());
    value::map_t avatar;
    avatar.reserve(4);
    avatar.emplace_back("status", value(avatarStatus(file.get())));
    // The fixed 0 that `FetchResult::getProgress` returns as well.
    avatar.emplace_back("progress", value(0));
    avatar.emplace_back("path", value(avatarPath(file.get())));
    // The badge flag of the picture file, false without one; the attendee's own flag is the last
    // value of the row.
    avatar.emplace_back("show_heart_badge", value(file && file->getShowHeartBadge()));
    v.push_back(value::make_map(std::move(avatar)));
    v.emplace_back(a.hasHold());
    v.emplace_back(a.conferenceRoom());
    v.emplace_back(a.hasQARequest());
    v.emplace_back(a.hasQATalk());
    v.emplace_back(a.hasMuteStrict());
    v.emplace_back(a.isSelf());
    v.emplace_back(a.getRole() == CallRole::Moderator);
    // At most one of the four flags below can be true; with any other extra role all four are
    // false.
    const CallRole extra = a.getExtraRole();
    v.emplace_back(extra == CallRole::Speaker);
    v.emplace_back(extra == CallRole::Moderator);
    v.emplace_back(extra == CallRole::CoHost);
    v.emplace_back(extra == CallRole::Panelist);
    v.emplace_back(a.isScreenSharingPresenter());
    v.emplace_back(a.hasCustomizedName());
    v.emplace_back(a.hasAudio() && !muted);
    v.emplace_back(a.isProposed());
    v.emplace_back(a.isDirector());
    // No reaction is null here: in plain data a list of values reaches a page in one step.
    const value reaction = reactionValue(a.reactionEmoji());
    v.push_back(reaction.is_undefined() ? value::null() : reaction);
    v.emplace_back(a.showHeartBadge());
    return value::make_array(std::move(v));
}

// --- avatar pictures --------------------------------------------------------------------------------------------

FetchResult::FetchResult(std::shared_ptr<RemoteFile::AvatarFile> file) : m_file(avatarOrStock(std::move(file))) {}

FetchResult::~FetchResult() = default;

// The state is looked up at each read, so an object a script keeps goes from "pending" to "ready"
// when the file does.
std::string FetchResult::getStatus() {
    CVN_DCHECK_MAIN_THREAD();
    return avatarStatus(m_file.get());
}

// Reads 0 in every state, even once the file is ready: completion shows in the status, not here.
int FetchResult::getProgress() {
    CVN_DCHECK_MAIN_THREAD();
    return 0;
}

std::string FetchResult::getPath() {
    CVN_DCHECK_MAIN_THREAD();
    return avatarPath(m_file.get());
}

bool FetchResult::getShowHeartBadge() {
    CVN_DCHECK_MAIN_THREAD();
    return m_file && m_file->getShowHeartBadge();
}

som_passport_t* FetchResult::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::ro_property;
    // The first list is empty because the object has no methods. The four names must stay the same
    // as the keys of the avatar map in `attendeeRowValues`, since a page reads either form by
    // them; note "show_heart_badge" here against "showHeartBadge" on the attendee.
    static sciter::om::passport_def def("FetchResult", {},
                                        {
                                            ro_property<&FetchResult::getStatus>("status"),
                                            ro_property<&FetchResult::getProgress>("progress"),
                                            ro_property<&FetchResult::getPath>("path"),
                                            ro_property<&FetchResult::getShowHeartBadge>("show_heart_badge"),
                                        });
    return def.get();
}

}  // namespace OM
