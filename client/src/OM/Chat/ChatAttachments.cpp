/*
 * Lets scripts act on attachments by id and ask who has read a message. The attachment members
 * look the id up again at each call and leave an unknown one alone without telling the script. The
 * read-receipt members turn a message's timestamp into a numeric id, which is then compared with
 * the marks in the chat's member list or handed to the chat's own query.
 */
#include "OM/Chat/Chat.h"

#include "RemoteFile/Attachments/Attachment.h"
#include "RemoteFile/IRemoteFileContainer.h"
#include "Teamchat/Chats/ChatUtils.h"
#include "TeamchatController/ITeamChatController.h"

#include "cvn_libucc_ui/UCC/UI/AMember.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <filesystem>
#include <memory>
#include <string>

namespace OM {

namespace {

// Ends the member walk after 1,048,576 nodes, so a list whose links form a ring cannot hang the
// main thread.
constexpr size_t kMemberWalkBound = size_t(1) << 20;

std::shared_ptr<RemoteFile::Attachment> attachmentOf(const std::string& sid) {
    RemoteFile::IRemoteFileContainer* container = RemoteFile::getContainer();
    return container ? container->getAttachment(sid) : nullptr;
}

uint64_t messageIdOf(const sciter::value& message) {
    std::string text;
    sciter::getter(message.get_item("timestamp"), &text);
    return Team::ChatUtils::STR2ID(text);
}

}  // namespace

sciter::value Chat::launchAttachment(std::string attachmentId) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto attachment = attachmentOf(attachmentId)) attachment->launch();
    return {};
}

sciter::value Chat::saveAttachment(std::string attachmentId, std::string path) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto attachment = attachmentOf(attachmentId)) attachment->saveTo(std::filesystem::path(path));
    return {};
}

sciter::value Chat::cancelAttachment(std::string attachmentId) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto attachment = attachmentOf(attachmentId)) attachment->cancelDownload();
    // Sent even when no attachment was found, so views showing this id still get a change notice.
    if (auto controller = Controllers::getTeamChatController()) controller->notifyAttachmentChange(attachmentId);
    return {};
}

sciter::value Chat::messageReadMembers(sciter::value message) {
    CVN_DCHECK_MAIN_THREAD();
    const uint64_t id = messageIdOf(message);
    sciter::value out = sciter::value::make_array();
    size_t walked = 0;
    for (UCC::UI::AMember* m = chat->firstMember(); m && walked < kMemberWalkBound; m = m->next, ++walked) {
        if (!m->user || m->user->uid() == chat->myUID()) continue;
        // A mark equal to the id counts as read: for message 500, a member at 499 is skipped and
        // one at 500 is listed.
        if (m->mrs.value < id) continue;
        out.append(sciter::value(Team::ChatUtils::UID_2_STR(m->user->uid())));
    }
    return out;
}

sciter::value Chat::lastMessageReaders(sciter::value message) {
    CVN_DCHECK_MAIN_THREAD();
    sciter::value out = sciter::value::make_array();
    for (uint64_t uid : chat->getUsersReadMessage(messageIdOf(message)))
        out.append(sciter::value(Team::ChatUtils::UID_2_STR(uid)));
    return out;
}

sciter::value Chat::lastMessageReadersOf(sciter::value messages) {
    CVN_DCHECK_MAIN_THREAD();
    sciter::value out = sciter::value::make_array();
    if (!messages.is_array()) return out;
    // One inner array per message, empty ones included, so result i belongs to message i.
    for (size_t i = 0; i < messages.length(); ++i) out.append(lastMessageReaders(messages.get_item(i)));
    return out;
}

void Chat::releasePictureThumbnails() {
    CVN_DCHECK_MAIN_THREAD();
    chat->releasePictureThumbnails();
}

}  // namespace OM
