#pragma once

#include "cvn_webservices/rz/web/Cache.h"

#include <cstdint>

namespace rz::web {

// Connects a copy of a token record to the token cache for one adapter call: on entry the copy is completed
// from the cache, on exit its pair is written back, unless the cache changed meanwhile (a renewal that happened
// while the request was being started is newer than this copy). The caller's record is never changed.
template <class Params>
class CacheGuard {
public:
    CacheGuard(Cache& cache, const Params& caller) : cache(cache), params(caller) {
        m_generation = cache.generation();
        static_cast<AccessTokenCache&>(params).deserialize(cache);
    }
    CacheGuard(const CacheGuard&) = delete;
    CacheGuard& operator=(const CacheGuard&) = delete;

    ~CacheGuard() {
        try {
            static_cast<const AccessTokenCache&>(params).serializeIfUnchanged(cache, m_generation);
        } catch (...) {
            // Only an allocation failure can get here; the cache keeps its pair.
        }
    }

    Cache& cache;
    // The adapter reads its inputs from here.
    Params params;

private:
    uint64_t m_generation = 0;
};

}  // namespace rz::web
