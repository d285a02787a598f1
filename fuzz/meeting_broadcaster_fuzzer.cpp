// Arbitrary file-list and file answers through the broadcaster's completions: the list loads, the conversion
// reloads, a delete and a description change. No crash, and the lists, the followed ids and the notifications keep
// their shape.
#include "Account/IAccount.h"
#include "Meeting/Broadcaster/BroadcasterController.h"
#include "UI/UIHost.h"
#include "WebAPI/ResponseCallback.h"
#include "WebAPI/WebAPIAsync.h"
#include "WebAPI/WebDataFields.h"
#include "async/TaskList.h"

#include <boost/make_shared.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// The service's answers, in the order the broadcaster asks; an empty body once they run out.
std::deque<std::string> g_answers;

std::string nextAnswer() {
    if (g_answers.empty()) return {};
    std::string body = std::move(g_answers.front());
    g_answers.pop_front();
    return body;
}

template <class T>
void answer(const char* rootKey, const WebAPI::Callback<T>& callback) {
    auto entity = boost::make_shared<rz::web::string_entity>();
    entity->status = 200;
    entity->text = nextAnswer();
    WebAPI::responseCallback<T>(entity, rootKey, callback, false, true);
}

class FuzzAccount final : public Controllers::IAccount {
public:
    std::shared_ptr<Controllers::ILoginTask> login(const HostCredentials&, bool) override { return nullptr; }
    bool isLoggedIn() override { return true; }
    const PersonalNumberInfo& getPersonalNumberInfo() override { return personalNumber; }
    int getSSOStatus() override { return 0; }
    void SSOCancel() override {}
    void updateTokens(const std::string&, const std::string&) override {}
    std::string webURL(const std::string& path) override { return path; }

    std::shared_ptr<WebAPI::TaskWSCall_filesList> filesList(const rz::web::FileResourceListParameters& p) override {
        return start<WebAPI::TaskWSCall_filesList>([&](auto& task) { task.params = p; });
    }
    std::shared_ptr<WebAPI::TaskWSCall_deleteFile> deleteFile(const std::string& id) override {
        return start<WebAPI::TaskWSCall_deleteFile>([&](auto& task) { task.params.id = id; });
    }
    std::shared_ptr<WebAPI::TaskWSCall_getFile> getFile(const std::string& id) override {
        return start<WebAPI::TaskWSCall_getFile>([&](auto& task) { task.params.id = id; });
    }
    std::shared_ptr<WebAPI::TaskWSCall_updateFile> updateFile(const std::string& id,
                                                              const std::string& description) override {
        return start<WebAPI::TaskWSCall_updateFile>([&](auto& task) {
            task.params.id = id;
            task.params.description = description;
        });
    }

    PersonalNumberInfo personalNumber;

private:
    template <class Task, class Fill>
    std::shared_ptr<Task> start(const Fill& fill) {
        auto task = std::make_shared<Task>();
        fill(*task);
        async::add_task(task);
        (*task)();
        return task;
    }
};

std::shared_ptr<FuzzAccount> g_account = std::make_shared<FuzzAccount>();
WebAPI::Service g_service;

void beat() {
    for (int i = 0; i < 4; ++i) async::heartbit();
}

void checkShape(const Meeting::BroadcasterController& broadcaster) {
    std::set<std::string> ids;
    for (const auto& note : broadcaster.notifications()) {
        if (!ids.insert(note.id).second) std::abort();
        if (note.type < 0 || note.type > 3) std::abort();
    }
    for (const auto& id : broadcaster.convertingIds()) {
        // A followed id that no list holds can only come from a reload; its resource is then not found.
        (void)broadcaster.resourceByID(id);
    }
    // The flags tell of the last load; a delete may empty the list since.
    if (broadcaster.state().filesLoaded && !broadcaster.files()) std::abort();
    if (broadcaster.state().recordingsLoaded && !broadcaster.recordings()) std::abort();
}

}  // namespace

// The fuzz target is its own composition root: the account and the service answer from the input; no UI host.
namespace Controllers {
std::shared_ptr<IAccount> getAccount() { return g_account; }
std::shared_ptr<UIHost> getUIHost() { return nullptr; }
}  // namespace Controllers

namespace WebAPI {
Service* getService() { return &g_service; }
void Service::filesList(const rz::web::FileResourceListParameters&, Callback<web::FileResourceList> callback) {
    answer<web::FileResourceList>(nullptr, callback);
}
void Service::deleteFile(const rz::web::FileResourceDeleteParameters&, Callback<web::FileResourceDelete> callback) {
    answer<web::FileResourceDelete>(nullptr, callback);
}
void Service::getFile(const rz::web::FileResourceGetParameters&, Callback<web::FileResource> callback) {
    answer<web::FileResource>("file", callback);
}
void Service::uploadFile(const rz::web::FileResourceUploadParameters&, Callback<web::FileResource> callback,
                         ProgressFunction) {
    answer<web::FileResource>("file", callback);
}
void Service::updateFile(const rz::web::FileResourceUpdateParameters&, Callback<web::FileResourceUpdate> callback) {
    answer<web::FileResourceUpdate>(nullptr, callback);
}
namespace detail {
void logTaskLife(const char*, const char*, const void*, int) {}
void logSkippedResult() {}
void logNoService() {}
}  // namespace detail
}  // namespace WebAPI

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Answers split at zero bytes: the two lists, then reloads, a delete and a description change in turn.
    g_answers.assign(1, std::string());
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && g_answers.size() < 12)
            g_answers.emplace_back();
        else
            g_answers.back().push_back(static_cast<char>(data[i]));
    }

    auto broadcaster = std::make_shared<Meeting::BroadcasterController>();
    broadcaster->start();
    broadcaster->loadResources(Meeting::BroadcasterController::kFiles, "");
    broadcaster->loadResources(Meeting::BroadcasterController::kRecordings, "");
    beat();
    checkShape(*broadcaster);
    for (int round = 0; round < 3 && !g_answers.empty(); ++round) {
        broadcaster->onCheckResourcesTimeout();
        beat();
        checkShape(*broadcaster);
    }
    std::string someId;
    if (auto files = broadcaster->files(); files && !files->files.empty()) someId = files->files.front().id;
    broadcaster->deleteFile(someId);
    broadcaster->updateFile(someId, "a &amp; b");
    broadcaster->closeNotification(someId);
    beat();
    checkShape(*broadcaster);
    broadcaster->stop();
    if (!broadcaster->notifications().empty() || broadcaster->files()) std::abort();
    async::force_clear();
    return 0;
}
