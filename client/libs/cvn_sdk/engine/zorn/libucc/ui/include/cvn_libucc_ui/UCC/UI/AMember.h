#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/UploadInfo.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace UCC::UI {

class AChat;
class AMessage;

// A member of a chat: its user, typing state, read status, the newest loaded message it has read, and the
// uploads it announced. The read-position operations come with the chat. UI thread only.
class AMember : public RefObj {
public:
    explicit AMember(AUser* user);
    ~AMember() override;

    // True when the member just started typing.
    bool setTypingTimeout(uint32_t deadline);
    // True when the typing is over (or there was none).
    bool fixTypingTimout(uint32_t now);
    bool updateUploadInfo(UploadInfo& info);
    // The order of the uploads is not kept.
    void removeUploadInfo(size_t index);
    bool tryAssignLRM(AMessage* message, AChat* chat);
    void tryMoveLRMDown(AChat* chat);
    void fixupRemovedLRM(AMessage* removed, AChat* chat);
    void tryFixLRM(AChat* chat);

    // The chat's member list, written by the chat only.
    AMember* prev = nullptr;
    AMember* next = nullptr;
    uint32_t typingDeadline = 0;
    UCC::MRSInfo mrs;
    AMessage* lastReadMessage = nullptr;
    std::vector<UploadInfo> uploads;
    RefObj::Ptr<AUser> user;

    static std::atomic<int> s_objectsCount;
};

}  // namespace UCC::UI
