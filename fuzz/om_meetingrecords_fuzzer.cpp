// Arbitrary texts (bad UTF-8, NULs, long runs) in the text fields of the records the meeting pages read: the
// invitation, the lobby's dial-in numbers and the broadcaster's files and notifications, written by the record
// writers and sent over the page wire. No crash, and every text that comes out is well-formed UTF-8.
#include "Meeting/Broadcaster/BroadcasterController.h"
#include "Meeting/Calls/PhoneNumbersScript.h"
#include "Meeting/Invite/IInMeetingInvite.h"
#include "OM/Meeting/MeetingRecords.h"
#include "UI/UIHost.h"

#include "cvn_platform_uikit/Wire.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Texts cut from the input: each takes a length byte and that many bytes (what is left when it runs short).
class Texts {
public:
    Texts(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    std::string next() {
        if (m_pos >= m_size) return {};
        size_t n = m_data[m_pos++];
        if (n == 255 && m_pos < m_size) n = size_t(m_data[m_pos++]) * 64;  // now and then a long one
        n = std::min(n, m_size - m_pos);
        std::string out(reinterpret_cast<const char*>(m_data + m_pos), n);
        m_pos += n;
        return out;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Well-formed UTF-8 (RFC 3629), checked here on its own rather than by the code under test.
bool wellFormed(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t n = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            n = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 2;
            lo = b == 0xE0 ? 0xA0 : 0x80;
            hi = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 3;
            lo = b == 0xF0 ? 0x90 : 0x80;
            hi = b == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (i + n >= s.size()) return false;
        const auto first = static_cast<unsigned char>(s[i + 1]);
        if (first < lo || first > hi) return false;
        for (size_t k = 2; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n + 1;
    }
    return true;
}

void checkTexts(const sciter::value& v) {
    if (v.is_string() && !wellFormed(v.get_chars())) std::abort();
    if (const auto* items = v.array_items())
        for (const auto& item : *items) checkTexts(item);
    if (const auto* items = v.map_items())
        for (const auto& [key, item] : *items) {
            if (!wellFormed(key)) std::abort();
            checkTexts(item);
        }
}

// Through the wire as a page would get it, then read back: the texts must still be well-formed.
void send(const sciter::value& v) {
    checkTexts(v);
    cvn::uikit::wire::Writer w;
    cvn::uikit::wire::writeValue(w, v, nullptr);
    const auto frame = w.frame();
    cvn::uikit::wire::Reader r(frame.data() + 4, frame.size() - 4);
    sciter::value back;
    if (!cvn::uikit::wire::readValue(r, &back, [](uint64_t) -> som_asset_t* { return nullptr; })) std::abort();
    checkTexts(back);
    if (back != v) std::abort();
}

}  // namespace

// The records' writers reach no page: events of the controllers they come from go nowhere here.
namespace Controllers {
class IAccount;
std::shared_ptr<UIHost> getUIHost() { return nullptr; }
// The broadcaster's file calls, which no record writer reaches, ask the signed-in account.
std::shared_ptr<IAccount> getAccount() { return nullptr; }
}  // namespace Controllers

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Texts t(data, size);

    Meeting::IInMeetingInvite::State invite;
    auto& info = invite.meeting_access_info;
    info.dial_in_number_obj.id = t.next();
    info.dial_in_number_obj.country_code = t.next();
    info.dial_in_number_obj.country_name = t.next();
    info.dial_in_number_obj.dial_in_number = t.next();
    info.dial_in_number_obj.in_country_format = t.next();
    info.dial_in_number_obj.international_format = t.next();
    info.online_meeting_id = t.next();
    info.dial_in_number = t.next();
    info.access_code = t.next();
    info.security_code = t.next();
    send(OM::inviteStateValue(invite));

    PhoneNumbers::Info numbers;
    PhoneNumbers::NumberGroup group;
    group.country_name = t.next();
    group.flag = t.next();
    PhoneNumbers::Number number;
    number.dial_in_number = t.next();
    number.display_name = t.next();
    group.numbers.push_back(number);
    numbers.allGroups.push_back(group);
    send(PhoneNumbers::setter(numbers));

    Meeting::BroadcasterController::BroadcastingResource file;
    file.id = t.next();
    file.description = t.next();
    file.resource_type = t.next();
    file.url = t.next();
    file.icon_type = t.next();
    file.password = t.next();
    file.reference_number = t.next();
    file.name = t.next();
    web::FileResource::Page page;
    page.name = t.next();
    page.image_url = t.next();
    file.pages.push_back(page);
    file.thumbnail_url = t.next();
    file.preview_url = t.next();
    file.local_url = t.next();
    file.audio_url = t.next();
    file.screensharing_url = t.next();
    file.media_url = t.next();
    send(OM::broadcastingResourceValue(file));
    web::FileResourceList list;
    list.files.push_back(file);
    send(OM::fileListValue(list));

    Meeting::BroadcasterNotificationController::Notification note;
    note.id = t.next();
    note.filename = t.next();
    send(note.toScript());
    return 0;
}
