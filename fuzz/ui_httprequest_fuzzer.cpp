// Requests of the pages (URL, method, form parameters, body, headers) turned into loader requests: any input must
// give a request or a clear refusal of its URL, never a crash.
#include "UI/Requests/PageHttpRequest.h"

#include "cvn_common/Protocols/HTTP/URL.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    UI::PageHttpRequest page;
    page.type = data[0] % 6;
    // The rest is fields separated by NUL: URL, then name/value pairs; a field "\x01" switches from parameters to
    // headers, and the last field is the body.
    std::vector<std::string> fields(1);
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0) {
            fields.emplace_back();
        } else {
            fields.back().push_back(char(data[i]));
        }
    }
    page.url = fields[0];
    bool headers = false;
    size_t i = 1;
    for (; i + 1 < fields.size(); i += 2) {
        if (fields[i] == "\x01") {
            headers = true;
            --i;
            continue;
        }
        (headers ? page.headers : page.parameters).emplace_back(fields[i], fields[i + 1]);
    }
    if (i < fields.size()) page.data = fields[i];

    const UI::LoaderHttpRequest out = UI::translatePageRequest(page);
    if (out.post && out.contentType.empty()) __builtin_trap();
    if (!out.post && !out.body.empty()) __builtin_trap();
    if (out.url.compare(0, page.url.size(), page.url) != 0) __builtin_trap();
    try {
        Protocols::HTTP::URL url(out.url);
    } catch (const std::exception&) {
    }
    return 0;
}
