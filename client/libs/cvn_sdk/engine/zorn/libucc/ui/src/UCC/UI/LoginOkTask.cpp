/*
 * Reports the connection as established to the net client in its UI part, with nothing to wait
 * for.
 */
#include "cvn_libucc_ui/UCC/UI/LoginOkTask.h"

#include "cvn_libucc_ui/UCC/UI/NetClient.h"

namespace UCC::UI {

bool LoginOkTask::isReady(Resolver*) { return true; }

void LoginOkTask::ui_exec(NetClient* netClient, uint64_t) { netClient->ui_connectionChanged(UCC::Established); }

std::string LoginOkTask::io_info() { return "LoginOk"; }

}  // namespace UCC::UI
