/*
 * Moves messages between processes through a named shared-memory queue, looking at the owner and
 * mode of the object behind the name first. inspect() gives that verdict to both sides: missing,
 * ours or foreign decides whether the receive loop goes on to create its queue and whether send()
 * opens one. listen() posts the loop to the processor's thread, where it runs until the destructor
 * clears m_running. Deliveries hold m_mutex, which is what lets setListener() wait for them.
 */
#include "IPC/Queue/MessageQueue.h"

#include "cvn_common/Log/Logger.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/interprocess/exceptions.hpp>
#include <boost/interprocess/ipc/message_queue.hpp>
#include <boost/interprocess/permissions.hpp>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace IPC {

namespace bip = boost::interprocess;

namespace {

// The queue's shared-memory object as the file system sees it.
struct QueueFile {
    enum State { missing, ours, foreign } state = missing;
    // Stays zeroed when the object could not be opened, so the log then shows owner=0 mode=0
    // rather than real values.
    struct stat st {};
};

// The queue name is predictable, so another local user may have made the object first: only an object of this
// user with mode 0600 is ever written to or read from.
QueueFile inspect(const std::string& name) {
    QueueFile file;
    // Opened without O_CREAT, so looking at a name does not make an object; the slash is the form
    // POSIX asks for in shared-memory names.
    const int fd = ::shm_open(("/" + name).c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        // Only ENOENT proves that there is no object. Another error, such as EACCES on a different
        // user's 0600 object, means that something may hold the name.
        file.state = errno == ENOENT ? QueueFile::missing : QueueFile::foreign;
        return file;
    }
    const bool known = ::fstat(fd, &file.st) == 0;
    ::close(fd);
    // The mask keeps the set-id and sticky bits as well, so the mode must be exactly 0600: 0640
    // and 01600 both count as foreign.
    const bool mine = known && file.st.st_uid == ::geteuid() && (file.st.st_mode & 07777) == 0600;
    file.state = mine ? QueueFile::ours : QueueFile::foreign;
    return file;
}

// Removes an object that is not ours when the system lets us; true when it is gone.
bool removeUntrusted(const std::string& name, const QueueFile& file) {
    LOGF(Log::FLT, "[MessageQueue] queue %s is not the user's own (owner=%u mode=%o): not used", name.c_str(),
         unsigned(file.st.st_uid), unsigned(file.st.st_mode & 07777));
    bip::message_queue::remove(name.c_str());
    // Looks at the name again instead of relying on the removal's result, so an object that has
    // taken the name meanwhile also counts as not gone.
    if (inspect(name).state == QueueFile::missing) return true;
    LOGF(Log::FLT, "[MessageQueue] queue %s cannot be removed: no instance messages", name.c_str());
    return false;
}

}  // namespace

MessageQueue::MessageQueue(const std::string& name, unsigned maxMessageSize, unsigned maxMessages, LogForm logForm)
    : m_processor("APP_MQ"),
      m_name(name),
      m_maxMessageSize(maxMessageSize),
      m_maxMessages(maxMessages),
      m_logForm(std::move(logForm)) {}

std::string MessageQueue::logged(const LogForm& form, const std::string& message) {
    // With an empty form the message "abc" shows as "(3 bytes)".
    return form ? form(message) : "(" + std::to_string(message.size()) + " bytes)";
}

MessageQueue::~MessageQueue() {
    // Cleared first, so the loop can deliver nothing more while the destructor waits for it to
    // end.
    setListener(nullptr);
    if (m_running.exchange(false)) m_processor.stop(true);
}

void MessageQueue::setListener(MessageQueueListener* listener) {
    Utils::RecursiveLockGuard lock(m_mutex);
    m_listener = listener;
}

void MessageQueue::listen() {
    m_processor.start();
    // Must precede the post, or the handler could see false, skip its loop and take the new queue
    // away again.
    m_running.store(true);
    boost::asio::post(m_processor.ioService(), [this] { messageHandler(); });
}

