#pragma once

// The processor record belongs to the SDK runtime.
#include "cvn_apigate/rz/InstructionSet.h"
