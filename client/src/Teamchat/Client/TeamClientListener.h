/*
 * Defines the callbacks by which team chat events reach the code that shows or acts on them.
 * Message, chat and attachment reports sit in separate interfaces, and TeamClientListener joins
 * them and adds the client-wide ones. TeamClient stands on both sides: it implements
 * TeamClientListener to receive reports and raises them again on the listeners registered with it.
 * A report added here must therefore be overridden in TeamClient as well, or it ends in the empty
 * body there and no listener hears it.
 */
#pragma once

#include "cvn_libucc/UCC/Conversions.h"
#include "cvn_libucc/UCC/Records.h"

#include <cstdint>
#include <string>

namespace UCC {
class Error;
}  // namespace UCC

namespace UCC::UI {
// Names are enough here because the reports carry only pointers; a listener that looks inside an
// object includes that type's header itself.
class ACallInfo;
class AChat;
class AGuest;
class AMember;
class AMessage;
class APersonalInvite;
class AttachmentDownloader;
class AttachmentUploader;
}  // namespace UCC::UI

// What the team chat's chats, lists, users and client report. Every operation does nothing by default, so a
// listener overrides only what it needs. Main thread: the team client raises them there.
namespace Team {

class TeamChat;
class TeamClient;
class TeamUser;

// Kept as a base of its own, which TeamClientListener inherits virtually: a class that also
// inherits it virtually by another path has one copy of it, and one override serves both.
class TeamChatMessageListener {
public:
    virtual ~TeamChatMessageListener() = default;
    // From the client this arrives after the unread recount, and not at all for an SMS chat while
    // SMS is off.
    virtual void onTeamChatNewMessage(TeamChat*, UCC::UI::AMessage*, bool /*fromHistory*/) {}
    virtual void onTeamChatMessageSent(TeamChat*, UCC::UI::AMessage*, unsigned long long /*timestamp*/) {}
    virtual void onTeamChatMessageChanged(TeamChat*, UCC::UI::AMessage*) {}
    virtual void onTeamChatLoadHistoryFailed(TeamChat*, unsigned int /*code*/, const std::string& /*text*/) {}
    // The client recounts the chat's unread state before raising this one.
    virtual void onTeamChatHistoryLoaded(TeamChat*, unsigned int /*count*/, bool, bool /*firstLoad*/) {}
    virtual void onTeamChatMessagePulled(TeamChat*, UCC::UI::AMessage*) {}
    // Raised without a recount, unlike onTeamChatHistoryLoaded().
    virtual void onTeamChatHistoryPulled(TeamChat*, unsigned int, bool) {}
};

// Reports about one chat: its members, guests, calls, searches and state. The first argument is
// the chat concerned, so one listener can serve many chats and tell them apart.
class ITeamChatNotifications {
public:
    virtual ~ITeamChatNotifications() = default;
    virtual void onTeamChatStarted(TeamChat*) {}
    virtual void onTeamChatMemberRemoved(TeamChat*, UCC::UI::AMember*) {}
    virtual void onTeamChatMemberAdded(TeamChat*, UCC::UI::AMember*) {}
    virtual void onTeamChatGuestAdded(TeamChat*, UCC::UI::AGuest*) {}
    virtual void onTeamChatGuestUpdated(TeamChat*, UCC::UI::AGuest*) {}
    virtual void onTeamChatGuestRemoved(TeamChat*, UCC::UI::AGuest*) {}
    virtual void onTeamChatTitleChanged(TeamChat*) {}
    virtual void onTeamChatFavoritesChanged(TeamChat*) {}
    virtual void onTeamChatStartCallFail(TeamChat*, UCC::UI::ACallInfo*, unsigned int /*code*/,
                                         const std::string& /*text*/) {}
    virtual void onTeamChatCallBusy(TeamChat*, UCC::UI::ACallInfo*) {}
    // callChat: the chat the call belongs to.
    virtual void onTeamChatCallStarted(TeamChat*, UCC::UI::ACallInfo*, UCC::UI::AChat* /*callChat*/) {}
    virtual void onTeamChatCallRestarted(TeamChat*, UCC::UI::ACallInfo*) {}
    virtual void onTeamChatCallUpdated(TeamChat*, UCC::UI::ACallInfo*) {}
    virtual void onTeamChatCallFinished(TeamChat*, UCC::UI::ACallInfo*) {}
    virtual void onTeamChatCallDeclined(TeamChat*, UCC::UI::ACallInfo*) {}
    // Names the user by id and not by a member object, so the listener has to look the user up
    // itself.
    virtual void onTeamChatUserCallState(TeamChat*, unsigned long long /*uid*/, UCC::UserCallState) {}
    virtual void onTeamChatTypingChanged(TeamChat*, UCC::UI::AMember*) {}
    // The last int of the four search reports is what TeamClient calls type; it is passed on
    // unchanged.
    virtual void onTeamChatSearchNewMessage(TeamChat*, UCC::UI::AMessage*, int) {}
    virtual void onTeamChatSearchFinished(TeamChat*, unsigned int, int) {}
    virtual void onTeamChatSearchFailed(TeamChat*, unsigned int /*code*/, const std::string& /*text*/, int) {}
    virtual void onTeamChatSearchHistoryReady(TeamChat*, unsigned int, unsigned long long, unsigned int, int) {}
    // This report and onTeamChatRecentMRSChanged() are raised separately; the client never derives
    // one from the other.
    virtual void onTeamChatMRSChanged(TeamChat*, UCC::UI::AMember*) {}
    virtual void onTeamChatRecentMRSChanged(TeamChat*, UCC::UI::AMember*) {}
    virtual void onTeamChatMyMRSUpdated(TeamChat*) {}
    virtual void onTeamChatConfigChanged(TeamChat*) {}
    virtual void onTeamChatRemoved(TeamChat*) {}
    virtual void onTeamChatActiveChanged(TeamChat*) {}
    virtual void onTeamChatDraftChanged(TeamChat*) {}
};

// Receives reports about uploads and uploads nothing itself. The uploader argument tells parallel
// uploads apart.
class IAttachmentUploader {
public:
    virtual ~IAttachmentUploader() = default;
    // An override must spell the count as unsigned long long. Where uint64_t is a different type,
    // a method taking uint64_t would be a new overload that these reports never reach; the
    // override keyword turns that slip into a build error.
    virtual void onUploadProgress(UCC::UI::AttachmentUploader*, unsigned long long /*bytes*/) {}
    virtual void onUploadError(UCC::UI::AttachmentUploader*, unsigned int /*code*/, int /*subCode*/,
                               const std::string& /*text*/) {}
    virtual void onUploadFinished(UCC::UI::AttachmentUploader*) {}
};

// The download counterpart, with the same rule for the type of the byte count.
class IAttachmentDownloader {
public:
    virtual ~IAttachmentDownloader() = default;
    virtual void onDownloadProgress(UCC::UI::AttachmentDownloader*, unsigned long long /*bytes*/) {}
    virtual void onDownloadError(UCC::UI::AttachmentDownloader*, unsigned int /*code*/, int /*subCode*/,
                                 const std::string& /*text*/) {}
    virtual void onDownloadFinished(UCC::UI::AttachmentDownloader*) {}
};

// Hears every upload and download of the client ahead of its listeners.
class AttachmentLoaderListener : public IAttachmentUploader, public IAttachmentDownloader {
public:
    // Overrides the virtual destructors of both bases, so deleting through either base pointer
    // destroys the whole object.
    ~AttachmentLoaderListener() override = default;
};

// Holds only a virtual destructor; the client-wide reports are declared in TeamClientListener.
class ITeamClientNotifications {
public:
    virtual ~ITeamClientNotifications() = default;
};

// The type to derive from to be registered with TeamClient. It is also an
// AttachmentLoaderListener, which lets the client pass each listener to the same call that serves
// its loader slot.
class TeamClientListener : public ITeamClientNotifications,
                           public ITeamChatNotifications,
                           public AttachmentLoaderListener,
                           public virtual TeamChatMessageListener {
public:
    ~TeamClientListener() override = default;

    // The client is being destroyed; Team::TeamClientSharedInstance::get() already answers none.
    virtual void onTeamClientWillRemove(TeamClient*) {}
    virtual void onTeamClientConnectionChanged(UCC::ConnectionState) {}
    virtual void onTeamClientError(UCC::Error*) {}
    virtual void onTeamClientUserAdded(TeamUser*) {}
    virtual void onTeamClientUserChanged(TeamUser*) {}
    virtual void onTeamClientUserPulled(TeamUser*) {}
    // Carries no data, so a listener has to read the favorites again.
    virtual void onTeamClientFavoriteUsersChanged() {}
    // previousPosition: -1 for a first placement.
    virtual void onTeamClientChatPlaced(TeamChat*, int /*previousPosition*/) {}
    virtual void onTeamClientRecentLoaded(unsigned int /*count*/) {}
    // Never raised.
    virtual void onTeamClientRecentChanged(unsigned int) {}
    virtual void onTeamClientRecentLoadFail(unsigned int /*code*/, const std::string& /*text*/) {}
    virtual void onTeamClientChatPulled(TeamChat*) {}
    virtual void onTeamClientRecentPulled(unsigned int /*count*/, bool) {}
    virtual void onTeamClientUnreadChatsChanged(unsigned int /*count*/) {}
    virtual void onTeamClientRecentOrderChanged() {}
    virtual void onTeamClientNewPersonalInvite(UCC::UI::APersonalInvite*) {}
    // The status comes from the engine and is passed on uninterpreted.
    virtual void onTeamClientPersonalInviteRemoved(UCC::UI::APersonalInvite*, uint32_t /*status*/) {}
};

}  // namespace Team
