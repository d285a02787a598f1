// Reads arbitrary meta and user data as a call record, with arbitrary recording and player bases: the status and
// states stay in their ranges, the user's state is read only from version 2 on, and every recording's base and
// player link are built from the bases given.
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/MessageInfo.h"
#include "cvn_libucc_ui/UCC/UI/TCCCallMessage.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

struct CallRecordInput {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    uint8_t byte() { return at < size ? data[at++] : 0; }
    std::string text(size_t wanted) {
        const size_t length = std::min(size - at, wanted);
        std::string out(reinterpret_cast<const char*>(data + at), length);
        at += length;
        return out;
    }
};

bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    CallRecordInput in{data, size};
    const std::string recordingsBase = in.text(in.byte() & 31);
    const std::string playerBase = in.text(in.byte() & 31);
    const size_t userDataSize = in.byte();
    const std::string userData = in.text(userDataSize);
    const std::string meta = in.text(size);

    UCC::UI::MessageInfo info;
    info.type = UCC::UI::MessageInfo::Join;
    RefObj::Ptr<UCC::UI::AMessage> message(new UCC::UI::AMessage(info));
    message->ts = 0x6500000000000003ull;
    message->modTs = message->ts + (uint64_t(size) << 32);
    message->meta = meta;
    message->userData = userData;
    message->metaType = UCC::UI::AMetaMessage::TCC;
    message->fixupMessage();

    UCC::UI::TCCCallMessage call(message.get(), recordingsBase, playerBase);
    if (call.status < UCC::UI::TCCCallMessage::Failed || call.status > UCC::UI::TCCCallMessage::Live) std::abort();
    if (call.userCallState < 0 || call.userCallState > UCC::UI::TCCCallMessage::Missing) std::abort();
    if (call.version < 2 && call.userCallState != 0) std::abort();
    if (call.version >= 2 && userData.empty() && call.userCallState != UCC::UI::TCCCallMessage::Missing) std::abort();
    // A missed call is the only record that counts as unread.
    const bool silent = message->flags & UCC::UI::AMessage::Silent;
    if (silent == (call.userCallState == UCC::UI::TCCCallMessage::Missing)) std::abort();
    if (call.durationInSec() != int32_t(size)) std::abort();
    for (const auto& rec : call.recordings) {
        if (!startsWith(rec.recordingBase, recordingsBase)) std::abort();
        if (rec.recordingBase.find('/', recordingsBase.size()) == std::string::npos) std::abort();
    }
    return 0;
}
