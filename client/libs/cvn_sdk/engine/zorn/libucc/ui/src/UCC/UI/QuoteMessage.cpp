/*
 * Converts between a quoted message and the JSON meta that a quoting message carries. The
 * constructor reads time and sender from the meta and takes the text from altText, while serialize
 * writes the same keys for a message about to be quoted. A user is identified by fromUID and a
 * guest by fromGID. Both directions run on the main thread.
 */
#include "cvn_libucc_ui/UCC/UI/QuoteMessage.h"

#include "cvn_common/Exception.h"
#include "cvn_common/JSON/Entry.h"
#include "cvn_common/JSON/Writer.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/AUsersList.h"
#include "cvn_libucc_ui/UCC/UI/BasePersona.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <exception>

namespace UCC::UI {

namespace {

Utils::EString quoteView(const std::string& s) { return Utils::EString(s.data(), uint32_t(s.size())); }

}  // namespace

// The meta comes from other clients; it is never logged, nor the parser's account of it, which quotes it.
QuoteMessage::QuoteMessage(AMessage* message) : AMetaMessage(Quote) {
    CVN_DCHECK_MAIN_THREAD();
    static const std::string kEmpty;
    JSON::Object object;
    try {
        object.parse(quoteView(message->meta));
    } catch (const Exception&) {
        // A failed parse does not leave the constructor as an exception: the object is made, but
        // gets neither the sender and time nor the text.
        LOGF(Log::PNC, "Fail parse message meta");
        return;
    } catch (const std::exception&) {
        LOGF(Log::PNC, "Fail parse message meta");
        return;
    }
    // A key that is absent falls back to 0 or an empty string, so a guest's quote reads as fromUID
    // 0.
    sentTS = object.u64("sentTS", 0);
    fromUID = object.u64("fromUID", 0);
    fromGID = object.string("fromGID", kEmpty);
    fromName = object.string("fromName", kEmpty);
    text = message->altText;
}

QuoteMessage::~QuoteMessage() = default;

// The quoted text itself goes into the quoting message's alternative text, not here.
void QuoteMessage::serialize(std::string& out, AMessage* quoted, BasePersona* persona) {
    CVN_DCHECK_MAIN_THREAD();
    out.clear();
    JSON::ObjectWriter writer(out);
    writeMessageType(Quote, writer);
    writer.addU64(Utils::EString("sentTS"), quoted->ts);
    // Mine is tested before FromGuest, so a message with both flags is written as the user's own.
    // Its name comes from the persona's self user; without one fromName is left out and the uid
    // alone identifies the sender.
    if (quoted->flags & AMessage::Mine) {
        writer.addU64(Utils::EString("fromUID"), quoted->senderUid);
        AUsersList* users = persona ? persona->usersList() : nullptr;
        AUser* me = users ? users->me() : nullptr;
        if (me && me->info())
            writer.addValue(Utils::EString("fromName"), quoteView(me->info()->info.displayName));
        else
            LOGF(Log::PNC, "UCC::UI:: self user not found");
    } else if (quoted->flags & AMessage::FromGuest) {
        writer.addValue(Utils::EString("fromGID"), quoteView(quoted->peerGuestId));
        writer.addValue(Utils::EString("fromName"), quoteView(quoted->peerName));
    } else {
        writer.addU64(Utils::EString("fromUID"), quoted->senderUid);
        writer.addValue(Utils::EString("fromName"), quoteView(quoted->peerName));
    }
    writer.close();
}

}  // namespace UCC::UI
