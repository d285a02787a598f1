#pragma once

#include "cvn_common/Utils/EString.h"
#include "cvn_common/Utils/Vector.h"

namespace Utils {

using CommandLineTokens = Vector<EString, 1u, true>;

// Splits a line into blank-separated tokens, quoted tokens kept whole. This form writes a NUL after each token.
void parseCommandLine(char* line, CommandLineTokens& tokens);
// The same over a slice, which stays untouched.
void parseCommandLine(const EString& line, CommandLineTokens& tokens);

}  // namespace Utils
