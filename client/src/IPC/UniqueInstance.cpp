#include "IPC/UniqueInstance.h"

#include "CMD/CommandLineProcessor.h"
#include "IPC/UniqueObject.h"

#include "cvn_common/Log/Logger.h"

namespace IPC {

UniqueInstance::UniqueInstance() = default;

UniqueInstance::~UniqueInstance() {
    setListener(nullptr);
    m_queue.reset();
    m_object.reset();
}

void UniqueInstance::setListener(UniqueInstanceListener* listener) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_listener = listener;
}

bool UniqueInstance::configure(const std::string& name) {
    m_object = UniqueObject::create(name);
    m_queue.reset();
    m_queue = std::make_unique<MessageQueue>("MQ_" + name, kMaxMessageSize, 1);
    m_queue->setListener(this);
    if (!*m_object) return true;
    m_queue->listen();
    return true;
}

bool UniqueInstance::hasInstance() const { return m_object && !*m_object; }

SendResult UniqueInstance::sendMessage(const std::string& message) {
    if (!m_queue) {
        LOGF(Log::FLT, "[UniqueInstance] MQ hasn't been created - can't send the message: %s",
             CMD::CommandLineProcessor::maskSecrets(message).c_str());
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
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_listener) m_listener->onInstanceMessageReceived(message);
}

}  // namespace IPC
