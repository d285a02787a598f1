#include "CheckConnection/CheckConnectionController.h"

#include "CheckConnection/Tasks/TaskCheckConnection.h"
#include "async/TaskList.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>

namespace CheckConnection {

CheckConnectionController::CheckConnectionController(Services services)
    : WithStateChangedSignal("check-connection-state-change"), m_services(std::move(services)) {
    LOGS(Log::INF, "[CheckConnection] CheckConnectionController constructor");
}

CheckConnectionController::~CheckConnectionController() {
    LOGS(Log::INF, "[CheckConnection] CheckConnectionController destructor");
}

void CheckConnectionController::start() {
    CVN_DCHECK_MAIN_THREAD();
    m_state.reset();
    if (!m_task) {
        std::shared_ptr<ICheckConnection> self = shared_from_this();
        m_task = std::make_shared<TaskCheckConnection>(self, m_services);
    }
    // A finished task is added again but does nothing more: a fresh check needs stop first.
    async::add_task(m_task);
}

void CheckConnectionController::stop() {
    CVN_DCHECK_MAIN_THREAD();
    m_state.reset();
    notifyUI();
    if (m_task) {
        m_task->setStop();
        m_task.reset();
    }
}

void CheckConnectionController::stepStart(State::TestName name) {
    CVN_DCHECK_MAIN_THREAD();
    m_state.setStateVar(name, State::in_progress);
    notifyUI();
}

void CheckConnectionController::stepComplete(State::TestName name, bool ok) {
    CVN_DCHECK_MAIN_THREAD();
    m_state.stepComplete(name, ok);
    notifyUI();
}

void CheckConnectionController::setReport(State::TestName name, const std::string& message) {
    CVN_DCHECK_MAIN_THREAD();
    m_state.setReport(name, message);
}

void CheckConnectionController::updateAvailableBandwidthTestResult(ETestConnectionType type, const std::string& text) {
    CVN_DCHECK_MAIN_THREAD();
    switch (type) {
        case UploadSpeed:
            m_state.uploadSpeed = text;
            break;
        case DownloadSpeed:
            m_state.downloadSpeed = text;
            break;
        case Latency:
            m_state.latency = text;
            break;
        default:
            break;
    }
    notifyUI();
}

}  // namespace CheckConnection
