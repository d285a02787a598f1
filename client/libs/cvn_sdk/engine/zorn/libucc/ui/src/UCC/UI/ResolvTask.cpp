/*
 * Gives the default behaviour of tasks that a resolver runs. On the io side io_exec posts the task
 * to the UI side under the resolver's owner uid; there ui_safeExec calls ui_exec only while the
 * network client still has its UI client.
 */
#include "cvn_libucc_ui/UCC/UI/ResolvTask.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/Resolver.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace UCC::UI {

std::atomic<int> ResolvTask::s_objectsCount{0};

ResolvTask::ResolvTask() { ++s_objectsCount; }

ResolvTask::~ResolvTask() { --s_objectsCount; }

void ResolvTask::requestObjects(Resolver*) {}

bool ResolvTask::checkObjects(Resolver* resolver) { return isReady(resolver); }

void ResolvTask::ui_exec(NetClient*, uint64_t) { LOGF(Log::PNC, "ResolvTask::ui_exec() - not implemented"); }

void ResolvTask::io_exec(NetClient* netClient, Resolver* resolver) {
    netClient->io_postTask2ui(this, resolver->owner());
}

void ResolvTask::io_abort() {}

void ResolvTask::ui_safeExec(const RefObj::Ptr<NetClient>& netClient, uint64_t uid) {
    CVN_DCHECK_MAIN_THREAD();
    if (netClient->hasUIClient()) ui_exec(netClient.get(), uid);
}

}  // namespace UCC::UI
