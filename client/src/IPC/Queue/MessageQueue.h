#pragma once

#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Utils/ThreadSafety.h"

#include <atomic>
#include <functional>
#include <string>

namespace IPC {

// What became of a message handed to another instance's queue.
enum class SendResult {
    sent,
    failed,     // no such queue, queue full, message too long: logged, the message is lost
    untrusted,  // the queue is not the user's own (owner or mode): nothing was sent to it
};

class MessageQueueListener {
public:
    virtual ~MessageQueueListener() = default;
    virtual void onMQMessageReceived(const std::string& message) = 0;
};

// A named inter-process message queue: the owning instance creates it (mode 0600) and reads it on its "APP_MQ"
// thread; other processes send one line each into it and never wait.
class MessageQueue {
public:
    // How a message (a command line) shows in the log, its secrets masked; the program's wiring gives the command
    // line's masking. Empty: the log shows only the message's length.
    using LogForm = std::function<std::string(const std::string& message)>;

    MessageQueue(const std::string& name, unsigned maxMessageSize, unsigned maxMessages, LogForm logForm);
    // The message as the form shows it.
    static std::string logged(const LogForm& form, const std::string& message);
    // Stops the receive loop within about one receive time-out and joins its thread.
    ~MessageQueue();
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    // Any thread. Waits for a delivery in progress; no delivery reaches a listener after it was cleared.
    void setListener(MessageQueueListener* listener);
    // Starts the receive loop. Called once.
    void listen();
    // Puts one message into the queue that another process created, but only into a queue of this user with mode
    // 0600: the line may hold a password. An untrusted queue is removed when we may. Failures are logged.
    SendResult send(const std::string& message);

    const std::string& name() const { return m_name; }
    bool listening() const { return m_running.load(); }

private:
    // "APP_MQ" thread only.
    void messageHandler();

    // Recursive: a listener may set the listener from inside its delivery.
    Utils::RecursiveMutex m_mutex;
    ASIO::Processor m_processor;
    std::atomic<bool> m_running{false};
    const std::string m_name;
    const unsigned m_maxMessageSize;
    const unsigned m_maxMessages;
    const LogForm m_logForm;
    MessageQueueListener* m_listener GUARDED_BY(m_mutex) = nullptr;  // Not owned.
    const unsigned m_receiveTimeoutSec = 1;
};

}  // namespace IPC
