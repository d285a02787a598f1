#pragma once

#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc/UCC/UserChatID.h"
#include "cvn_libucc_ui/UCC/UI/ObjectInfo.h"

#include <cstdint>
#include <string>

namespace UCC::UI {

// A guest of a chat (a participant without an account) as the resolver knows it. Io thread, apart from
// snapshots.
class AGuestInfo : public AObjectInfo {
public:
    AGuestInfo(const UCC::UserChatID& chat, uint64_t guestId);
    // A snapshot: never pending in a resolver.
    AGuestInfo(const AGuestInfo& other);
    ~AGuestInfo() override;

    void verifyObject(Resolver* resolver) override;
    AObjectInfo* clone4UI() const override;
    void ui_updateUI(NetClient* netClient, uint64_t personaUID) override;
    // Takes the identifier and name and counts as resolved; true when the snapshot is due.
    virtual bool syncInfo(const UCC::GuestInfo& guest);

    const UCC::UserChatID& chat() const { return m_chat; }
    uint64_t guestId() const { return m_guestId; }
    const std::string& identifier() const { return m_identifier; }
    const std::string& name() const { return m_name; }

private:
    friend class Resolver;
    // The resolver's list of guests that wait for details; m_resolver is set while listed.
    AGuestInfo* m_prev = nullptr;
    AGuestInfo* m_next = nullptr;
    const UCC::UserChatID m_chat;
    const uint64_t m_guestId;
    std::string m_identifier;
    std::string m_name;
    Resolver* m_resolver = nullptr;
};

}  // namespace UCC::UI
