#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/AMetaMessage.h"

#include <cstdint>
#include <list>
#include <string>

namespace UCC::UI {

// A call message's meta read back: the call's outcome, this user's state in it and the recordings with their
// links. Faulty meta or user data keeps what was read before the fault. UI thread only.
class TCCCallMessage final : public AMetaMessage {
public:
    enum Status : uint32_t { Failed = 1, Finished = 2, Moved = 3, Live = 4 };
    // The user's call state of a record written from version 2 on when its user data says nothing else.
    static constexpr int32_t Missing = 4;

    struct RecInfo {
        uint64_t partId = 0;
        // The recordings base, then the conference and part numbers in base 62.
        std::string recordingBase;
        std::string playerLink;
    };

    // Callers that need only the status and states pass empty bases.
    TCCCallMessage(AMessage* message, const std::string& recordingsBase, const std::string& playerBase);
    ~TCCCallMessage() override;

    int32_t durationInSec() const;
    // Appends the value in base 62, at most 11 characters; 0 appends nothing.
    static void b62Encode(std::string& out, unsigned long long value);
    // The recording service names recordings with these digits, lowest first (a build setting); the two must
    // agree.
    static const char kB62Alphabet[63];

    RefObj::Ptr<AMessage> message;
    uint32_t version = 1;
    uint32_t status = 0;
    int32_t endReason = 0;
    int32_t userCallState = 0;
    std::list<RecInfo> recordings;
};

}  // namespace UCC::UI
