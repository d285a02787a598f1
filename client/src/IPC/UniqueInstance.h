#pragma once

#include "IPC/Queue/MessageQueue.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <memory>
#include <string>

namespace IPC {

class UniqueObject;

class UniqueInstanceListener {
public:
    virtual ~UniqueInstanceListener() = default;
    // On the "APP_MQ" thread, under the guard's lock.
    virtual void onInstanceMessageReceived(const std::string& message) = 0;
};

// The single-instance guard: the instance name and the queue through which later instances hand over their
// command lines. configure, hasInstance and sendMessage run on the main thread at start-up.
class UniqueInstance : public MessageQueueListener {
public:
    static constexpr unsigned kMaxMessageSize = 0xFFFF;

    // logForm: how a handed-over command line shows in the log (MessageQueue::LogForm).
    explicit UniqueInstance(MessageQueue::LogForm logForm);
    ~UniqueInstance() override;
    UniqueInstance(const UniqueInstance&) = delete;
    UniqueInstance& operator=(const UniqueInstance&) = delete;

    // Any thread; null clears. Waits for a delivery in progress.
    void setListener(UniqueInstanceListener* listener);
    // Takes the name when it is free and then listens on queueName(name). Always true.
    bool configure(const std::string& name);
    // The queue of the name: "MQ_" + name, then "_" and a random suffix that is kept in the user's private runtime
    // folder, or without one in the user's private folder in the temporary folder (made by the first instance that
    // needs it), so that no other user can make the queue first. Just "MQ_" + name when there is neither.
    static std::string queueName(const std::string& name);
    // True after configure when another process holds the name (or it could not be taken).
    bool hasInstance() const;
    SendResult sendMessage(const std::string& message);
    // Once this process holds the name (after waiting for the old instance), listens if it does not yet: later
    // instances can then hand over to it.
    void listenIfOwner();

    std::shared_ptr<UniqueObject> uniqueObject() const { return m_object; }
    bool listeningForTesting() const { return m_queue && m_queue->listening(); }

    void onMQMessageReceived(const std::string& message) override;

private:
    // Recursive: a listener may set the listener from inside its delivery.
    Utils::RecursiveMutex m_mutex;
    const MessageQueue::LogForm m_logForm;
    std::shared_ptr<UniqueObject> m_object;
    std::unique_ptr<MessageQueue> m_queue;
    UniqueInstanceListener* m_listener GUARDED_BY(m_mutex) = nullptr;  // Not owned.
};

}  // namespace IPC
