/*
 * Holds the state of the report window and runs one report at a time. show() fills in the proposed
 * contact, sendReport() collects the files and hands a TaskReportIssue to the scheduler, and
 * onReportIssueTaskDone() turns its outcome into the result or error mode. The busy flag spans the
 * time between those last two and blocks a second send as well as closing. State changes are
 * announced only after m_state is updated, so listeners read the new values.
 */
#include "ReportIssue/ReportIssueController.h"

#include "ReportIssue/Tasks/ReportIssueTasks.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace Tools {

namespace {

// Weak on purpose of lifetime: registering does not keep the controller alive, and lock() yields
// null once its owners are gone.
std::weak_ptr<ReportIssueController>& registered() {
    static std::weak_ptr<ReportIssueController> controller;
    return controller;
}

template <class T>
T read(const std::function<T()>& fn) {
    return fn ? fn() : T();
}

bool isPresent(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

}  // namespace

std::shared_ptr<ReportIssueController> getReportIssueController() { return registered().lock(); }

void setReportIssueController(std::shared_ptr<ReportIssueController> controller) { registered() = controller; }

ReportIssueController::ReportIssueController(ReportIssueServices services)
    : WithStateChangedSignal("report-issue-change"), m_services(std::move(services)) {}

ReportIssueController::~ReportIssueController() = default;

void ReportIssueController::stop() {
    CVN_DCHECK_MAIN_THREAD();
    close();
}

void ReportIssueController::show() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_state.shown) return;
    m_state.mode = State::report;
    m_state.installationId = read(m_services.installationId);
    m_state.contact = read(m_services.generalEmail);
    // The host profile's address is only asked for when the general one is empty.
    if (m_state.contact.empty()) m_state.contact = read(m_services.hostProfileEmail);
    m_state.shown = true;
    if (m_services.showWindow) m_services.showWindow(true);
    notifyStateChanged(true);
}

void ReportIssueController::close() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_state.shown || m_state.busy) return;
    m_state.shown = false;
    if (m_services.showWindow) m_services.showWindow(false);
    notifyStateChanged(true);
}

void ReportIssueController::sendReport(bool sendLogs, const std::string& contact, const std::string& description,
                                       const fs::path& imageFile) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_state.busy) return;
    m_state.busy = true;

    std::vector<fs::path> files;
    if (sendLogs) {
        const fs::path addons = read(m_services.addonsFolder);
        if (!addons.empty()) {
            const fs::path addonLog = addons / "video_effects" / "ipc_server.log";
            if (isPresent(addonLog)) files.push_back(addonLog);
        }
        // Added without a check on disk, unlike the add-on's log; the task passes over paths that
        // are not regular files.
        const fs::path log = read(m_services.logFile);
        if (!log.empty()) files.push_back(log);
    }
    if (!imageFile.empty()) files.push_back(imageFile);
    const fs::path crash = read(m_services.crashReport);
    if (!crash.empty()) files.push_back(crash);

    m_state.description = description;
    ReportIssue::ReportFacts facts = read(m_services.facts);
    facts.installationId = read(m_services.installationId);
    m_task = std::make_shared<ReportIssue::TaskReportIssue>(contact, description, std::move(files), m_services.server,
                                                            facts);
    // The captured shared_ptr keeps the controller alive as long as the callback exists.
    // shared_from_this needs a controller already owned by a shared_ptr.
    async::completionCallback(m_task, [self = shared_from_this()] { self->onReportIssueTaskDone(); });
    async::add_task(m_task);
    LOGS(Log::EVT, "[ReportIssue] report started");
    notifyStateChanged(true);
}

void ReportIssueController::onReportIssueTaskDone() {
    m_state.busy = false;
    // A finished task may still have failed, so succeeded() picks the mode. The id is read here
    // because the task is released below.
    if (m_task && m_task->succeeded()) {
        m_state.mode = State::result;
        m_state.reportId = m_task->getReportId();
    } else {
        m_state.mode = State::error;
    }
    m_task.reset();
    notifyStateChanged(true);
}

}  // namespace Tools
