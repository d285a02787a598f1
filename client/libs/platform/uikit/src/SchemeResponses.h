#pragma once

// Answers to the requests of the "this" scheme, and what the pages' requests carry. Main thread only.

#include "KitPrivate.h"

#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cvn::uikit::scheme {

// The type a resource is served with, by the name's extension.
const char* mimeOf(const std::string& url);
void finishWithData(WebKitURISchemeRequest* request, const std::vector<uint8_t>& data, const char* mime);
void finishWithError(WebKitURISchemeRequest* request, const std::string& reason);
// A page request answered with a status but no data: a response the page can read (its status), not a network
// error. Status 0 means no answer came.
void finishWithStatus(WebKitURISchemeRequest* request, unsigned status, const std::string& reason);
// Method, headers and body as the page sent them; bodies are held in memory by WebKit, so reading is quick.
void readPageRequest(WebKitURISchemeRequest* request, Request& rq);

}  // namespace cvn::uikit::scheme
