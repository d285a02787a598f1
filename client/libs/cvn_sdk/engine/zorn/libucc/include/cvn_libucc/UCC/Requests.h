#pragma once

#include "cvn_libucc/UCC/QueuedWork.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc/UCP/PKT/BasePacket.h"

#include <cstdint>

namespace UCP::PKT {
class Ok;
class Error;
}  // namespace UCP::PKT

namespace UCC {

class ClientImpl;

// One request on the wire: its packet carries the request id; answers come back to it by that id. Io thread
// from exec on; the transport owns a filed request and deletes it through destroyRequest.
class BaseRequest : public QueuedWork {
public:
    BaseRequest(const char* name, ClientImpl* client, UCP::PKT::BasePacket* packet);
    // With its id already taken from the transport.
    BaseRequest(const char* name, ClientImpl* client, UCP::PKT::BasePacket* packet, uint32_t requestId);
    BaseRequest(const BaseRequest&) = delete;
    BaseRequest& operator=(const BaseRequest&) = delete;

    virtual void onSuccess(ProgressStatus& status);
    virtual void onOk(UCP::PKT::Ok* packet);
    virtual void onError(ProgressStatus& status);
    virtual void onErr(UCP::PKT::Error* packet);
    virtual void onOther(UCP::PKT::BasePacket* packet);
    virtual ~BaseRequest();
    virtual void destroyRequest();
    // True when the answer was the last one for this request.
    virtual bool onResponse(UCP::PKT::BasePacket* packet);
    // For a request that answers in place: an Ok answer of `length` bytes (header first), valid for the call, in place
    // of onOk; the packet's last-answer flag still ends the request.
    virtual void onOkBytes(const uint8_t* bytes, uint32_t length);

    // Sends and files the request when established; otherwise reports "Command aborted" and deletes it.
    void exec();
    // Any thread: exec on the io thread, after what was handed to the client before.
    void postExec();
    void abort();
    void runQueued() override { exec(); }
    void dropQueued() override { destroyRequest(); }

    uint32_t requestId() const { return m_requestId; }
    // Null once sent, for a request that lets its packet go then.
    UCP::PKT::BasePacket* packet() const { return m_packet; }
    // True when the request keeps no reference to the answers it is handed: a short answer may then be read in place.
    bool answersInPlace() const { return m_answersInPlace; }
    const char* name() const { return m_name; }

protected:
    const char* m_name;
    ClientImpl* m_client;            // Outlives its requests: its transport deletes them.
    UCP::PKT::BasePacket* m_packet;  // One reference owned.
    uint32_t m_requestId;
    // The answers need nothing of the packet: it goes once its bytes are written or queued, not with the answer.
    bool m_packetGoesOnSend = false;
    bool m_answersInPlace = false;
};

class LoginRequest : public BaseRequest {
public:
    LoginRequest(ClientImpl* client, UCP::PKT::BasePacket* packet) : BaseRequest("LoginRequest", client, packet) {}
    void onOk(UCP::PKT::Ok* packet) override;
    void onErr(UCP::PKT::Error* packet) override;

private:
    void finish(UCP::PKT::Ok* packet, RosterContactInfo* contact);
};

// Reports the result of a user-data update to the listener.
class ListenerCallRequest : public BaseRequest {
public:
    ListenerCallRequest(ClientImpl* client, UCP::PKT::BasePacket* packet, uint32_t cookie)
        : BaseRequest("ListenerCallRequest", client, packet), m_cookie(cookie) {}
    void onSuccess(ProgressStatus& status) override;
    void onError(ProgressStatus& status) override;

    static uint32_t ui_startUserDataUpdate(ClientImpl* client, uint32_t kind, uint64_t value, const void* data,
                                           uint32_t length);

private:
    void report(ProgressStatus& status);
    uint32_t m_cookie;
};

void loadOK(ProgressStatus& status, UCP::PKT::Ok* packet, ClientImpl* client);
void loadErr(ProgressStatus& status, UCP::PKT::Error* packet);

}  // namespace UCC