void MessageQueue::messageHandler() {
    try {
        // A queue left behind by an instance that crashed would refuse the create; one of another user is refused.
        if (const auto old = inspect(m_name); old.state == QueueFile::foreign) {
            // Once the foreign object is gone the name is free, and the create below goes ahead.
            if (!removeUntrusted(m_name, old)) return;
        } else if (old.state == QueueFile::ours) {
            bip::message_queue::remove(m_name.c_str());
        }
        bip::permissions perms(0600);
        bip::message_queue queue(bip::create_only, m_name.c_str(), m_maxMessages, m_maxMessageSize, perms);
        // Checks what the name leads to now and keeps its inode and device for the comparison at
        // the end.
        const auto created = inspect(m_name);
        if (created.state != QueueFile::ours) {
            removeUntrusted(m_name, created);
            return;
        }
        std::vector<char> buffer(m_maxMessageSize, 0);
        while (m_running.load()) {
            // The widening to 64 bits comes before the multiplication: in 32 bits, a time-out
            // above 4294 seconds would overflow once turned into microseconds.
            const auto deadline = boost::posix_time::microsec_clock::universal_time() +
                                  boost::posix_time::microseconds(int64_t(m_receiveTimeoutSec) * 1000000);
            bip::message_queue::size_type received = 0;
            unsigned priority = 0;
            if (!queue.timed_receive(buffer.data(), buffer.size(), received, priority, deadline)) continue;
            // Uses the received length, as the message need not end in a zero byte.
            const std::string message(buffer.data(), received);
            {
                Utils::RecursiveLockGuard lock(m_mutex);
                if (m_listener) m_listener->onMQMessageReceived(message);
            }
            // Logged after the lock is released, so a slow log does not hold up setListener().
            LOGF(Log::INF, "[MessageQueue] message received: %s", logged(m_logForm, message).c_str());
            // The buffer lives as long as the loop, so a message's text would otherwise stay in it
            // until later ones overwrote it.
            std::fill(buffer.begin(), buffer.end(), 0);
        }
        // A clean stop takes the queue away with it, unless a newer instance has already replaced it.
        const auto now = inspect(m_name);
        // A newer instance's queue has the same name, owner and mode, so the inode and device tell
        // them apart. The old object is still mapped here, which keeps its inode number from being
        // given to a new one.
        if (now.state == QueueFile::ours && now.st.st_ino == created.st.st_ino && now.st.st_dev == created.st.st_dev)
            bip::message_queue::remove(m_name.c_str());
    } catch (const bip::interprocess_exception& e) {
        LOGF(Log::FLT, "[MessageQueue] Couldn't create message queue %s %s", m_name.c_str(), e.what());
    }
}

SendResult MessageQueue::send(const std::string& message) {
    const std::string masked = logged(m_logForm, message);
    const auto file = inspect(m_name);
    if (file.state == QueueFile::foreign) {
        removeUntrusted(m_name, file);
        // Returned even when the removal worked: the foreign queue is gone, but no queue of ours
        // has taken its place.
        return SendResult::untrusted;
    }
    if (file.state == QueueFile::missing) {
        LOGF(Log::FLT, "[MessageQueue] Couldn't open message queue %s %s", m_name.c_str(), std::strerror(ENOENT));
        return SendResult::failed;
    }
    try {
        bip::message_queue queue(bip::open_only, m_name.c_str());
        // A full queue gives false instead of blocking, and a message that is too long throws;
        // both are logged and end in failed.
        if (queue.try_send(message.data(), message.size(), 0)) {
            LOGF(Log::INF, "[MessageQueue] The message has been sent: %s", masked.c_str());
            return SendResult::sent;
        }
        LOGF(Log::FLT, "[MessageQueue] Couldn't send message: %s", masked.c_str());
    } catch (const bip::interprocess_exception& e) {
        LOGF(Log::FLT, "[MessageQueue] Couldn't open message queue %s %s", m_name.c_str(), e.what());
    }
    return SendResult::failed;
}

}  // namespace IPC
