#include "cvn_libdp/LibNode.h"

const Utils::Version LibDPVersion(0, 99, 102);
const Utils::Version LibNodeVersion(0, 99, 102);

void LibDP_DeclareModule(Utils::AppVersion* version) {
    if (!version) return;
    CommonLib_DeclareModule(*version);
    version->addModule("Lib dp", LibDPVersion);
}

void LibNode_DeclareModule(Utils::AppVersion* version) {
    if (!version) return;
    LibDP_DeclareModule(version);
    version->addModule("Lib node", LibNodeVersion);
}
