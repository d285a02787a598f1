#pragma once

#include "cvn_common/Utils/Version.h"

extern const Utils::Version LibMeetingClientVersion;

// Declares the libraries the meeting client is built on, then itself, the VoIP and capture libraries and Boost.
void LibMeetingClient_DeclareModule(Utils::AppVersion* version);
