#pragma once

#include <string_view>

namespace Installer {

// Numeric order of version texts: runs of digits compare by value, every other character by itself; the first
// difference decides, and a text that ends first is the lower one.
bool isAppVersionSmallerThan(std::string_view a, std::string_view b);

// The installed version below which the client's stored permission decisions are reset.
std::string_view referenceVersion(bool isCorvana);

}  // namespace Installer
