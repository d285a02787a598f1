#include "cvn_libucc_ui/UCC/UI/FavoritesMgr.h"

#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/Resolver.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

namespace UCC::UI {

namespace {

constexpr uint32_t kFavoritesKind = 1;
constexpr uint32_t kEntryBytes = 16;

char kindLetter(const UCP::ChatID& chat) { return (chat.w[0] >> 60) == 0 ? 'P' : 'G'; }

uint64_t readU64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

void putU64(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

FavoritesMgr::FavoritesMgr(NetClient* netClient) : m_netClient(netClient) {}

void FavoritesMgr::ui_setChat(const UCP::ChatID& chat, bool favorite) {
    boost::asio::post(m_netClient->io(), [net = RefObj::Ptr<NetClient>(m_netClient, true), chat, favorite] {
        net->favorites().io_setChat(chat, favorite);
    });
}

void FavoritesMgr::io_setChat(const UCP::ChatID& chat, bool favorite) {
    CVN_DCHECK_IO_THREAD(m_netClient->io());
    if (!m_netClient->hasUIClient()) return;
    if (favorite)
        doAddChat(chat);
    else
        doDelChat(chat);
    flush();
    markChat(chat, favorite);
}

void FavoritesMgr::markChat(const UCP::ChatID& chat, bool favorite) {
    Resolver* resolver = m_netClient->io_resolver4chn(0);
    if (!resolver) return;
    if (AChatInfo* info = resolver->requestChat(UCC::UserChatID{chat, m_netClient->myUID()}, 0, false))
        info->syncFavorite(favorite, resolver);
}

void FavoritesMgr::doAddChat(const UCP::ChatID& chat) {
    CVN_DCHECK_IO_THREAD(m_netClient->io());
    if (m_favorites.count(chat)) {
        LOGF(Log::WRN, "UCC::UI::FavoritesMgr::doAddChat chat %c:%llX:%llX already in favorites list", kindLetter(chat),
             static_cast<unsigned long long>(chat.w[0]), static_cast<unsigned long long>(chat.w[1]));
        return;
    }
    m_deleted.erase(chat);
    m_favorites.insert(chat);
    m_added.insert(chat);
}

void FavoritesMgr::doDelChat(const UCP::ChatID& chat) {
    CVN_DCHECK_IO_THREAD(m_netClient->io());
    if (!m_favorites.count(chat)) {
        LOGF(Log::WRN, "UCC::UI::FavoritesMgr::doDelChat chat %c:%llX:%llX not in favorites list", kindLetter(chat),
             static_cast<unsigned long long>(chat.w[0]), static_cast<unsigned long long>(chat.w[1]));
        return;
    }
    m_added.erase(chat);
    m_favorites.erase(chat);
    m_deleted.insert(chat);
}

void FavoritesMgr::flush() {
    CVN_DCHECK_IO_THREAD(m_netClient->io());
    if (!m_netClient->isConnected()) {
        LOGF(Log::EVT, "UCC::UI::FavoritesMgr::flush client not connected");
        return;
    }
    if (m_pendingRequest != 0) {
        LOGF(Log::EVT, "UCC::UI::FavoritesMgr::flush have pending request, wait for response ...");
        return;
    }
    if (m_added.empty() && m_deleted.empty()) {
        LOGF(Log::EVT, "UCC::UI::FavoritesMgr::flush nothing too flush");
        return;
    }
    if (m_staleVersion) {
        LOGF(Log::EVT, "UCC::UI::FavoritesMgr::flush version expired, wait for a newer favorites list");
        return;
    }
    UCC::Client* client = m_netClient->client();
    if (!client) return;
    LOGF(Log::EVT, "UCC::UI::FavoritesMgr::flush new favorites list (add: %i, del: %i) ...", int(m_added.size()),
         int(m_deleted.size()));
    m_sendBuffer.assign(m_favorites.begin(), m_favorites.end());
    const std::vector<uint8_t> record = encode(m_sendBuffer);
    m_pendingRequest = client->setUserData(kFavoritesKind, m_version, record.data(), uint32_t(record.size()));
}

void FavoritesMgr::onNewUserData(uint64_t version, const uint8_t* data, uint32_t length) {
    CVN_DCHECK_IO_THREAD(m_netClient->io());
    std::set<UCP::ChatID> working = std::exchange(m_favorites, {});
    working.insert(m_deleted.begin(), m_deleted.end());
    for (const UCP::ChatID& chat : decode(data, length)) {
        // A chat missing from the working set became a favourite elsewhere.
        if (!working.erase(chat)) markChat(chat, true);
        m_added.erase(chat);
        m_favorites.insert(chat);
    }
    for (const UCP::ChatID& chat : working) {
        if (m_added.count(chat)) continue;
        // Not one this client removed: it stopped being a favourite elsewhere.
        if (!m_deleted.erase(chat)) markChat(chat, false);
    }
    LOGF(Log::EVT, "UCC::FavoritesMgr version updated from %llu to %llu", static_cast<unsigned long long>(m_version),
         static_cast<unsigned long long>(version));
    const bool wasStale = m_staleVersion && version != m_version;
    if (wasStale) m_staleVersion = false;
    m_version = version;
    m_favorites.insert(m_added.begin(), m_added.end());
    for (const UCP::ChatID& chat : m_deleted) m_favorites.erase(chat);
    // The changes held back by a refused write go out on the newer version.
    if (wasStale) flush();
}

void FavoritesMgr::onProgress(uint32_t requestId, const UCC::ProgressStatus& status) {
    CVN_DCHECK_IO_THREAD(m_netClient->io());
    if (requestId != m_pendingRequest) {
        LOGF(Log::PNC, "UCC::FavoritesMgr receive progress cid %u, expected %u", requestId, m_pendingRequest);
        return;
    }
    if (status.status == UCC::ProgressStatus::Done) {
        const std::vector<uint8_t> record = encode(m_sendBuffer);
        onNewUserData(status.time, record.data(), uint32_t(record.size()));
    } else if (status.status == UCC::ProgressStatus::Failed && status.code != 0x10004) {
        LOGF(Log::PNC, "UCC::FavoritesMgr VersionEpired handler not implemented");
        m_staleVersion = true;
    } else {
        LOGF(Log::FLT, "UCC::FavoritesMgr fail save user data: 0x%08X, %s", status.code, status.text.c_str());
    }
    m_pendingRequest = 0;
    flush();
}

void FavoritesMgr::onClientConnected() {
    CVN_DCHECK_IO_THREAD(m_netClient->io());
    flush();
    for (const UCP::ChatID& chat : m_favorites) markChat(chat, true);
}

void FavoritesMgr::onClientDisconnected() {
    CVN_DCHECK_IO_THREAD(m_netClient->io());
    m_pendingRequest = 0;
    // The next session reads the record again.
    m_staleVersion = false;
}

std::vector<uint8_t> FavoritesMgr::encode(const std::vector<UCP::ChatID>& chats) {
    std::vector<uint8_t> out;
    out.reserve(chats.size() * kEntryBytes);
    for (const UCP::ChatID& chat : chats) {
        putU64(out, chat.w[0]);
        putU64(out, chat.w[1]);
    }
    return out;
}

std::vector<UCP::ChatID> FavoritesMgr::decode(const uint8_t* data, uint32_t length) {
    std::vector<UCP::ChatID> chats;
    if (!data) return chats;
    for (uint32_t at = 0; at + kEntryBytes <= length; at += kEntryBytes)
        chats.emplace_back(readU64(data + at), readU64(data + at + 8));
    return chats;
}

}  // namespace UCC::UI
