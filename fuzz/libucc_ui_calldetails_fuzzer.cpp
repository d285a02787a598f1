// Reads arbitrary text as the call details of a chat's conference invitation, then as a later invitation of
// the same call: the details never crash the reader, and the call's id is never left empty.
#include "cvn_libucc_ui/UCC/UI/TCCCallInfo.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    RefObj::Ptr<UCC::ConfInvite> first(new UCC::ConfInvite);
    first->callId = 7;
    first->name = "call";
    first->details = text;
    RefObj::Ptr<UCC::UI::TCCCallInfo> call(new UCC::UI::TCCCallInfo(first.get()));
    if (call->info().ciid.empty()) std::abort();
    RefObj::Ptr<UCC::ConfInvite> next(new UCC::ConfInvite(*first));
    next->messageId = 1;
    if (!call->sync(next.get()) || call->invite() != next.get() || call->info().ciid.empty()) std::abort();
    return 0;
}
