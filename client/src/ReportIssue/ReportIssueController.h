#pragma once

#include "ReportIssue/Report/ReportIssueProtocol.h"
#include "Utils/Signals/WithStateChangedSignal.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace Tools {

namespace ReportIssue {
class TaskReportIssue;
}

// What the reporter reads of its neighbours; the composition root fills them. An empty function reads as empty.
struct ReportIssueServices {
    // The preferences' installation id, general e-mail and host-profile e-mail.
    std::function<std::string()> installationId;
    std::function<std::string()> generalEmail;
    std::function<std::string()> hostProfileEmail;
    // Shows or hides the report window (the screen controller).
    std::function<void(bool)> showWindow;
    // The application's add-ons folder, its current log file and the newest crash report (empty: none).
    std::function<std::filesystem::path()> addonsFolder;
    std::function<std::filesystem::path()> logFile;
    std::function<std::filesystem::path()> crashReport;
    // Version, platform and label for the issue's subject.
    std::function<ReportIssue::ReportFacts()> facts;
    ReportIssue::IssueServer server;
};

// The report window's state and the one report being sent. Created shared; main thread only.
class ReportIssueController final : public Controllers::WithStateChangedSignal,
                                    public std::enable_shared_from_this<ReportIssueController> {
public:
    struct State {
        enum Mode : int32_t { report = 0, result = 1, error = 2 };
        Mode mode = report;
        bool shown = false;
        bool busy = false;
        std::string reportId;
        std::string installationId;
        std::string contact;
        std::string description;
    };

    explicit ReportIssueController(ReportIssueServices services);
    ~ReportIssueController();

    void initialize() { CVN_DCHECK_MAIN_THREAD(); }
    void start() { CVN_DCHECK_MAIN_THREAD(); }
    void stop();

    void show();
    // Ignored while a report is being sent.
    void close();
    // Ignored while a report is being sent. Files that don't exist are skipped; the newest crash report goes along
    // whatever sendLogs says.
    void sendReport(bool sendLogs, const std::string& contact, const std::string& description,
                    const std::filesystem::path& imageFile);

    const State& getState() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_state;
    }

private:
    void onReportIssueTaskDone();

    ReportIssueServices m_services;
    State m_state;
    std::shared_ptr<ReportIssue::TaskReportIssue> m_task;
};

// The application's reporter; null when none is registered.
std::shared_ptr<ReportIssueController> getReportIssueController();
void setReportIssueController(std::shared_ptr<ReportIssueController> controller);

}  // namespace Tools
