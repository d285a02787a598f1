/*
 * Measures the reception quality of an RTP stream and writes the figures as JSON. The state sits
 * in a vqr_collector: a time base, a running interval fed packet by packet, and a snapshot of the
 * last report. vqr_on_rtp adds each accepted packet to the interval and, when a stream change or
 * the period ends it, has vqr_make_report take the snapshot before the interval is cleared.
 * vqr_make_json reads only that snapshot and the text properties, so it belongs after a report.
 * Nothing here locks, so callers must keep calls on one collector from overlapping.
 */
#include "cvn_vie/vqr.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Larger second values are held here, so that the time base never overflows.
constexpr int64_t kMaxSeconds = INT64_MAX / 4;
// The quoted-and-escaped "from" and "to" texts are cut to this many bytes.
constexpr size_t kMaxAddressBytes = 255;
// A timestamp step this far in either direction means another stream.
constexpr uint32_t kMaxForwardStep = 0x7FFFF;
constexpr uint32_t kMinBackwardJump = 0x80000;

uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// A rate of 0 falls back to 8000, which keeps the divisions in vqr_on_rtp defined.
uint32_t clockRate(const vqr_collector* c) { return c->clock_rate != 0 ? c->clock_rate : 8000; }

struct TimeValue {
    int64_t sec;
    int64_t usec;
};

// Unsigned subtraction carries the millisecond counter over its wrap: base_ms 0xFFFFFF00 and nowMs
// 0x100 give 512 ms, so base_sec and 512000 microseconds.
TimeValue onTimeBase(const vqr_collector* c, uint32_t nowMs) {
    const uint32_t delta = nowMs - c->base_ms;
    return {c->base_sec + int64_t(delta / 1000), int64_t(delta % 1000) * 1000};
}

double seconds(const TimeValue& t) { return double(t.sec) + double(t.usec) / 1000000.0; }

// Clears the running interval only; the time base, the period, seqnum and the report fields stay.
// It must follow vqr_make_report, which reads these values. The zero count makes the next packet
// open a new interval.
void resetInterval(vqr_collector* c) {
    c->start_sec = 0;
    c->start_usec = 0;
    c->ssrc = 0;
    c->count = 0;
    c->jitter = 0;
    c->max_diff = 0;
    c->avg_diff = 0;
    c->last_seq = 0;
    c->first_seq = 0;
    c->last_ts = 0;
    c->first_ts = 0;
    c->first_arrival = 0;
    c->last_arrival = 0;
    c->last_arrival_time = 0;
    c->diff_sum = 0;
}

// Neither within a normal step forward nor within one backward, in 32-bit wrap-around arithmetic.
bool timestampJumped(uint32_t last, uint32_t now) {
    // A late packet is no jump: from 1000 back to 840 the forward distance is huge, but the
    // backward one is only 160. At 8000 Hz the border lies at about 65 seconds.
    return uint32_t(now - last) > kMaxForwardStep && uint32_t(last - now) >= kMinBackwardJump;
}

// Appends to a fixed buffer and counts what would not fit, as snprintf does.
struct Writer {
    char* buffer;
    size_t size;
    // Length of the whole text, including what was not stored, so it can exceed size.
    size_t length;

    void put(char ch) {
        // The last byte stays reserved for the terminator; a null buffer only measures.
        if (buffer != nullptr && length + 1 < size) buffer[length] = ch;
        ++length;
    }
    void put(const char* text) {
        while (*text != '\0') put(*text++);
    }
    void finish() {
        if (buffer == nullptr || size == 0) return;
        // Text that was cut ends in the last byte: with size 8 and length 20 the terminator goes
        // to index 7.
        buffer[length < size ? length : size - 1] = '\0';
    }
};

// Quotes, backslashes and control characters are escaped so that no text can break the JSON; with a limit, an
// escape that would not fit is left out and ends the copy.
void putText(Writer& w, const char* text, size_t limit) {
    size_t used = 0;
    for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
        // Where char is signed, bytes from 0x80 up would be negative and be taken for control
        // characters below.
        const unsigned char ch = static_cast<unsigned char>(*p);
        char escaped[8];
        if (ch == '"' || ch == '\\') {
            escaped[0] = '\\';
            escaped[1] = char(ch);
            escaped[2] = '\0';
        } else if (ch < 0x20) {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(ch));
        } else {
            escaped[0] = char(ch);
            escaped[1] = '\0';
        }
        const size_t n = std::strlen(escaped);
        // The limit counts escaped bytes: with 254 of 255 used, a quote needs two and ends the
        // copy.
        if (used + n > limit) break;
        w.put(escaped);
        used += n;
    }
}

void putUnsigned(Writer& w, unsigned long long value) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%llu", value);
    w.put(digits);
}

void putTime(Writer& w, int64_t sec, int64_t usec) {
    char text[48];
    std::snprintf(text, sizeof text, "%lld.%lld", static_cast<long long>(sec), static_cast<long long>(usec));
    w.put(text);
}

