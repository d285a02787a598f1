#pragma once

#include "cvn_common/Utils/Version.h"

extern const Utils::Version LibWS2SIPVersion;

// Declares the common library and this one into an application version.
void LibWS2SIP_DeclareModule(Utils::AppVersion* version);
