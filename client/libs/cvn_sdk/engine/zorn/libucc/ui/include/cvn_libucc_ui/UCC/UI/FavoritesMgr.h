#pragma once

#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc/UCP/ChatID.h"

#include <cstdint>
#include <set>
#include <vector>

namespace UCC::UI {

class NetClient;

// The user's favourite chats, kept on the service as user-data record 1 (16 bytes per chat, ascending), merged
// with the changes made here and written back one write at a time. Io thread only, apart from ui_setChat.
class FavoritesMgr {
public:
    // The network client owns this manager.
    explicit FavoritesMgr(NetClient* netClient);
    FavoritesMgr(const FavoritesMgr&) = delete;
    FavoritesMgr& operator=(const FavoritesMgr&) = delete;

    // UI thread; posts io_setChat.
    void ui_setChat(const UCP::ChatID& chat, bool favorite);

    void io_setChat(const UCP::ChatID& chat, bool favorite);
    void doAddChat(const UCP::ChatID& chat);
    void doDelChat(const UCP::ChatID& chat);
    void flush();
    // A record the service pushed, or the one just written; a trailing part shorter than an entry is ignored.
    void onNewUserData(uint64_t version, const uint8_t* data, uint32_t length);
    // The answer to a write; the new version comes in the status's time.
    void onProgress(uint32_t requestId, const UCC::ProgressStatus& status);
    void onClientConnected();
    void onClientDisconnected();

    const std::set<UCP::ChatID>& favorites() const { return m_favorites; }
    const std::set<UCP::ChatID>& added() const { return m_added; }
    const std::set<UCP::ChatID>& deleted() const { return m_deleted; }
    uint64_t version() const { return m_version; }
    uint32_t pendingRequest() const { return m_pendingRequest; }

    // The record as written: each chat's two words, little-endian.
    static std::vector<uint8_t> encode(const std::vector<UCP::ChatID>& chats);
    static std::vector<UCP::ChatID> decode(const uint8_t* data, uint32_t length);

private:
    // The chat's record in the main resolver takes the flag, and with it the UI's copy.
    void markChat(const UCP::ChatID& chat, bool favorite);

    NetClient* m_netClient;  // Owns us.
    std::set<UCP::ChatID> m_favorites;
    uint64_t m_version = 0;
    std::set<UCP::ChatID> m_added;
    std::set<UCP::ChatID> m_deleted;
    std::vector<UCP::ChatID> m_sendBuffer;
    uint32_t m_pendingRequest = 0;
    // After a "version expired" answer nothing is written until a newer record arrives: writing the same
    // stale version again would only be refused again.
    bool m_staleVersion = false;
};

}  // namespace UCC::UI
