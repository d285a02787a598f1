#pragma once

// The files of a drop on a page.

#include <string>
#include <vector>

namespace cvn::uikit {

// The local paths of a drop's URIs (text/uri-list lines), in their order: file URIs of this machine (no host, or
// "localhost") naming an absolute path that exists. Anything else (other schemes, other hosts, malformed escapes,
// missing files) is left out. Any thread.
std::vector<std::string> localPathsOfUris(const std::vector<std::string>& uris);

}  // namespace cvn::uikit
