#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc/UCP/ChatID.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/ASearchResult.h"
#include "cvn_libucc_ui/UCC/UI/MessageInfo.h"
#include "cvn_libucc_ui/UCC/UI/MessagesHistory.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

namespace UCC::UI {

class NetClient;

// One search of one chat's messages on the service, page by page, with a result per found message. The network
// client's list holds a reference until close. UI thread only.
class ASearchRequest : public RefObj {
public:
    enum SearchContentType : uint32_t { Any = 0, Message = 1, File = 2, Url = 3 };

    // The third value is not used.
    ASearchRequest(NetClient* netClient, const UCP::ChatID& chatId, uint64_t unused);
    ~ASearchRequest() override;

    virtual AMessage* createMessage(const MessageInfo& info);
    virtual ASearchResult* createResult(AMessage* found);
    virtual void onNewMessage(AMessage* message);
    virtual void onSearchFinished(uint32_t count);
    virtual void onSearchFailed(uint32_t code, const std::string& text);

    void search(const std::string& text, uint32_t contentType, uint32_t count, const std::string& extension);
    void loadMore(uint32_t count);
    ASearchResult* getResultFor(uint64_t ts);
    void onClientReady();
    void close();
    void reset();
    void sendRequest();
    void onMessage(const MessageInfo& info);
    void onSearchStatus(const UCC::ProgressStatus& status);

    bool isEndReached() const { return m_endReached; }
    bool isClosed() const { return m_closed; }
    uint32_t pendingCount() const { return m_pending; }
    uint64_t anchor() const { return m_anchor; }
    const MessagesHistory& found() const { return m_found; }

    // The network client's list of searches, written by the client only.
    ASearchRequest* prev = nullptr;
    ASearchRequest* next = nullptr;

    static std::atomic<int> s_objectsCount;

protected:
    RefObj::Ptr<NetClient> m_netClient;
    UCP::ChatID m_chatId;
    MessagesHistory m_found;
    std::map<uint64_t, RefObj::Ptr<ASearchResult>> m_results;
    uint32_t m_contentType = Any;
    std::string m_text;
    std::string m_extension;
    uint64_t m_anchor = 0;
    uint32_t m_pending = 0;
    // A new search started while a request was in flight.
    bool m_locked = false;
    bool m_endReached = false;
    bool m_closed = false;
};

}  // namespace UCC::UI
