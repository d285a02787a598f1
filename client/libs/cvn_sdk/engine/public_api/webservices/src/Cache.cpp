#include "cvn_webservices/rz/web/Cache.h"

#include <mutex>

namespace rz::web {

std::string Cache::get(const std::string& key) const {
    Utils::ReadLock lock(m_mutex);
    const auto it = m_entries.find(key);
    return it == m_entries.end() ? std::string() : it->second;
}

void Cache::set(const std::map<std::string, std::string>& pairs) {
    Utils::WriteLock lock(m_mutex);
    storeLocked(pairs);
}

void Cache::reset() {
    Utils::WriteLock lock(m_mutex);
    if (m_entries.empty()) return;
    m_entries.clear();
    ++m_generation;
}

void Cache::replace(const std::map<std::string, std::string>& pairs) {
    Utils::WriteLock lock(m_mutex);
    if (m_entries == pairs) return;
    m_entries = pairs;
    ++m_generation;
}

uint64_t Cache::generation() const {
    Utils::ReadLock lock(m_mutex);
    return m_generation;
}

bool Cache::setIfUnchanged(uint64_t generation, const std::map<std::string, std::string>& pairs) {
    Utils::WriteLock lock(m_mutex);
    if (generation != m_generation) return false;
    storeLocked(pairs);
    return true;
}

bool Cache::storeLocked(const std::map<std::string, std::string>& pairs) {
    bool changed = false;
    for (const auto& [key, value] : pairs) {
        auto [it, inserted] = m_entries.try_emplace(key, value);
        if (inserted) {
            changed = true;
        } else if (it->second != value) {
            it->second = value;
            changed = true;
        }
    }
    // Equal values are not a change, so a write-back of an unchanged pair never hides a renewal.
    if (changed) ++m_generation;
    return changed;
}

std::map<std::string, std::string> AccessTokenCache::pairsToStore() const {
    std::map<std::string, std::string> pairs;
    if (!access_token.empty()) pairs[kAccessTokenKey] = access_token;
    if (!refresh_token.empty()) pairs[kRefreshTokenKey] = refresh_token;
    return pairs;
}

void AccessTokenCache::serialize(Cache& cache) const {
    const auto pairs = pairsToStore();
    if (!pairs.empty()) cache.set(pairs);
}

bool AccessTokenCache::serializeIfUnchanged(Cache& cache, uint64_t generation) const {
    const auto pairs = pairsToStore();
    if (pairs.empty()) return true;
    return cache.setIfUnchanged(generation, pairs);
}

void AccessTokenCache::deserialize(const Cache& cache) {
    if (!use_cache || !access_token.empty()) return;
    std::string access = cache.get(kAccessTokenKey);
    std::string refresh = cache.get(kRefreshTokenKey);
    if (access.empty()) return;
    access_token = std::move(access);
    refresh_token = std::move(refresh);
}

}  // namespace rz::web
