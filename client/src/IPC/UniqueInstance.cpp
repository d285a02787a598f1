#include "IPC/UniqueInstance.h"

#include "IPC/UniqueObject.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/RuntimeFolder.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <filesystem>

namespace IPC {

namespace {

// Hex digits of the random part of the queue name.
constexpr size_t kSuffixLength = 32;

}  // namespace

UniqueInstance::UniqueInstance(MessageQueue::LogForm logForm) : m_logForm(std::move(logForm)) {}

UniqueInstance::~UniqueInstance() {
    setListener(nullptr);
    m_queue.reset();
    m_object.reset();
}

void UniqueInstance::setListener(UniqueInstanceListener* listener) {
    Utils::RecursiveLockGuard lock(m_mutex);
    m_listener = listener;
}

bool UniqueInstance::configure(const std::string& name) {
    m_object = UniqueObject::create(name);
    m_queue.reset();
    m_queue = std::make_unique<MessageQueue>(queueName(name), kMaxMessageSize, 1, m_logForm);
    m_queue->setListener(this);
    if (!*m_object) return true;
    m_queue->listen();
    return true;
}

std::string UniqueInstance::queueName(const std::string& name) {
    const std::string plain = "MQ_" + name;
    // Made when missing, as the instance guard makes it: the first instance gets here before the guard does.
    std::filesystem::path folder = Utils::privateRuntimeFolder(true);
    // Without one, the user's own folder in the temporary folder: a name that others can work out, another user
    // could take first, and no instance would then hand its line over.
    if (folder.empty()) folder = Utils::userPrivateFolder();
    if (folder.empty()) return plain;
    const std::filesystem::path kept = folder / (name + ".queue");
    const auto valid = [](const std::string& suffix) {
        return suffix.size() == kSuffixLength && suffix.find_first_not_of("0123456789abcdef") == std::string::npos;
    };
    // The first instance to get here makes the suffix; one that starts at the same time reads what it made.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (const auto suffix = Utils::readPrivateFile(kept, kSuffixLength); suffix && valid(*suffix))
            return plain + "_" + *suffix;
        const std::string made = Utils::randomHex(kSuffixLength / 2);
        if (made.empty()) break;
        // A file there that is not a valid suffix of ours is replaced.
        const bool present = std::filesystem::exists(std::filesystem::symlink_status(kept));
        if (Utils::writePrivateFile(kept, made, present)) return plain + "_" + made;
    }
    LOGF(Log::FLT, "[UniqueInstance] cannot keep the queue name in %s: using %s", kept.c_str(), plain.c_str());
    return plain;
}

bool UniqueInstance::hasInstance() const { return m_object && !*m_object; }

SendResult UniqueInstance::sendMessage(const std::string& message) {
    if (!m_queue) {
        LOGF(Log::FLT, "[UniqueInstance] MQ hasn't been created - can't send the message: %s",
             MessageQueue::logged(m_logForm, message).c_str());
        return SendResult::failed;
    }
    return m_queue->send(message);
}

void UniqueInstance::listenIfOwner() {
    if (!m_queue) {
        LOGS(Log::FLT, "[UniqueInstance] MQ hasn't been created - can't start listening");
        return;
    }
    if (m_object && *m_object && !m_queue->listening()) m_queue->listen();
}

void UniqueInstance::onMQMessageReceived(const std::string& message) {
    Utils::RecursiveLockGuard lock(m_mutex);
    if (m_listener) m_listener->onInstanceMessageReceived(message);
}

}  // namespace IPC
