#pragma once

#include <cstdint>

namespace NCrypt {

// A digest computation. Objects are used by one thread at a time; no call fails.
class IHash {
public:
    virtual ~IHash() = default;
    // Starts a new digest; needed after final before the object is fed again.
    virtual void reset() = 0;
    // A negative length is a misuse and raises an Exception.
    virtual void update(const void* data, int32_t length) = 0;
    // Writes the digest (the hash's digest length in bytes) to destination.
    virtual void final(void* destination) = 0;
};

}  // namespace NCrypt
