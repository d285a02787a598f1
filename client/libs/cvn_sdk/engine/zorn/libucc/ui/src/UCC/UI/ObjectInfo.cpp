#include "cvn_libucc_ui/UCC/UI/ObjectInfo.h"

#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/Resolver.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace UCC::UI {

namespace {

std::atomic<uint32_t> l_maxROId{0};

void l_ui_syncUI(const RefObj::Ptr<NetClient>& netClient, const RefObj::Ptr<AObjectInfo>& snapshot, uint64_t uid) {
    CVN_DCHECK_MAIN_THREAD();
    if (netClient->hasUIClient()) snapshot->ui_updateUI(netClient.get(), uid);
}

}  // namespace

std::atomic<int> AObjectInfo::s_objectsCount{0};

AObjectInfo::AObjectInfo(Type type) : m_type(type), m_roId(++l_maxROId) { ++s_objectsCount; }

AObjectInfo::AObjectInfo(const AObjectInfo& other)
    : RefObj(), m_type(other.m_type), m_roId(other.m_roId), m_flags(other.m_flags) {
    ++s_objectsCount;
}

AObjectInfo::~AObjectInfo() { --s_objectsCount; }

bool AObjectInfo::isNeedResolveRequest() const { return !(m_flags & Resolved); }

bool AObjectInfo::doUnlock() {
    m_flags |= Unlocked;
    return !(m_flags & Published);
}

void AObjectInfo::syncUI2(Resolver*) {}

void AObjectInfo::syncUI(Resolver* resolver) {
    if ((m_flags & (Resolved | Unlocked | Published)) != (Resolved | Unlocked)) return;
    NetClient* netClient = resolver->netClient();
    if (!netClient) return;
    m_flags |= Published;
    RefObj::Ptr<AObjectInfo> snapshot(clone4UI());
    netClient->io_post2ui(0, [net = RefObj::Ptr<NetClient>(netClient, true), snapshot, uid = resolver->owner()] {
        l_ui_syncUI(net, snapshot, uid);
    });
    if (m_type == User) syncUI2(resolver);
}

}  // namespace UCC::UI
