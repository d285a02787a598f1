/*
 * Adds the common library's version, then this library's, to a given AppVersion.
 */
#include "cvn_libws2sip/LibWS2SIP.h"

const Utils::Version LibWS2SIPVersion(2, 11, 0);

void LibWS2SIP_DeclareModule(Utils::AppVersion* version) {
    if (!version) return;
    CommonLib_DeclareModule(*version);
    version->addModule("Lib ws2sip", LibWS2SIPVersion);
}
