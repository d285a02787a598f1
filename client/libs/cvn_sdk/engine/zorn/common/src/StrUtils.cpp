#include "cvn_common/Utils/StrUtils.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/CloseOnExec.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

namespace Utils {

std::string& _strcatf(std::string& out, const char* format, va_list args) {
    char buffer[1024];
    va_list copy;
    va_copy(copy, args);
    int needed = std::vsnprintf(buffer, sizeof(buffer), format, copy);
    va_end(copy);
    if (needed < 0) return out;
    if (needed <= 1022) return out.append(buffer, size_t(needed));
    // Too long for the stack buffer: format straight into the enlarged string.
    size_t oldSize = out.size();
    out.resize(oldSize + size_t(needed) + 1);
    std::vsnprintf(out.data() + oldSize, size_t(needed) + 1, format, args);
    out.resize(oldSize + size_t(needed));
    return out;
}

std::string& strcatf(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    _strcatf(out, format, args);
    va_end(args);
    return out;
}

namespace {

uint8_t nibble(char c) {
    if (c >= '0' && c <= '9') return uint8_t(c - '0');
    if (c >= 'a' && c <= 'f') return uint8_t(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return uint8_t(c - 'A' + 10);
    return uint8_t(c) & 0x0F;  // Not validated: the nibble is meaningless.
}

}  // namespace

uint32_t hex2bin(const char* text, uint32_t length, void* destination) {
    auto* out = static_cast<uint8_t*>(destination);
    uint32_t count = length / 2;
    for (uint32_t i = 0; i < count; ++i) out[i] = uint8_t(nibble(text[2 * i]) << 4 | nibble(text[2 * i + 1]));
    if (length % 2) LOGF(Log::PNC, "hex2bin remain %u chars", 1u);
    return count;
}

uint32_t hex2bin(const char* text, void* destination) {
    return hex2bin(text, uint32_t(std::strlen(text)), destination);
}

char* ip2str(char* buffer, size_t bufferSize, uint32_t address) {
    std::snprintf(buffer, bufferSize, "%i.%i.%i.%i", int(address >> 24), int((address >> 16) & 0xFF),
                  int((address >> 8) & 0xFF), int(address & 0xFF));
    return buffer;
}

uint32_t str2ip(const char* text, uint32_t length) {
    uint32_t result = 0;
    uint32_t i = 0;
    for (int group = 0; group < 4; ++group) {
        uint32_t value = 0;
        while (i < length && text[i] >= '0' && text[i] <= '9') value = value * 10 + uint32_t(text[i++] - '0');
        if (i < length && text[i] == '.') ++i;
        result = result * 256 + value;
    }
    return result;
}

uint32_t str2ip(const char* text) { return str2ip(text, uint32_t(std::strlen(text))); }

void ip62str(char* out, const uint8_t address[16]) {
    uint16_t groups[8];
    for (int i = 0; i < 8; ++i) groups[i] = uint16_t(address[2 * i] << 8 | address[2 * i + 1]);
    int bestStart = -1, bestLength = 0;
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int start = i;
        while (i < 8 && groups[i] == 0) ++i;
        if (i - start >= 2 && i - start > bestLength) {
            bestStart = start;
            bestLength = i - start;
        }
    }
    char* p = out;
    for (int i = 0; i < 8; ++i) {
        if (i == bestStart) {
            *p++ = ':';
            if (i == 0) *p++ = ':';
            i += bestLength - 1;
            continue;
        }
        p += std::sprintf(p, "%x", groups[i]);
        if (i < 7) *p++ = ':';
    }
    *p = '\0';
}

void setThreadPriotity(std::thread::native_handle_type thread, int priority) {
    int lowest = sched_get_priority_min(SCHED_FIFO);
    int highest = sched_get_priority_max(SCHED_FIFO);
    sched_param param{};
    switch (priority) {
        case 1:
            param.sched_priority = lowest;
            break;
        case 2:
            param.sched_priority = (lowest + highest) / 2;
            break;
        case 3:
            param.sched_priority = highest;
            break;
        default:
            return;
    }
    if (int error = pthread_setschedparam(thread, SCHED_FIFO, &param); error != 0)
        LOGF(Log::FLT, "Can't set setThreadPriotity: %i", error);
}

FILE* fopenUTF8(const char* path, const char* mode) { return std::fopen(path, closeOnExecMode(mode).c_str()); }

FILE* fopen64UTF8(const char* path, const char* mode) { return fopen64(path, closeOnExecMode(mode).c_str()); }

namespace {

// The C++ library opens file streams without close-on-exec and shows no descriptor; its file buffer keeps the
// descriptor in a member that a derived class may name.
struct FileBufDescriptor : std::filebuf {
    static int of(std::filebuf& buffer) { return (buffer.*&FileBufDescriptor::_M_file).fd(); }
};

}  // namespace

bool ofOpenUTF8(std::ofstream& stream, const char* path, std::ios_base::openmode mode) {
    stream.open(path, mode | std::ios_base::out);
    if (!stream.is_open()) return false;
    // A child process (the pages' web process, a helper) never holds the file.
    const int fd = FileBufDescriptor::of(*stream.rdbuf());
    markCloseOnExec(fd);
    return true;
}

bool ifOpenUTF8(std::ifstream& stream, const char* path, std::ios_base::openmode mode) {
    stream.open(path, mode);
    return stream.is_open();
}

int unlinkUTF8(const char* path) { return ::unlink(path); }

std::string getStackTrace() { return {}; }

}  // namespace Utils
