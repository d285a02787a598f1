/*
 * Carries messages between processes through a named Boost.Interprocess queue: one side calls
 * listen() and receives, the other calls send(). listen() posts messageHandler() to the processor,
 * where it keeps running until m_running turns false. m_mutex is held for the whole of each
 * delivery, so setListener(nullptr) returns when no other thread is inside the callback.
 */
#include "IPC/MessageQueue.h"

#include "CMD/CommandLineProcessor.h"

#include "cvn_common/Log/Logger.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/interprocess/exceptions.hpp>
#include <boost/interprocess/ipc/message_queue.hpp>
#include <boost/interprocess/permissions.hpp>

#include <vector>

namespace IPC {

namespace bip = boost::interprocess;

MessageQueue::MessageQueue(const std::string& name, unsigned maxMessageSize, unsigned maxMessages)
    : m_processor("APP_MQ"), m_name(name), m_maxMessageSize(maxMessageSize), m_maxMessages(maxMessages) {}

MessageQueue::~MessageQueue() {
    setListener(nullptr);
    // The exchange ends the loop and also tells whether listen() had run; without it there is no
    // processor to stop.
    if (m_running.exchange(false)) m_processor.stop(true);
}

void MessageQueue::setListener(MessageQueueListener* listener) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_listener = listener;
}

void MessageQueue::listen() {
    m_processor.start();
    // Set before the post: a handler that started first would find it false and leave its loop at
    // once.
    m_running.store(true);
    boost::asio::post(m_processor.ioService(), [this] { messageHandler(); });
}

void MessageQueue::messageHandler() {
    try {
        // A queue left behind by an instance that crashed would refuse the create.
        bip::message_queue::remove(m_name.c_str());
        bip::permissions perms(0600);
        bip::message_queue queue(bip::create_only, m_name.c_str(), m_maxMessages, m_maxMessageSize, perms);
        // As large as the queue's longest message, since Boost refuses to receive into a smaller
        // buffer.
        std::vector<char> buffer(m_maxMessageSize, 0);
        while (m_running.load()) {
            // timed_receive takes a point in time in UTC, not a duration, so it is worked out
            // afresh on each pass. A time-out goes back to the loop's test, which is how a stop
            // gets noticed.
            const auto deadline = boost::posix_time::microsec_clock::universal_time() +
                                  boost::posix_time::microseconds(int64_t(m_receiveTimeoutSec) * 1000000);
            bip::message_queue::size_type received = 0;
            unsigned priority = 0;
            if (!queue.timed_receive(buffer.data(), buffer.size(), received, priority, deadline)) continue;
            const std::string message(buffer.data(), received);
            {
                std::lock_guard<std::recursive_mutex> lock(m_mutex);
                if (m_listener) m_listener->onMQMessageReceived(message);
            }
            LOGF(Log::INF, "[MessageQueue] message received: %s",
                 CMD::CommandLineProcessor::maskSecrets(message).c_str());
            std::fill(buffer.begin(), buffer.end(), 0);
        }
    } catch (const bip::interprocess_exception& e) {
        LOGF(Log::FLT, "[MessageQueue] Couldn't create message queue %s %s", m_name.c_str(), e.what());
    }
}

void MessageQueue::send(const std::string& message) {
    const std::string masked = CMD::CommandLineProcessor::maskSecrets(message);
    try {
        bip::message_queue queue(bip::open_only, m_name.c_str());
        // Does not wait: a full queue returns false, while a message longer than the queue allows
        // throws and ends in the catch below.
        if (queue.try_send(message.data(), message.size(), 0)) {
            LOGF(Log::INF, "[MessageQueue] The message has been sent: %s", masked.c_str());
        } else {
            LOGF(Log::FLT, "[MessageQueue] Couldn't send message: %s", masked.c_str());
        }
    } catch (const bip::interprocess_exception& e) {
        LOGF(Log::FLT, "[MessageQueue] Couldn't open message queue %s %s", m_name.c_str(), e.what());
    }
}

}  // namespace IPC
