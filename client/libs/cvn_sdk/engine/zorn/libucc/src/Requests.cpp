#include "cvn_libucc/UCC/Requests.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/CVN4D/StorageInfo.h"
#include "cvn_libucc/UCC/ClientImpl.h"
#include "cvn_libucc/UCC/ClientListener.h"
#include "cvn_libucc/UCC/Conversions.h"
#include "cvn_libucc/UCP/PKT/Commands.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <utility>

namespace UCC {

BaseRequest::BaseRequest(const char* name, ClientImpl* client, UCP::PKT::BasePacket* packet)
    : BaseRequest(name, client, packet, client->transport().nextRequestId()) {}

BaseRequest::BaseRequest(const char* name, ClientImpl* client, UCP::PKT::BasePacket* packet, uint32_t requestId)
    : m_name(name), m_client(client), m_packet(packet), m_requestId(requestId) {
    m_packet->setRequestId(m_requestId);
    LOGF(Log::MA2, "UCC::%s[%p]::BaseRequest(%u)", m_name, static_cast<void*>(this), m_requestId);
}

BaseRequest::~BaseRequest() {
    LOGF(Log::MA2, "UCC::%s[%p]::~BaseRequest(%u)", m_name, static_cast<void*>(this), m_requestId);
    if (m_packet) m_packet->releaseRef();
}

void BaseRequest::onSuccess(ProgressStatus&) {}
void BaseRequest::onError(ProgressStatus&) {}
void BaseRequest::onOther(UCP::PKT::BasePacket*) {}
void BaseRequest::destroyRequest() { delete this; }

void BaseRequest::onOk(UCP::PKT::Ok* packet) {
    ProgressStatus status;
    loadOK(status, packet, m_client);
    status.status = packet->hasFlag(UCP::PF_LAST_RESPONSE) ? ProgressStatus::Done : ProgressStatus::Partial;
    onSuccess(status);
}

void BaseRequest::onErr(UCP::PKT::Error* packet) {
    ProgressStatus status;
    loadErr(status, packet);
    onError(status);
}

bool BaseRequest::onResponse(UCP::PKT::BasePacket* packet) {
    switch (packet->command()) {
        case UCP::PKT::Error::kCommand:
            onErr(static_cast<UCP::PKT::Error*>(packet));
            break;
        case UCP::PKT::Ok::kCommand:
            onOk(static_cast<UCP::PKT::Ok*>(packet));
            break;
        default:
            onOther(packet);
    }
    return packet->hasFlag(UCP::PF_LAST_RESPONSE);
}

void BaseRequest::onOkBytes(const uint8_t* bytes, uint32_t length) {
    UCP::PKT::Ok::InPlace ok(bytes, length);
    onOk(ok.get());
}

void BaseRequest::exec() {
    if (m_client->state() == Established) {
        if (m_packetGoesOnSend)
            m_client->transport().sendLast(std::exchange(m_packet, nullptr));
        else
            m_client->transport().sendCopy(m_packet);
        m_client->transport().addRequest(this);
        return;
    }
    abort();
    destroyRequest();
}

void BaseRequest::postExec() { m_client->postExec(this); }

void BaseRequest::abort() {
    ProgressStatus status;
    status.status = ProgressStatus::Failed;
    status.code = 0x10004;
    status.text = "Command aborted";
    onError(status);
}

void loadOK(ProgressStatus& status, UCP::PKT::Ok* packet, ClientImpl* client) {
    const uint64_t uid = client->channel2uid(packet->channel());
    for (UCP::PKT::KVPacket::Iterator it(packet); it.isValid(); it.next()) {
        switch (it.key()) {
            case 1:
                if (it.type() == UCP::PKT::KV_U32)
                    status.value = it.u32();
                else if (it.type() == UCP::PKT::KV_U64)
                    status.value = it.u64();
                else
                    LOGF(Log::PNC, "UCC:: Unsuported Value type in OK packet (0x%08X)", it.tag());
                break;
            case 4:
                if (it.type() == UCP::PKT::KV_U64) {
                    status.object.cid.w[0] = it.u64();
                } else if (it.type() == UCP::PKT::KV_CHATID) {
                    it.cid(status.object.cid);
                    status.object.uid = uid;
                } else {
                    LOGF(Log::PNC, "UCC:: Unsuported Object ID type in OK packet (0x%08X)", it.tag());
                }
                break;
            case 11:
            case 13:
                status.time = it.u64();
                break;
            case 22:
                it.cid(status.object.cid);
                status.object.uid = uid;
                status.chatType = uint32_t(status.object.cid.w[0] >> 60) + 1;
                break;
            default:
                break;
        }
    }
}

void loadErr(ProgressStatus& status, UCP::PKT::Error* packet) {
    uint32_t code = 0;
    Utils::EString text;
    packet->parse(code, text);
    status.status = ProgressStatus::Failed;
    status.code = code | 0x800000;
    status.text.assign(text.data() ? text.data() : "", text.size());
}

namespace {

// Storage settings run from the entry after key 84 to the next type-0 entry.
void loadStorageConfig(ClientImpl* client, UCP::PKT::KVPacket::Iterator& it) {
    CVN4D::StorageInfo info;
    info.authKind = 2;
    info.ttl = 31536000;
    for (; it.isValid(); it.next()) {
        if (it.type() == UCP::PKT::KV_MARK) break;
        switch (it.key()) {
            case 85:
                it.getStr(info.baseAddress);
                break;
            case 86:
                it.getStr(info.containerId);
                break;
            case 87:
                it.getStr(info.token);
                break;
            case 88:
                info.ttl = it.u32();
                break;
            default:
                LOGF(Log::PNC, "UCC:: skip entry 0x%08x in storage config", it.tag());
        }
    }
    client->listener()->uccOnStorageInfo(info);
}

}  // namespace

void LoginRequest::onOk(UCP::PKT::Ok* packet) {
    RefObj::Ptr<RosterContactInfo> contact(new RosterContactInfo());
    UCP::PKT::KVPacket::Iterator it(packet);
    loadContactInfo(*contact, it);
    if (it.isValid()) it.next();
    for (; it.isValid(); it.next()) {
        switch (it.key()) {
            case 11:
                m_client->setServerTime(it.u64());
                break;
            case 18:
                m_client->rosterType = it.u32();
                LOGF(Log::DBG, "UCC:: Roster type is: %u", m_client->rosterType);
                break;
            case 29: {
                const uint32_t seconds = it.u32();
                if (seconds != 0) {
                    LOGF(Log::DBG, "UCC:: Set connection timeout to %u sec", seconds);
                    m_client->transport().setCurrentSessionTimeout(seconds);
                } else {
                    LOGF(Log::PNC, "UCC:: Ignore zero connection timeout");
                }
                break;
            }
            case 84:
                it.next();
                loadStorageConfig(m_client, it);
                if (!it.isValid()) return finish(packet, contact.get());
                break;
            default:
                LOGF(Log::PNC, "UCC:: Skip entry 0x%08x in Login OK response", it.tag());
        }
    }
    finish(packet, contact.get());
}

void LoginRequest::finish(UCP::PKT::Ok* packet, RosterContactInfo* contact) {
    LOGF(Log::DBG, "UCC:: My Contact %llu:%u, [%s] [%s] [%s]", static_cast<unsigned long long>(contact->uid),
         contact->attribute, contact->displayName.c_str(), contact->firstName.c_str(), contact->lastName.c_str());
    if (packet->hasFlag(UCP::PF_LAST_RESPONSE)) {
        m_client->transport().onAuthSuccess(contact);
    } else {
        m_client->setMyInfo(contact);
        m_client->setState(LoggedIn);
    }
}

void LoginRequest::onErr(UCP::PKT::Error* packet) {
    uint32_t code = 0;
    Utils::EString text;
    packet->parse(code, text);
    LOGF(Log::FLT, "UCC:: Login failed %u: %.*s", code, int(text.size()), text.data() ? text.data() : "");
    m_client->transport().raiseError(ErrorLevelLogin, int(code | 0x800000),
                                     std::string(text.data() ? text.data() : "", text.size()));
    m_client->transport().close();
}

uint32_t ListenerCallRequest::ui_startUserDataUpdate(ClientImpl* client, uint32_t kind, uint64_t value,
                                                     const void* data, uint32_t length) {
    const uint32_t cookie = client->nextCookie();
    auto* packet = new UCP::PKT::UserData(kind, value, length, data);
    auto* request = new ListenerCallRequest(client, packet, cookie);
    request->postExec();
    return cookie;
}

void ListenerCallRequest::onSuccess(ProgressStatus& status) { report(status); }
void ListenerCallRequest::onError(ProgressStatus& status) { report(status); }

void ListenerCallRequest::report(ProgressStatus& status) {
    if (m_packet->command() == UCP::PKT::MessageUserData::kCommand) {
        m_client->listener()->uccMessageUserDataProgress(m_packet->channel(), m_cookie, status);
        return;
    }
    status.value = m_packet->u32At(20);
    m_client->listener()->uccUserDataProgress(m_cookie, status);
}

}  // namespace UCC