// Four decimals, truncated; values are clamped far beyond anything a stream gives so that the conversion to an
// integer stays defined.
void putFixed(Writer& w, double value) {
    constexpr double kLargest = 1e14;
    // NaN fails every comparison, so it would slip past the clamp below.
    if (std::isnan(value)) value = 0;
    const bool negative = value < 0;
    double magnitude = negative ? -value : value;
    if (magnitude > kLargest) magnitude = kLargest;
    const long long whole = static_cast<long long>(magnitude);
    // 12.34567 becomes 123456 after scaling, and the remainder 3456 prints as 12.3456. The clamp
    // keeps the product at 1e18 or less, which fits a long long.
    const long long decimals = static_cast<long long>(magnitude * 10000) % 10000;
    char text[48];
    // The sign is dropped when truncation leaves zero, so -0.00001 prints as 0.0000.
    std::snprintf(text, sizeof text, "%s%lld.%04lld", negative && (whole != 0 || decimals != 0) ? "-" : "", whole,
                  decimals);
    w.put(text);
}

// Leaves the value's quote open; the caller writes the value and then the closing quote. The key
// is not escaped, so it must need no escaping.
void member(Writer& w, const char* key, bool first) {
    if (!first) w.put(", ");
    w.put('"');
    w.put(key);
    w.put("\":\"");
}

}  // namespace

