#include "Account/AccountController.h"

#include "Account/Calls/AdhocController.h"
#include "Account/Calls/TaskLoadCountryCode.h"
#include "Account/Tasks/TaskUpdatePersonalNumber.h"
#include "Utils/Signals/SignalSlots.h"
#include "WebAPI/Data/WebData.h"
#include "WebAPI/Tasks/WebAPIAsync.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_webservices/rz/HTTPRequest.h"

#include <utility>

// The account's data at the service: files, the invitation text, the plan's meeting attributes, the country code,
// and the ad hoc controller and personal-number task that the controller owns.
namespace Controllers {

namespace {

constexpr uint32_t kInvitationLifetimeMs = 60000;
// The invitation request's time-out in seconds.
constexpr uint32_t kInvitationTimeoutS = 30;

// Every storage call carries the account's access token and no refresh token.
template <class Params>
void fillToken(Params& params, const Application::Preferences::Identity& identity) {
    params.use_cache = true;
    params.access_token = identity.access_token;
    params.refresh_token.clear();
}

// Scheduled, filled, and the request sent before the caller gets the task.
template <class Task, class Params>
std::shared_ptr<Task> startFileCall(const Params& params) {
    auto task = std::make_shared<Task>();
    async::add_task(task);
    task->params = params;
    (*task)();
    return task;
}

std::string attributeJson(const char* group, const std::string& name, const std::string& value) {
    sciter::value attributes = sciter::value::make_map();
    attributes.set_item(name, sciter::value(value));
    sciter::value document = sciter::value::make_map();
    document.set_item(group, attributes);
    return document.to_json_literal();
}

}  // namespace

// Files.

std::shared_ptr<WebAPI::TaskWSCall_uploadFile> AccountController::uploadFile(const std::string& path,
                                                                             const std::string& type,
                                                                             UploadProgress progress) {
    CVN_DCHECK_MAIN_THREAD();
    auto task = std::make_shared<WebAPI::TaskWSCall_uploadFile>();
    rz::web::FileResourceUploadParameters params;
    fillToken(params, m_xIdentity);
    params.resource_type = type;
    params.file_path = path;
    async::add_task(task);
    task->params = params;
    if (progress) task->progress = std::move(progress);
    (*task)();
    return task;
}

std::shared_ptr<WebAPI::TaskWSCall_filesList> AccountController::filesList(
    const rz::web::FileResourceListParameters& criteria) {
    CVN_DCHECK_MAIN_THREAD();
    rz::web::FileResourceListParameters params = criteria;
    fillToken(params, m_xIdentity);
    return startFileCall<WebAPI::TaskWSCall_filesList>(params);
}

std::shared_ptr<WebAPI::TaskWSCall_deleteFile> AccountController::deleteFile(const std::string& id) {
    CVN_DCHECK_MAIN_THREAD();
    rz::web::FileResourceDeleteParameters params;
    fillToken(params, m_xIdentity);
    params.id = id;
    return startFileCall<WebAPI::TaskWSCall_deleteFile>(params);
}

std::shared_ptr<WebAPI::TaskWSCall_getFile> AccountController::getFile(const std::string& id) {
    CVN_DCHECK_MAIN_THREAD();
    rz::web::FileResourceGetParameters params;
    fillToken(params, m_xIdentity);
    params.id = id;
    return startFileCall<WebAPI::TaskWSCall_getFile>(params);
}

std::shared_ptr<WebAPI::TaskWSCall_updateFile> AccountController::updateFile(const std::string& id,
                                                                             const std::string& description) {
    CVN_DCHECK_MAIN_THREAD();
    rz::web::FileResourceUpdateParameters params;
    fillToken(params, m_xIdentity);
    params.id = id;
    params.description = description;
    return startFileCall<WebAPI::TaskWSCall_updateFile>(params);
}

// The subscription's attributes.

std::shared_ptr<WebAPI::TaskWSCall_updateSubscription> AccountController::updateSubscription(
    const std::string& json, const std::function<void()>& onSuccess, const std::function<void(int)>& onError) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_pxUpdateSubscriptionTask) {
        // The change is not sent; its caller still hears why, once, on the next beat.
        if (onError) async::post([onError] { onError(WebAPI::Incomplete); });
        return m_pxUpdateSubscriptionTask;
    }
    if (!isLoggedIn()) return nullptr;

    auto task = std::make_shared<WebAPI::TaskWSCall_updateSubscription>();
    m_pxUpdateSubscriptionTask = task;
    task->params.use_cache = true;
    task->params.access_token.clear();
    task->params.refresh_token.clear();
    task->params.body = json;
    (*task)();
    subscriptionUpdatingChanged(true);
    async::add_task(task);
    async::completionCallback(task, [self = shared_from_this(), task, onSuccess, onError, startedIn = m_generation] {
        if (self->m_pxUpdateSubscriptionTask == task) self->m_pxUpdateSubscriptionTask.reset();
        const auto& result = task->call.result;
        self->subscriptionUpdatingChanged(false);
        if (startedIn != self->m_generation) {
            // Signed out meanwhile: the answer belongs to the earlier account.
            if (onError) onError(WebAPI::Cancelled);
            return;
        }
        if (result.status == WebAPI::Ok && result.value) {
            result.value->copyExternalFieldsFromAlreadyLoaded(self->m_pxSubscription);
            self->setSubscription(result.value, false);
            if (onSuccess) onSuccess();
        } else if (onError) {
            onError(result.status);
        }
    });
    return task;
}

