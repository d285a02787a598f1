// An arbitrary decision-service answer through the reader and the page's view of its first ad: no crash, a text
// that is not JSON leaves the record untouched, and the page never gets a picture address other than http(s).
#include "Meeting/PostMeetingPopup/impl/AdsPopups.h"
#include "WebAPI/Data/WebData.h"

#include "PopupFuzzRoot.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

bool webOrEmpty(const std::string& url) {
    if (url.empty()) return true;
    std::string head = url.substr(0, 8);
    for (char& c : head) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0;
}

void checkPictures(const web::PopupWebData::PlatformData& p) {
    if (!webOrEmpty(p.impression_pixel) || !webOrEmpty(p.media_file.url) || !webOrEmpty(p.media_file_x2.url) ||
        !webOrEmpty(p.media_file_x4.url))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    web::PopupWebData answer;
    const bool read = web::fromJSON(text, answer, "");
    if (!read && !answer.ads.empty()) std::abort();
    web::PopupWebData inner;
    web::fromJSON(text, inner, "ads");
    for (const auto& ad : answer.ads) {
        const auto shown = Meeting::shownContent(ad.content);
        checkPictures(shown.image.desktop_vertical);
        checkPictures(shown.image.desktop_horizontal);
        if (shown.type != ad.content.type ||
            shown.image.desktop_vertical.link != ad.content.image.desktop_vertical.link)
            std::abort();
    }
    return 0;
}
