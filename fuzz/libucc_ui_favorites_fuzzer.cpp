// Feeds arbitrary bytes as favourites records, with local changes in between, through the favourites manager.
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/FavoritesMgr.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"

#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Never connected: nothing is written, only merged.
class FuzzClient final : public UCC::UI::AClient {
public:
    explicit FuzzClient(boost::asio::io_context& io) : AClient(io, 0, "") {}
    void ioPostUICall(const boost::function<void()>&) override {}
    void onConnectionChanged(UCC::ConnectionState) override {}
    void onError(UCC::Error*) override {}
};

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static boost::asio::io_context* io = new boost::asio::io_context();
    static FuzzClient* client = new FuzzClient(*io);
    UCC::UI::FavoritesMgr favorites(client->netClient());
    // Each chunk: a command byte, then a record of up to 255 bytes or a chat to add or remove.
    size_t at = 0;
    uint64_t version = 0;
    while (at < size) {
        const uint8_t op = data[at++];
        const size_t length = std::min<size_t>(size - at, op & 0x3 ? 16 : data[at - 1] >> 2);
        const uint8_t* chunk = data + at;
        at += length;
        if ((op & 0x3) == 0) {
            const auto before = favorites.added();
            favorites.onNewUserData(++version, chunk, uint32_t(length));
            // Every entry of the record is a favourite unless it was removed here.
            for (const auto& chat : UCC::UI::FavoritesMgr::decode(chunk, uint32_t(length)))
                check(favorites.favorites().count(chat) || favorites.deleted().count(chat));
            for (const auto& chat : before) check(favorites.favorites().count(chat) || !favorites.added().count(chat));
        } else if (length == 16) {
            const auto chats = UCC::UI::FavoritesMgr::decode(chunk, 16);
            if ((op & 0x3) == 1)
                favorites.doAddChat(chats[0]);
            else
                favorites.doDelChat(chats[0]);
        }
        for (const auto& chat : favorites.added()) check(favorites.favorites().count(chat) == 1);
        for (const auto& chat : favorites.deleted()) check(favorites.favorites().count(chat) == 0);
    }
    return 0;
}
