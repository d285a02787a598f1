#include "WebAPI/Tasks/WebAPIAsync.h"

#include "cvn_common/Log/Logger.h"

#include <sstream>

namespace WebAPI {

namespace detail {

namespace {

// The task lines name the web-task header, whatever the build folder.
constexpr const char* kWebAPIAsyncFile = "client/src/WebAPI/Tasks/WebAPIAsync";

}  // namespace

void logTaskLife(const char* what, const char* method, const void* task, int line) {
    if (!Log::enabled(Log::EVT)) return;
    Log::Logger* logger = Log::Logger::s_instance.load();
    if (logger == nullptr) return;
    std::ostringstream text;
    text << what << method << ' ' << task;
    logger->print(Log::EVT, kWebAPIAsyncFile, line, Utils::EString(text.str()));
}

void logSkippedResult() { LOGS(Log::WRN, "skip the respond result"); }

void logNoService() { LOGS(Log::WRN, "[task_ws] no web service facade: the call ends incomplete"); }

}  // namespace detail

namespace {

// The command line sees the task through this narrow view; the task itself stays a plain scheduler job.
class SharedConfigCall final : public ISharedConfigCall {
public:
    explicit SharedConfigCall(const std::string& token) : m_task(std::make_shared<TaskWSCall_getSharedConfig>()) {
        m_task->params.token = token;
    }

    std::shared_ptr<async::job> job() override { return m_task; }
    int getStatus() const override { return m_task->call.result.status; }
    std::shared_ptr<web::SharedConfig> getResult() const override { return m_task->call.result.value; }

private:
    std::shared_ptr<TaskWSCall_getSharedConfig> m_task;
};

}  // namespace

std::shared_ptr<ISharedConfigCall> createSharedConfigCall(const std::string& token) {
    return std::make_shared<SharedConfigCall>(token);
}

}  // namespace WebAPI
