#pragma once

#include "cvn_common/Utils/ThreadSafety.h"

#include <cstdint>
#include <map>
#include <shared_mutex>
#include <string>

namespace rz::web {

// The two keys every reader and writer of the token cache uses.
inline constexpr char kAccessTokenKey[] = "access_token";
inline constexpr char kRefreshTokenKey[] = "refresh_token";

// The token cache of one web-services implementation. Any thread; each operation is atomic by itself.
class Cache {
public:
    Cache() = default;
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

    // The value under the key, or empty text when the key is absent.
    std::string get(const std::string& key) const;
    // Stores every pair; keys not in pairs keep their values.
    void set(const std::map<std::string, std::string>& pairs);
    void reset();
    // Makes the pairs the whole content, under one lock: no reader ever finds the cache between its old and its new
    // content (empty, for instance).
    void replace(const std::map<std::string, std::string>& pairs);

    // Counts the changes of the cache: a writer that read the cache earlier can tell whether anyone wrote since.
    uint64_t generation() const;
    // Stores the pairs only when nothing changed since generation was read; true when stored.
    bool setIfUnchanged(uint64_t generation, const std::map<std::string, std::string>& pairs);

private:
    bool storeLocked(const std::map<std::string, std::string>& pairs) REQUIRES(m_mutex);

    mutable Utils::SharedMutex m_mutex;
    std::map<std::string, std::string> m_entries GUARDED_BY(m_mutex);
    uint64_t m_generation GUARDED_BY(m_mutex) = 0;
};

// A record that can be stored into and loaded from the cache. Never deleted through this base; the destructor is
// virtual all the same because AccessTokenCache is both a record of its own and the base of most others.
class CachedParameters {
public:
    virtual void serialize(Cache& cache) const = 0;
    virtual void deserialize(const Cache& cache) = 0;

protected:
    CachedParameters() = default;
    CachedParameters(const CachedParameters&) = default;
    CachedParameters& operator=(const CachedParameters&) = default;
    virtual ~CachedParameters() = default;
};

// The token pair a request carries; the first base of most parameter records.
class AccessTokenCache : public CachedParameters {
public:
    // Writes the non-empty tokens of the record. An empty refresh token never replaces a cached one.
    void serialize(Cache& cache) const override;
    // Fills an empty access token (and with it the refresh token) from the cache when use_cache is set.
    void deserialize(const Cache& cache) override;
    // As serialize, but only when the cache did not change since generation was read: a pair renewed meanwhile
    // is newer than this record's. True when written (or when there was nothing to write).
    bool serializeIfUnchanged(Cache& cache, uint64_t generation) const;

    bool use_cache = true;
    std::string access_token;
    std::string refresh_token;

private:
    std::map<std::string, std::string> pairsToStore() const;
};

}  // namespace rz::web
