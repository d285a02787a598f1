#include "cvn_common/Log/DbgPlugin.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Handler.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/StrUtils.h"

namespace Log {

void DbgPlugin::appDbgShowSupportedCommands(ASIO::IOStream* stream) {
    sendText(stream,
             "  log_list - show log handlers\r\n"
             "  log_setmask <id> <mask> - set mask for specific log handler\r\n");
}

bool DbgPlugin::appDbgRunCommand(ASIO::IOStream* stream, const Utils::EString& command, const Args& args) {
    std::string reply;
    if (!runCommand(command, args, reply)) return false;
    sendString(stream, reply);
    return true;
}

bool DbgPlugin::runCommand(const Utils::EString& command, const Args& args, std::string& reply) {
    if (command == Utils::EString("log_list")) {
        if (!m_logger) Exception::raise("Logger is not exists");
        Utils::LockGuard guard(m_logger->lock());
        for (const Handler* handler : m_logger->handlersLocked())
            Utils::strcatf(reply, "Log handler %u mask %08X [%s]\r\n", handler->id(), handler->mask(),
                           handler->name().c_str());
        Utils::strcatf(reply, "Total mask %08X\r\n", m_logger->levelMask());
        return true;
    }
    if (command == Utils::EString("log_setmask")) {
        uint32_t id = args[0].toUnsigned();
        uint32_t mask = args[1].parseHex();
        if (!m_logger) Exception::raise("Logger is not exists");
        Utils::LockGuard guard(m_logger->lock());
        uint32_t before = m_logger->levelMask();
        for (Handler* handler : m_logger->handlersLocked())
            if (handler->id() == id) handler->setMask(mask);
        m_logger->recomputeMaskLocked();
        Utils::strcatf(reply, "Total mask changed from %08X to %08X\r\n", before, m_logger->levelMask());
        return true;
    }
    return false;
}

}  // namespace Log
