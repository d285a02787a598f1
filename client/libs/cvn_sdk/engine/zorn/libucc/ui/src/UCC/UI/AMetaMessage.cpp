/*
 * Converts between the numeric kind of a meta message and the "type" field of its JSON. Writing
 * uses a name for TCC to Quote and the bare number for other kinds, while decoding accepts names
 * up to ConfRecording.
 */
#include "cvn_libucc_ui/UCC/UI/AMetaMessage.h"

#include "cvn_common/Exception.h"
#include "cvn_common/JSON/Entry.h"
#include "cvn_common/JSON/Writer.h"
#include "cvn_common/Log/Logger.h"

#include <exception>

namespace UCC::UI {

namespace {

// Indexed by the kind; the client writes only the first three.
constexpr const char* kTypeNames[] = {"", "TCC", "attachment", "quote", "SPCRecording", "ConfRecording"};

}  // namespace

AMetaMessage::~AMetaMessage() = default;

void AMetaMessage::writeMessageType(uint32_t type, JSON::ObjectWriter& writer) {
    if (type >= TCC && type <= Quote)
        writer.addValue(Utils::EString("type"), Utils::EString(kTypeNames[type]));
    else
        writer.addU64(Utils::EString("type"), type);
}

uint32_t AMetaMessage::decodeType(const std::string& meta) {
    if (meta.empty()) return None;
    static const std::string kEmpty;
    std::string type;
    try {
        JSON::Object object;
        object.parse(Utils::EString(meta));
        type = object.string("type", kEmpty);
    } catch (const Exception&) {
    } catch (const std::exception&) {
    }
    // Starting at TCC skips the empty name at index 0. A failed parse or a missing "type" leaves
    // the string empty, so it matches nothing and ends as None.
    for (uint32_t kind = TCC; kind <= ConfRecording; ++kind)
        if (type == kTypeNames[kind]) return kind;
    LOGF(Log::PNC, "UCC::UI unknown meta type [%s]", type.c_str());
    return None;
}

}  // namespace UCC::UI
