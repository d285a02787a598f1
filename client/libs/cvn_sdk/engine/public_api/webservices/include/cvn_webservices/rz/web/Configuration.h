#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace rz::web {

// The web-services configuration; each REST client keeps a copy of its own.
struct Configuration {
    // 0 selects REST v3, 1 REST v4.
    int32_t apiVersion = 0;
    // The HTTPS base address of the REST interface, ending in "/".
    std::string baseUrl;
    std::string clientId;
    // Mixed into request signatures; never logged.
    std::string clientSecret;
};

// The clock correction of signed requests, in seconds. Written on the io thread when the service says a request
// is too old and read by every signing thread, so it is atomic; a signature uses whichever value it reads.
class CurrentTime {
public:
    int64_t get() const { return m_correction.load(std::memory_order_relaxed); }
    void set(int64_t seconds) { m_correction.store(seconds, std::memory_order_relaxed); }

private:
    std::atomic<int64_t> m_correction{0};
};

}  // namespace rz::web
