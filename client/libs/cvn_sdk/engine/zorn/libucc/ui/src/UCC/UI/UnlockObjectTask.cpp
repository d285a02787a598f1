/*
 * Holds an object in the resolver's task work until it is resolved, then unlocks it. isReady makes
 * the attempt to resolve, io_exec unlocks and publishes, and io_abort unlocks without publishing.
 */
#include "cvn_libucc_ui/UCC/UI/UnlockObjectTask.h"

#include "cvn_common/Utils/StrUtils.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"

namespace UCC::UI {

UnlockObjectTask::UnlockObjectTask(AObjectInfo* object) : m_object(object, true) {}

// More than a query: an unresolved object is verified on the spot, and if that succeeds it is
// published to the UI before the task runs.
bool UnlockObjectTask::isReady(Resolver* resolver) {
    if (m_object->isResolved()) return true;
    m_object->verifyObject(resolver);
    if (!m_object->isResolved()) return false;
    m_object->syncUI(resolver);
    return true;
}

// Chat members are published with their users once those are kept here.
void UnlockObjectTask::io_exec(NetClient*, Resolver* resolver) {
    if (m_object->doUnlock()) m_object->syncUI(resolver);
}

void UnlockObjectTask::io_abort() {
    // An object that is still unresolved keeps its lock state on abort.
    if (m_object->isResolved()) m_object->doUnlock();
}

std::string UnlockObjectTask::io_info() {
    std::string text;
    if (m_object->type() == AObjectInfo::User)
        Utils::strcatf(text, "UlockObject for user %llu",
                       static_cast<unsigned long long>(static_cast<AUserInfo*>(m_object.get())->uid()));
    else if (m_object->type() == AObjectInfo::Chat)
        Utils::strcatf(text, "UlockObject for chat %s",
                       AChatInfo::logId(static_cast<AChatInfo*>(m_object.get())->id()).c_str());
    else
        Utils::strcatf(text, "UlockObject for object %p", static_cast<void*>(m_object.get()));
    return text;
}

}  // namespace UCC::UI
