/*
 * Writes the JSON meta of a forwarded message into the given string: the source's own meta is
 * parsed into an object, a "forward" member with the source's time stamp, sender uid and display
 * name is added to it, and the whole object is serialized on the main thread.
 */
#include "cvn_libucc_ui/UCC/UI/ForwardedMessage.h"

#include "cvn_common/Exception.h"
#include "cvn_common/JSON/Entry.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/AUsersList.h"
#include "cvn_libucc_ui/UCC/UI/BasePersona.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <exception>

namespace UCC::UI {

// The source's meta keeps its members; a meta that does not parse keeps what was read before the fault. The meta
// is never logged, nor the parser's account of it, which quotes it.
void ForwardedMessage::serialize(std::string& out, AMessage* forwarded, const UCP::ChatID&, BasePersona* persona) {
    CVN_DCHECK_MAIN_THREAD();
    JSON::Object object;
    if (!forwarded->meta.empty()) {
        try {
            object.parse(Utils::EString(forwarded->meta.data(), uint32_t(forwarded->meta.size())));
        } catch (const Exception&) {
            LOGF(Log::PNC, "Fail parse message meta");
        } catch (const std::exception&) {
            LOGF(Log::PNC, "Fail parse message meta");
        }
    }
    if (JSON::Object* forward = object.addObject(Utils::EString("forward"))) {
        forward->setU64(Utils::EString("msg_ts"), forwarded->ts);
        // For a guest's message neither from_uid nor from_name is set here; msg_ts is still
        // written.
        if (!(forwarded->flags & AMessage::FromGuest)) {
            const uint64_t sender = forwarded->senderUid;
            forward->setU64(Utils::EString("from_uid"), sender);
            AUsersList* users = persona ? persona->usersList() : nullptr;
            AUser* user = users ? users->findByUID(sender, AUsersList::WithTmp) : nullptr;
            // The name needs a user whose info has been received. A null persona, a missing users
            // list or an unknown sender ends in the else branch, and the forward then goes out
            // with from_uid and no from_name.
            if (user && (user->flags() & AUser::InfoReceived) && user->info()) {
                const std::string& name = user->info()->info.displayName;
                forward->setString(Utils::EString("from_name"), Utils::EString(name.data(), uint32_t(name.size())));
            } else {
                LOGF(Log::PNC, "UCC::UI sender %llu not found or not ready %p for",
                     static_cast<unsigned long long>(sender), static_cast<void*>(user));
            }
        }
    }
    // Whatever the caller left in the string is dropped, also when the meta failed to parse.
    out.clear();
    object.serialize(out);
}

}  // namespace UCC::UI
