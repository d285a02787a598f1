/*
 * Keeps one found message and grows the context around it in two directions. Each direction has
 * its own LoadState, so progress one way is tracked apart from the other, and loadMore and
 * sendRequest take the state to work on by reference. A load's outcome arrives with a flag for its
 * direction, while onMessage gets the messages without one.
 */
#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc/UCP/ChatID.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/MessageInfo.h"
#include "cvn_libucc_ui/UCC/UI/MessagesHistory.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace UCC::UI {

class NetClient;

// One found message with the messages around it, loaded earlier and later on request. UI thread only.
class ASearchResult : public RefObj {
public:
    struct LoadState {
        bool earlier = false;
        // 0: no request outstanding.
        uint32_t requested = 0;
        // Starts true, so a direction not yet asked for counts as having more.
        bool more = true;
        uint64_t anchor = 0;
    };

    ASearchResult(NetClient* netClient, const UCP::ChatID& chatId, AMessage* found);
    ~ASearchResult() override;

    virtual AMessage* createMessage(const MessageInfo& info);
    virtual void onNewMessage(AMessage* message);
    virtual void onLoadFinished(bool earlier, uint32_t count);
    virtual void onLoadFailed(bool earlier, uint32_t code, const std::string& text);

    void loadMorePrev(uint32_t count);
    void loadMoreNext(uint32_t count);
    void onClientReady();
    void sendRequest(LoadState& state);
    void onMessage(const MessageInfo& info);
    void onLoadStatus(bool earlier, const UCC::ProgressStatus& status);

    const MessagesHistory& messages() const { return m_messages; }
    AMessage* found() const { return m_found; }
    const LoadState& earlierState() const { return m_earlier; }
    const LoadState& laterState() const { return m_later; }

    static std::atomic<int> s_objectsCount;

protected:
    void loadMore(LoadState& state, uint32_t count);

    // A counted reference: the client stays alive while this result holds it.
    RefObj::Ptr<NetClient> m_netClient;
    UCP::ChatID m_chatId;
    MessagesHistory m_messages;
    // A copy; also the first of the context messages.
    AMessage* m_found = nullptr;
    // Both states begin with the same defaults, so this one differs from m_later only once its
    // earlier flag is set.
    LoadState m_earlier;
    LoadState m_later;
};

}  // namespace UCC::UI
