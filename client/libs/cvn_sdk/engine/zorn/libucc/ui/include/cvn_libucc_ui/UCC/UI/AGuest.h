#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc_ui/UCC/UI/AGuestInfo.h"

#include <atomic>
#include <cstdint>

namespace UCC::UI {

// A guest of a chat, with the latest UI copy of its info. UI thread only.
class AGuest : public RefObj {
public:
    explicit AGuest(AGuestInfo* info);
    ~AGuest() override;

    virtual void syncInfo(AGuestInfo* info);

    // The chat's guest list, written by the chat only.
    AGuest* prev = nullptr;
    AGuest* next = nullptr;
    RefObj::Ptr<AGuestInfo> info;
    // The info's identifier text read as a number when the guest was made.
    uint64_t numericId = 0;

    static std::atomic<int> s_objectsCount;
};

}  // namespace UCC::UI
