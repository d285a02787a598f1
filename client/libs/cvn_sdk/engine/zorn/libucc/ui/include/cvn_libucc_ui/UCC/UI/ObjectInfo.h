#pragma once

#include "cvn_common/RefObj.h"

#include <atomic>
#include <cstdint>

namespace UCC::UI {

class NetClient;
class Resolver;

// Something a resolver keeps and publishes: a user, a guest or a chat. The io-side object is only ever touched
// on the chat io thread; the UI thread gets snapshots (clone4UI) and merges them with ui_updateUI.
class AObjectInfo : public RefObj {
public:
    enum Type : uint32_t { User = 1, Guest = 2, Chat = 3 };
    enum Flag : uint32_t {
        Resolved = 0x001,
        Unlocked = 0x002,
        Published = 0x004,
        FromResolveAnswer = 0x100,  // chats only
        Removed = 0x200,
        Stale = 0x400,
        ReResolveDue = 0x800,
    };

    explicit AObjectInfo(Type type);
    AObjectInfo(const AObjectInfo& other);
    ~AObjectInfo() override;
    AObjectInfo& operator=(const AObjectInfo&) = delete;

    virtual bool isNeedResolveRequest() const;
    // Re-evaluates whether the object is complete.
    virtual void verifyObject(Resolver* resolver) = 0;
    // Sets the unlocked bit; true when a publish is due.
    virtual bool doUnlock();
    virtual AObjectInfo* clone4UI() const = 0;
    // UI thread, on a snapshot.
    virtual void ui_updateUI(NetClient* netClient, uint64_t personaUID) = 0;
    virtual void syncUI2(Resolver* resolver);

    // Posts a snapshot to the UI thread when the object is resolved, unlocked and not yet published.
    void syncUI(Resolver* resolver);

    Type type() const { return m_type; }
    uint32_t roId() const { return m_roId; }
    uint32_t flags() const { return m_flags; }
    bool isResolved() const { return m_flags & Resolved; }
    void setFlags(uint32_t bits) { m_flags |= bits; }
    void clearFlags(uint32_t bits) { m_flags &= ~bits; }

    static std::atomic<int> s_objectsCount;

private:
    const Type m_type;
    const uint32_t m_roId;
    uint32_t m_flags = 0;
};

}  // namespace UCC::UI
