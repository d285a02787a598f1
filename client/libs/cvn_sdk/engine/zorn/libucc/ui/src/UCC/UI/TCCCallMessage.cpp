/*
 * Turns the JSON meta of a call message into a status, an end reason and a list of recordings with
 * their links, all in the constructor and on the main thread. From version 2 on it also reads the
 * user's call state from the message's user data. A parse fault does not stop the work on the
 * meta: what was read before it is used, and defaults fill the rest. Conference and part numbers
 * appear in the links in base 62.
 */
#include "cvn_libucc_ui/UCC/UI/TCCCallMessage.h"

#include "cvn_common/Exception.h"
#include "cvn_common/JSON/Entry.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Protocols/HTTP/ParamBuilder.h"
#include "cvn_libucc/UCC/Conversions.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <exception>

namespace UCC::UI {

namespace tcc_call_message_detail {

Utils::EString tccView(const std::string& s) { return Utils::EString(s.data(), uint32_t(s.size())); }

// The upper half of a timestamp counts seconds, which is what durationInSec relies on.
uint32_t tccHi(uint64_t ts) { return uint32_t(ts >> 32); }
uint32_t tccLo(uint64_t ts) { return uint32_t(ts); }

// Unknown or missing text counts as Failed.
uint32_t tccStatusOf(const std::string& text) {
    if (text == "finished") return TCCCallMessage::Finished;
    if (text == "moved") return TCCCallMessage::Moved;
    if (text == "live") return TCCCallMessage::Live;
    return TCCCallMessage::Failed;
}

bool tccEndsWithSlash(const std::string& s) { return !s.empty() && s.back() == '/'; }

// Parses into the object; after a fault it keeps what was read before it. Meta and user data come from other
// clients and are never logged, nor the parser's account of them, which quotes them.
bool tccParse(JSON::Object& object, const std::string& text) {
    try {
        object.parse(tccView(text));
        return true;
    } catch (const Exception&) {
    } catch (const std::exception&) {
    }
    return false;
}

}  // namespace tcc_call_message_detail

using namespace tcc_call_message_detail;

const char TCCCallMessage::kB62Alphabet[] = CVN_B62_ALPHABET;

namespace tcc_call_message_detail {

// Compares each digit with those after it; being constexpr, it lets the assertion below stop the
// build.
constexpr bool distinctDigits(const char* digits) {
    for (int i = 0; digits[i]; ++i)
        for (int j = i + 1; digits[j]; ++j)
            if (digits[i] == digits[j]) return false;
    return true;
}
// A repeated digit would give two values the same link.
static_assert(distinctDigits(CVN_B62_ALPHABET), "CVN_B62_ALPHABET repeats a digit");

}  // namespace tcc_call_message_detail

TCCCallMessage::TCCCallMessage(AMessage* m, const std::string& recordingsBase, const std::string& playerBase)
    : AMetaMessage(TCC), message(m, true) {
    CVN_DCHECK_MAIN_THREAD();
    static const std::string kEmpty;
    JSON::Object object;
    if (!tccParse(object, m->meta))
        LOGF(Log::PNC, "UCC::UI:: fail parse message meta of message %u.%u", tccHi(m->ts), tccLo(m->ts));
    // Meta without a version counts as version 1, for which user data is not read.
    version = object.u32("version", 1);
    status = tccStatusOf(object.string("status", kEmpty));
    endReason = UCC::str2cer(object.string("end_reason", kEmpty));
    if (JSON::Array* parts = object.array("conf_parts")) {
        std::string conference;
        b62Encode(conference, object.u64("conf_number", 0));
        for (uint32_t i = 0; i < parts->size(); ++i) {
            JSON::Entry* entry = parts->entry(i);
            if (entry->type() != JSON::ET_OBJECT) {
                LOGF(Log::PNC, "UCC::UI skip not object entry in conf_parts");
                continue;
            }
            const auto& part = static_cast<const JSON::Object&>(*entry);
            RecInfo rec;
            rec.partId = part.u64("id", 0);
            std::string partText;
            b62Encode(partText, rec.partId);
            // A string is taken as the finished player link, true means the link is built here,
            // and a part with anything else gets no recording entry.
            const JSON::Value* link = part.value("rec");
            if (link && link->type() == JSON::ET_STRING) {
                rec.playerLink = link->text();
            } else if (link && link->type() == JSON::ET_BOOLEAN && link->text() == "true") {
                // The recording's address travels as a query value, so its slashes are written as
                // %2F. With base "rec", conference C and part D the link ends in "rec%2FC%2FD",
                // while recordingBase below becomes the plain "rec/C/D".
                rec.playerLink = playerBase + "?audioRecordingUrl=";
                Protocols::HTTP::appendEscapedString(rec.playerLink, tccView(recordingsBase));
                if (!tccEndsWithSlash(recordingsBase)) rec.playerLink += "%2F";
                rec.playerLink += conference + "%2F" + partText;
            } else {
                continue;
            }
            rec.recordingBase = recordingsBase;
            if (!tccEndsWithSlash(recordingsBase)) rec.recordingBase += '/';
            rec.recordingBase += conference + "/" + partText;
            recordings.push_back(std::move(rec));
        }
    } else {
        LOGF(Log::DBG, "Conf parts not found or not a array [%p]", static_cast<void*>(this));
    }
    if (version < 2) return;
    // Missing stands if the user data is empty or cannot be parsed.
    userCallState = Missing;
    if (m->userData.empty()) return;
    JSON::Object data;
    if (!tccParse(data, m->userData)) {
        LOGF(Log::PNC, "UCC::UI:: fail parse message user data of message %u.%u", tccHi(m->ts), tccLo(m->ts));
        return;
    }
    userCallState = UCC::str2ucs(data.string("state", kEmpty));
}

TCCCallMessage::~TCCCallMessage() = default;

int32_t TCCCallMessage::durationInSec() const {
    // Fractions of a second are ignored: upper halves of 1060 and 1000 give 60.
    return static_cast<int32_t>(tccHi(message->modTs) - tccHi(message->ts));
}

// Remainders come out lowest digit first and are appended in reverse. For 125, which is 2 * 62 +
// 1, the digit for 2 is written before the digit for 1. Zero appends nothing.
void TCCCallMessage::b62Encode(std::string& out, unsigned long long value) {
    // Eleven digits hold any 64-bit value, since 62 to the 11th power exceeds 2 to the 64th. No
    // terminator is needed, as the digits are copied one by one.
    char digits[11];
    int n = 0;
    for (; value != 0; value /= 62) digits[n++] = kB62Alphabet[value % 62];
    while (n > 0) out += digits[--n];
}

}  // namespace UCC::UI