std::shared_ptr<async::job> AccountController::updateAudioAttribute(const std::string& name, const std::string& value) {
    CVN_DCHECK_MAIN_THREAD();
    if (name == "chat" && m_env.sendDataChangedEvent) {
        sciter::value data = sciter::value::make_map();
        data.set_item("disabled", sciter::value(value == "off"));
        m_env.sendDataChangedEvent("set-attendee-chat-request", data);
    }
    auto self = shared_from_this();
    return updateSubscription(
        attributeJson("audio_attrs", name, value), [self] { self->audioAttributeChanged(0); },
        [self](int status) { self->audioAttributeChanged(status); });
}

std::shared_ptr<async::job> AccountController::updateCustomizationAttribute(const std::string& name,
                                                                            const std::string& value) {
    CVN_DCHECK_MAIN_THREAD();
    auto self = shared_from_this();
    return updateSubscription(
        attributeJson("customizations", name, value), [self] { self->customizationChanged(0); },
        [self](int status) { self->customizationChanged(status); });
}

std::shared_ptr<async::job> AccountController::updateResourcePassword(const std::string& password) {
    CVN_DCHECK_MAIN_THREAD();
    sciter::value document = sciter::value::make_map();
    document.set_item("resource_password", sciter::value(password));
    if (password.empty()) document.set_item("resource_password_scope", sciter::value::make_array());
    auto self = shared_from_this();
    return updateSubscription(
        document.to_json_literal(), [self] { self->resourcePasswordChanged(0); },
        [self](int status) { self->resourcePasswordChanged(status); });
}

std::shared_ptr<async::job> AccountController::updateResourcePasswordScope(const std::vector<std::string>& scopes) {
    CVN_DCHECK_MAIN_THREAD();
    sciter::value list = sciter::value::make_array();
    for (const auto& scope : scopes) list.append(sciter::value(scope));
    sciter::value document = sciter::value::make_map();
    document.set_item("resource_password_scope", list);
    auto self = shared_from_this();
    return updateSubscription(
        document.to_json_literal(), [self] { self->resourcePasswordScopeChanged(0); },
        [self](int status) { self->resourcePasswordScopeChanged(status); });
}

// The invitation text.

std::shared_ptr<async::job> AccountController::loadInvitation() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_pxInvitationTask) return m_pxInvitationTask;
    if (!isLoggedIn()) return nullptr;

    auto task = std::make_shared<WebAPI::TaskWSCall_getInvitation>();
    m_pxInvitationTask = task;
    const auto& identity = getIdentity();
    task->params.use_cache = true;
    task->params.access_token = identity.access_token;
    task->params.refresh_token = identity.refresh_token;
    task->params.subscription_id = identity.subscription_id;
    task->params.locale = m_env.language ? m_env.language() : std::string();
    task->params.timeout.value = kInvitationTimeoutS;
    (*task)();
    async::add_task(task);
    async::completionCallback(task, [self = shared_from_this(), task, startedIn = m_generation] {
        if (self->m_pxInvitationTask == task) self->m_pxInvitationTask.reset();
        if (startedIn != self->m_generation) return;
        const auto& result = task->call.result;
        if (result.status != WebAPI::Ok || !result.value) {
            self->invitationChanged(result.status);
            return;
        }
        self->m_pxInvitation = result.value;
        self->invitationChanged(0);
        // The text lives for a minute after the latest successful load.
        self->cancelInvitationExpiry();
        std::weak_ptr<AccountController> weak = self;
        auto expiry = std::make_shared<async::deferTask>(kInvitationLifetimeMs, [weak] {
            auto controller = weak.lock();
            if (!controller) return;
            controller->m_pxInvitation.reset();
            controller->m_pxInvitationExpiryTask.reset();
            controller->invitationChanged(0);
        });
        self->m_pxInvitationExpiryTask = expiry;
        async::add_task(expiry);
    });
    return task;
}

// The country code.

void AccountController::loadCountryCode() {
    CVN_DCHECK_MAIN_THREAD();
    auto task = std::make_shared<TaskLoadCountryCode>();
    async::add_task(task);
    async::completionCallback(task, [self = shared_from_this(), task] {
        self->m_localCountryCode = task->countryCode;
        LOGF(Log::EVT, "[account] Got country code: %s", task->countryCode.c_str());
    });
}

// The personal number.

const IAccount::PersonalNumberInfo& AccountController::getPersonalNumberInfo() {
    CVN_DCHECK_MAIN_THREAD();
    return m_pxPersonalNumberTask ? m_pxPersonalNumberTask->info : m_xNoPersonalNumber;
}

void AccountController::startPersonalNumberTask() {
    if (m_pxPersonalNumberTask) return;
    m_pxPersonalNumberTask = std::make_shared<TaskUpdatePersonalNumber>();
    async::add_task(m_pxPersonalNumberTask);
}

void AccountController::stopPersonalNumberTask() {
    if (!m_pxPersonalNumberTask) return;
    m_pxPersonalNumberTask->stop();
    m_pxPersonalNumberTask.reset();
}

void AccountController::restartPersonalNumberTask() {
    if (m_pxPersonalNumberTask) m_pxPersonalNumberTask->restartTask();
}

}  // namespace Controllers
