/*
 * Turns each page HTTP request away on the spot: a logged warning, then a failure.
 */
#include "UI/SciterHTTPRequestContainer.h"

#include "cvn_common/Log/Logger.h"

void SciterHTTPRequestContainer::add(HREQUEST request) {
    LOGS(Log::WRN, "[om] page HTTP request refused: page HTTP requests are not served yet");
    RequestSetFailed(request, 501, "page HTTP requests are not served yet");
}
