#pragma once

#include "cvn_common/Utils/Version.h"

extern const Utils::Version LibDPVersion;
extern const Utils::Version LibNodeVersion;

// Declares the common library and the data-protocol library ("Lib dp") into an application version.
void LibDP_DeclareModule(Utils::AppVersion* version);
// Declares the data-protocol library, then the node library ("Lib node").
void LibNode_DeclareModule(Utils::AppVersion* version);