extern "C" {

// The caller owns the result and releases it with vqr_destroy. Zeroed memory means unset texts, an
// empty interval and a period of 0, which turns periodic reports off.
int vqr_new(vqr_collector** out) {
    if (out == nullptr) return -1;
    *out = static_cast<vqr_collector*>(std::calloc(1, sizeof(vqr_collector)));
    if (*out == nullptr) return -1;
    (*out)->clock_rate = 8000;
    return 0;
}

void vqr_destroy(vqr_collector* collector) {
    if (collector == nullptr) return;
    for (char* text : {collector->key, collector->cp, collector->dir, collector->eqp, collector->from, collector->to,
                       collector->fmt})
        std::free(text);
    std::free(collector);
}

void vqr_set_property(char** field, const char* value) {
    if (field == nullptr) return;
    // The old text goes first, so value must not point into it. A null value clears the field.
    std::free(*field);
    *field = value != nullptr ? strdup(value) : nullptr;
}

// Splits the session key at its first dash into a key and a start time in seconds. "abc-1000" with
// elapsedMs 2500 gives key "abc" and base_sec 1002, which is then tied to nowMs.
void vqr_set_session_key(vqr_collector* collector, const char* sessionKey, uint32_t elapsedMs, uint32_t nowMs) {
    if (collector == nullptr || sessionKey == nullptr) return;
    const char* dash = std::strchr(sessionKey, '-');
    const size_t keyLength = dash != nullptr ? size_t(dash - sessionKey) : std::strlen(sessionKey);
    char* key = static_cast<char*>(std::malloc(keyLength + 1));
    // Nothing has been changed yet, so a failed allocation leaves the old key and time base in
    // place.
    if (key == nullptr) return;
    std::memcpy(key, sessionKey, keyLength);
    key[keyLength] = '\0';
    std::free(collector->key);
    collector->key = key;

    int64_t secondsValue = 0;
    if (dash != nullptr) {
        for (const char* p = dash + 1; *p >= '0' && *p <= '9'; ++p) {
            // Tested before multiplying, so that ten times the value plus a digit cannot pass
            // kMaxSeconds.
            if (secondsValue > (kMaxSeconds - 9) / 10) {
                secondsValue = kMaxSeconds;
                break;
            }
            secondsValue = secondsValue * 10 + (*p - '0');
        }
    }
    collector->base_sec = secondsValue + int64_t(elapsedMs / 1000);
    collector->base_ms = nowMs;
}

void vqr_on_rtp(vqr_collector* c, uint32_t nowMs, const void* packet, size_t length, int* reported) {
    if (reported != nullptr) *reported = 0;
    // 12 bytes is the fixed RTP header, the only part read here.
    if (c == nullptr || packet == nullptr || length < 12) return;
    const uint8_t* p = static_cast<const uint8_t*>(packet);
    if ((p[0] >> 6) != 2) return;
    const uint16_t seq = uint16_t((p[2] << 8) | p[3]);
    const uint32_t ts = be32(p + 4);
    const uint32_t ssrc = be32(p + 8);
    const TimeValue now = onTimeBase(c, nowMs);
    const double t = seconds(now);

    // Runs before the packet is counted, so the packet that ends an interval becomes the first of
    // the next. Without a reported pointer no interval is ended here.
    if (reported != nullptr && c->count > 0) {
        if (ssrc != c->ssrc || timestampJumped(c->last_ts, ts)) {
            // An interval of ten packets or fewer is dropped without a report when the stream
            // changes.
            if (c->count >= 11) {
                *reported = 1;
                vqr_make_report(c, nowMs);
            }
            resetInterval(c);
        } else if (c->period != 0 &&
                   uint64_t(uint32_t(c->last_arrival - c->first_arrival)) >= uint64_t(c->period) * 1000) {
            *reported = 1;
            // The period is in seconds and is held against the arrivals already counted: with 10,
            // the first packet after a span of 10000 ms triggers the report.
            vqr_make_report(c, nowMs);
            resetInterval(c);
        }
    }

    // The count before this packet is also the number of gaps measured once it is added, hence the
    // divisor of the average.
    const uint32_t before = c->count++;
    if (before == 0) {
        c->start_sec = now.sec;
        c->start_usec = now.usec;
        c->ssrc = ssrc;
        c->first_ts = ts;
        c->first_arrival = nowMs;
        c->first_seq = seq;
    } else {
        const double rate = double(clockRate(c));
        // How far the arrival gap strays from the timestamp gap, in seconds: at 8000 Hz, 160 ticks
        // are 20 ms, so a packet arriving 25 ms after the last gives 0.005.
        const double d = std::fabs((t - c->last_arrival_time) - (double(ts) / rate - double(c->last_ts) / rate));
        // The smoothed jitter of RFC 3550, moving a sixteenth of the way to each new difference.
        c->jitter += (d - c->jitter) * 0.0625;
        c->diff_sum += d;
        c->avg_diff = c->diff_sum / double(before);
        if (d > c->max_diff) c->max_diff = d;
    }
    c->last_arrival_time = t;
    c->last_ts = ts;
    c->last_seq = seq;
    c->last_arrival = nowMs;
}

// Copies the interval into the report fields without clearing it; vqr_on_rtp resets it afterwards.
// Each call raises seqnum, even for an empty interval.
void vqr_make_report(vqr_collector* c, uint32_t nowMs) {
    if (c == nullptr) return;
    const TimeValue stop = onTimeBase(c, nowMs);
    c->report_start_sec = c->start_sec;
    c->report_start_usec = c->start_usec;
    c->report_stop_sec = stop.sec;
    c->report_stop_usec = stop.usec;
    c->report_ssrc = c->ssrc;
    c->report_count = c->count;
    // An interval without packets expected none; the sequence fields are only zeros then.
    const uint32_t expected = c->count == 0 ? 0 : uint32_t(uint16_t(c->last_seq - c->first_seq + 1));
    // The 16-bit arithmetic above follows a sequence wrap: first 65534 and last 3 expect 6
    // packets, so 5 counted means 1 lost. Duplicates can lift the count above the expected number,
    // which then reports no loss instead of wrapping around.
    c->report_lost = expected >= c->count ? expected - c->count : 0;
    c->report_plost = expected != 0 ? double(c->report_lost) / double(expected) : 0.0;
    // The interval keeps seconds; the report holds milliseconds.
    c->report_jitter = c->jitter * 1000;
    c->report_jitter_max = c->max_diff * 1000;
    c->report_jitter_avg = c->avg_diff * 1000;
    ++c->seqnum;
}

// Returns the full length without the terminator even if the buffer was too small, so a call with
// a null buffer tells the size needed, less one byte. A null collector gives an empty text and 0.
int vqr_make_json(const vqr_collector* c, char* buffer, size_t size) {
    Writer w{buffer, size, 0};
    if (c == nullptr) {
        w.finish();
        return 0;
    }
    w.put('{');
    member(w, "key", true);
    putText(w, c->key, SIZE_MAX);
    w.put('"');
    member(w, "cp", false);
    putText(w, c->cp, SIZE_MAX);
    w.put('"');
    member(w, "dir", false);
    putText(w, c->dir, SIZE_MAX);
    w.put('"');
    member(w, "eqp", false);
    putText(w, c->eqp, SIZE_MAX);
    w.put('"');
    member(w, "from", false);
    putText(w, c->from, kMaxAddressBytes);
    w.put('"');
    member(w, "to", false);
    putText(w, c->to, kMaxAddressBytes);
    w.put('"');
    member(w, "fmt", false);
    putText(w, c->fmt, SIZE_MAX);
    w.put('"');
    member(w, "seqnum", false);
    putUnsigned(w, c->seqnum);
    w.put('"');
    member(w, "start", false);
    putTime(w, c->report_start_sec, c->report_start_usec);
    w.put('"');
    member(w, "stop", false);
    putTime(w, c->report_stop_sec, c->report_stop_usec);
    w.put('"');
    member(w, "rx_count", false);
    putUnsigned(w, c->report_count);
    w.put('"');
    member(w, "rx_lost", false);
    putUnsigned(w, c->report_lost);
    w.put('"');
    member(w, "rx_plost", false);
    putFixed(w, c->report_plost);
    w.put('"');
    member(w, "rx_jitter", false);
    putFixed(w, c->report_jitter);
    w.put('"');
    member(w, "rx_jitter_max", false);
    putFixed(w, c->report_jitter_max);
    w.put('"');
    member(w, "rx_jitter_avg", false);
    putFixed(w, c->report_jitter_avg);
    w.put("\"}");
    w.finish();
    return w.length > size_t(INT_MAX) ? INT_MAX : int(w.length);
}

}  // extern "C"
