/*
 * Draws bytes and characters from std::rand, whose state is shared by the whole process.
 * Constructing an object reseeds that state for all users of std::rand.
 */
#include "cvn_common/Utils/Random.h"

#include "cvn_common/Utils/HRClock.h"

#include <cstdlib>
#include <ctime>

namespace Utils {

const ConstString Random::AlphanumericSet("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");

Random::Random() {
    auto address = uint64_t(reinterpret_cast<uintptr_t>(this));
    std::srand(unsigned(uint32_t(address >> 32) ^ uint32_t(HRClock::s_baseMSec) ^ uint32_t(std::time(nullptr))));
}

// RAND_MAX may be as small as 32767, so a second draw, shifted by 16, fills the high bits.
uint32_t Random::next() {
    uint32_t first = uint32_t(std::rand());
    uint32_t second = uint32_t(std::rand());
    return first ^ (second << 16);
}

void Random::fill(void* destination, uint32_t count) {
    auto* out = static_cast<uint8_t*>(destination);
    for (uint32_t i = 0; i < count; ++i) {
        out[i] = uint8_t(std::rand());
        std::rand();
    }
}

// A null or empty alphabet selects the 62 alphanumeric characters. Text already in out is kept.
void Random::append(std::string& out, uint32_t count, const char* alphabet, uint32_t alphabetLength) {
    if (!alphabet || alphabetLength == 0) {
        alphabet = AlphanumericSet.str().data();
        alphabetLength = AlphanumericSet.str().size();
    }
    out.reserve(out.size() + count);
    for (uint32_t i = 0; i < count; ++i) out.push_back(alphabet[next() % alphabetLength]);
}

}  // namespace Utils
