#pragma once

#include "cvn_libucc/UCP/PKT/KVPacket.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/Resolver.h"
#include "cvn_libucc_ui/UCC/UI/UCCRequest.h"

namespace UCC::UI {

// A chat whose details come from resolve answers.
class UCPChatInfo : public AChatInfo {
public:
    // The type follows the id: 0 for no chat, else the id's top four bits plus one (1 for a private chat).
    explicit UCPChatInfo(const UCC::UserChatID& id);
    UCPChatInfo(const UCC::UserChatID& id, uint32_t type);

    // A newer version replaces the details; an older or equal one brings only flags, read marks and the last
    // phone call. Either way the chat counts as answered.
    void moveInfo(Info& value, Resolver* resolver, uint64_t touchTime);

    static uint32_t typeOf(const UCC::UserChatID& id);
};

// A user whose details come from resolve answers, or at once unless the network client asks for them.
class UCPUserInfo : public ANetUserInfo {
public:
    UCPUserInfo(uint64_t uid, const UCC::RosterContactInfo* roster, NetClient* netClient);

    // Without overwrite an empty text keeps what is stored. Only real changes need a new snapshot.
    void moveInfo(Info& value, bool overwrite);
};

// The resolver every persona uses: it asks the chat service for what is missing.
class DefaultResolver : public Resolver {
public:
    explicit DefaultResolver(NetClient* netClient);

    ANetUserInfo* newUserInfo(uint64_t uid, const UCC::RosterContactInfo* roster) override;
    AChatInfo* newChatInfo(const UCC::UserChatID& id) override;
    AGuestInfo* newGuestInfo(AChatInfo* chat, uint64_t guestId) override;
    bool onUserInfo(uint64_t uid, UCP::PKT::KVPacket::Iterator& it, bool logAsError, bool republish) override;
    bool doResolve() override;
    void cancelRequest() override;

    // The id of the request in flight, 0 when none; an answer with another id is ignored.
    uint32_t pendingRequestId() const { return m_pendingRequestId; }

private:
    uint32_t m_pendingRequestId = 0;
};

// One batched resolve request and the merge of its answer. Io thread.
class UCPResolveRequest : public UCCRequest {
public:
    explicit UCPResolveRequest(DefaultResolver* resolver);
    ~UCPResolveRequest() override;

    void addUserID(uint64_t uid);
    void addChatID(const UCC::UserChatID& id);
    bool hasRecords() const { return m_records != 0; }

    void onOk(UCP::PKT::Ok* packet) override;
    void onError(UCC::ProgressStatus& status) override;

    // Reads one user record up to and past its delimiter.
    static void LoadUserInfo(AUserInfo::Info& value, UCP::PKT::KVPacket::Iterator& it);
    // Reads one chat record up to and past its delimiter; false when it named no chat. With a resolver the
    // record's guests are asked of it, each with the details the record brings.
    static bool loadChatInfo(UCP::PKT::KVPacket::Iterator& it, AChatInfo::Info& value, uint64_t& touchTime,
                             uint64_t defaultOwner, Resolver* resolver = nullptr);

private:
    void loadUserInfo(UCP::PKT::KVPacket::Iterator& it);

    RefObj::Ptr<DefaultResolver> m_resolver;
    uint32_t m_records = 0;
};

}  // namespace UCC::UI
