// The broadcaster fuzz targets' composition root: the account and the service answer from g_answers, in the order
// the broadcaster asks; no UI host and no meeting SDK session. Included by one fuzz target each.
#pragma once

#include "Account/IAccount.h"
#include "Meeting/Broadcaster/BroadcasterController.h"
#include "ServiceReply.h"
#include "SignedInAccount.h"
#include "UI/UIHost.h"
#include "WebAPI/Data/WebDataFields.h"
#include "WebAPI/Tasks/WebAPIAsync.h"
#include "async/SDK/RURevodore.h"
#include "async/TaskList.h"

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
    cvn::testing::deliverReply<T>(nextAnswer(), rootKey, callback);
}

class FuzzAccount final : public cvn::testing::SignedInAccount {
public:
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

RURevodore& RURevodore::instance() {
    static RURevodore revodore;
    return revodore;
}

boost::shared_ptr<rz::meeting::MeetingSession> RURevodore::session() { return {}; }
