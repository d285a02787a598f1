// Reads arbitrary text as the id texts of script values and settings: a numeric id that reads back is the
// same number; a 32-character chat id text reads into an id whose text reads back into the same id.
#include "Teamchat/Chats/ChatUtils.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const uint64_t id = Team::ChatUtils::STR2ID(text);
    if (Team::ChatUtils::STR2ID(Team::ChatUtils::ID2STR(id)) != id) std::abort();
    if (Team::ChatUtils::STR2ID(Team::ChatUtils::UID_2_STR(id)) != id) std::abort();
    const UCP::ChatID cid = Team::ChatUtils::STR_2_CID(text);
    if (size != 32 && !cid.isUnknown()) std::abort();
    if (Team::ChatUtils::STR_2_CID(Team::ChatUtils::CID_2_STR(cid)) != cid) std::abort();
    return 0;
}
