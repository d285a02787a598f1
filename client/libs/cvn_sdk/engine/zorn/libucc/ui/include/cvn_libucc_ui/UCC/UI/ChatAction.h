#pragma once

#include "cvn_common/RefObj.h"

#include <atomic>

namespace UCC {
class BaseChat;
}

namespace UCC::UI {

class AChat;
class NetClient;
struct TextMessageInfo;

// One operation on one chat that waits in the chat's queue until the chat is open on the service, then runs
// on the chat's handle; it leaves the queue when it reports done. UI thread only.
class ChatAction : public RefObj {
public:
    // className: the concrete class's s_className; actions of one kind share the pointer.
    ChatAction(AChat* chat, const char* className);
    ~ChatAction() override;

    virtual void doExec(UCC::BaseChat* chat) = 0;
    // Every later callback of the action does nothing.
    virtual void abort();
    // True keeps the action queued, to run again after the next open.
    virtual bool onClientDisconnected();
    virtual void resetChat(AChat* chat);
    // Whether a message from the history is the one this action sends.
    virtual bool tryUproveByHistory(const TextMessageInfo& info);

    // Done one main-loop turn later, never inside the current call.
    void postDone();
    static void ui_done(RefObj::Ptr<NetClient>& netClient, RefObj::Ptr<ChatAction>& action);

    // The queue's links and the chat whose queue holds the action (null while in none), written by the chat only.
    ChatAction* prev = nullptr;
    ChatAction* next = nullptr;
    const AChat* queuedIn = nullptr;
    const char* className;
    // Not counted; null once aborted.
    AChat* chat;
    // Follows the chat's call when the call moves to another chat.
    bool callRelated = false;
    bool running = false;

    static std::atomic<int> s_objectsCount;
};

}  // namespace UCC::UI
