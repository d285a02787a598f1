// Feeds arbitrary packets to a voice quality report collector and writes its reports.
#include "cvn_vie/vqr.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void checkJson(const vqr_collector* c) {
    char buffer[2048];
    const int n = vqr_make_json(c, buffer, sizeof buffer);
    check(n > 0 && std::strlen(buffer) == (size_t(n) < sizeof buffer ? size_t(n) : sizeof buffer - 1));
    check(buffer[0] == '{');
    if (size_t(n) < sizeof buffer) check(buffer[n - 1] == '}');
    // A small buffer is cut, never overrun.
    char small[16];
    check(vqr_make_json(c, small, sizeof small) == n && std::strlen(small) == sizeof small - 1);
}

}  // namespace

// Input: a header of period (1 byte), clock rate selector (1 byte) and session key length (1 byte) with its key,
// then records of a 2-byte time step, a 1-byte packet length and the packet.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > 1 << 16) return 0;
    vqr_collector* c = nullptr;
    check(vqr_new(&c) == 0 && c != nullptr);
    c->period = data[0] % 4;
    constexpr uint32_t kRates[] = {0, 8000, 16000, 48000, 90000, 1};
    c->clock_rate = kRates[data[1] % 6];
    size_t pos = 3;
    const size_t keyLength = data[2] < size - pos ? data[2] : size - pos;
    std::vector<char> keyText(data + pos, data + pos + keyLength);
    keyText.push_back('\0');
    vqr_set_session_key(c, keyText.data(), 0x12345678u, 0xFFFFFF00u);
    vqr_set_property(&c->from, keyText.data());
    vqr_set_property(&c->to, keyText.data());
    pos += keyLength;

    uint32_t now = 0xFFFF0000u;
    while (pos + 3 <= size) {
        now += uint32_t(data[pos]) << 8 | data[pos + 1];
        const size_t length = data[pos + 2] < size - pos - 3 ? data[pos + 2] : size - pos - 3;
        pos += 3;
        // A copy of exactly the packet's size, so reads beyond it show under the address sanitizer.
        const std::vector<uint8_t> packet(data + pos, data + pos + length);
        int reported = -1;
        vqr_on_rtp(c, now, packet.data(), packet.size(), (length & 1) != 0 || c->period != 0 ? &reported : nullptr);
        if (reported == 1) checkJson(c);
        pos += length;
    }
    vqr_make_report(c, now);
    checkJson(c);
    vqr_destroy(c);
    return 0;
}
