#include "LibMeetingClient.h"

#include "cvn_libdp/LibNode.h"
#include "cvn_libws2sip/LibWS2SIP.h"
#include "cvn_voip/LibVZCapture.h"
#include "cvn_voip/VoIPService.h"

const Utils::Version LibMeetingClientVersion(0, 4, 1);

void LibMeetingClient_DeclareModule(Utils::AppVersion* version) {
    if (!version) return;
    CommonLib_DeclareModule(*version);
    LibNode_DeclareModule(version);
    LibWS2SIP_DeclareModule(version);
    version->addModule("Lib MeetingClient", LibMeetingClientVersion);
    version->addModule("Lib VoIP", vz::VoIPService::version());
    version->addModule("Lib Capture", LibVZCaptureVersion);
    version->addModule("Lib Boost", Utils::Version(1, 70, 0));
}
