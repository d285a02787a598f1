/*
 * Lets scripts manage media files and control their broadcast in a meeting. The object's methods
 * use no state of their own: nearly all of them fetch the broadcaster controller anew, forward the
 * request or convert the answer, and let go of it again. Actions without a controller do nothing,
 * while reads fall back to a neutral value that depends on the property. Storage figures are the
 * exception, as they come from the account's subscription and need no meeting.
 */
#include "OM/Meeting/Broadcaster.h"

#include "OM/Meeting/MeetingRecords.h"

#include "Account/IAccount.h"
#include "Meeting/Broadcaster/BroadcasterController.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/IMeetingController.h"
#include "Meeting/ScreenSharing/IScreenSharingController.h"
#include "Meeting/ScreenSharing/IScreenSharingParts.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <memory>

namespace OM {

using sciter::value;

namespace {

// The caller receives a shared pointer and keeps it in a local, so the controller stays alive for
// the whole call even if the meeting gives it up meanwhile. Null means there is no meeting
// controller or it has no broadcaster, and callers must test for it.
std::shared_ptr<::Meeting::BroadcasterController> broadcasterController() {
    const auto meetings = ::Meeting::getMeetingController();
    return meetings ? meetings->getBroadcasterController() : nullptr;
}

// For actions that take a single map of named arguments; each action picks out the keys it knows
// and ignores the rest.
std::string itemText(const value& map, const char* key) { return textReading(map.get_item(key)); }

}  // namespace

value Broadcaster::getState() {
    CVN_DCHECK_MAIN_THREAD();
    const auto b = broadcasterController();
    // Undefined without a controller; otherwise the state object converts itself to script form.
    return b ? b->state().toScript() : value();
}

void Broadcaster::resetUploadingError() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto b = broadcasterController()) b->resetUploadingError();
}

void Broadcaster::closeNotification(std::string id) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto b = broadcasterController()) b->closeNotification(id);
}

void Broadcaster::cancelUpload(std::string path) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto b = broadcasterController()) b->cancelUpload(path);
}

void Broadcaster::loadResources(value request) {
    CVN_DCHECK_MAIN_THREAD();
    const std::string type = itemText(request, "resource_type");
    const std::string description = itemText(request, "description");
    // Both texts are passed on as read, with no check here; the call returns nothing, so a script
    // has to look for the outcome elsewhere, for instance in files or recordings.
    if (const auto b = broadcasterController()) b->loadResources(type, description);
}

value Broadcaster::resourceByID(std::string id) {
    CVN_DCHECK_MAIN_THREAD();
    const auto b = broadcasterController();
    if (!b) return value();
    const web::FileResource found = b->resourceByID(id);
    // The controller returns a record by value and cannot answer null, so an empty id in it marks
    // "not found" and becomes undefined for the script.
    return found.id.empty() ? value() : fileResourceValue(found);
}

void Broadcaster::uploadFile(value request) {
    CVN_DCHECK_MAIN_THREAD();
    const std::string path = itemText(request, "path");
    if (const auto b = broadcasterController()) b->uploadFile(path);
}

void Broadcaster::deleteFile(value request) {
    CVN_DCHECK_MAIN_THREAD();
    const std::string id = itemText(request, "id");
    if (const auto b = broadcasterController()) b->deleteFile(id);
}

void Broadcaster::updateFile(value request) {
    CVN_DCHECK_MAIN_THREAD();
    const std::string id = itemText(request, "id");
    const std::string description = itemText(request, "description");
    // Both texts are required: a request with an id but an empty description is dropped without an
    // error, so a description can be replaced but not cleared this way.
    if (id.empty() || description.empty()) return;
    if (const auto b = broadcasterController()) b->updateFile(id, description);
}

// A conference is required even though the broadcaster controller is found without it: with no
// conference, nothing starts. After the start request, the sharing selection is closed if there is
// one. That step does not depend on the broadcaster, so the selection closes even when no
// broadcaster controller was there to start anything.
void Broadcaster::start(value resource) {
    CVN_DCHECK_MAIN_THREAD();
    const web::FileResource file = fileResourceFrom(resource);
    const auto meetings = ::Meeting::getMeetingController();
    auto* conference = meetings ? meetings->getConference() : nullptr;
    if (!conference) return;
    if (const auto b = broadcasterController()) b->startBroadcasting(file);
    const auto sharing = conference->getScreenSharingController();
    // Each link may be absent, so the chain is tested step by step; a missing sharing controller
    // or selection just leaves nothing to close.
    if (const auto selection = sharing ? sharing->getSi2sController() : nullptr) selection->close();
}

void Broadcaster::stop() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto b = broadcasterController()) b->stopBroadcasting();
}

void Broadcaster::seek(value request) {
    CVN_DCHECK_MAIN_THREAD();
    // The position is read from the map before the controller is looked up and is forwarded
    // without comparing it to broadcastingDuration.
    const auto position = static_cast<unsigned>(integerReading(request.get_item("position")));
    if (const auto b = broadcasterController()) b->seekBroadcasting(position);
}

void Broadcaster::play() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto b = broadcasterController()) b->playBroadcasting();
}

void Broadcaster::pause() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto b = broadcasterController()) b->pauseBroadcasting();
}

void Broadcaster::buyMoreStorageSpace() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto b = broadcasterController()) b->buyMoreStorageSpace();
}

value Broadcaster::files() {
    CVN_DCHECK_MAIN_THREAD();
    const auto b = broadcasterController();
    // The controller may have no list to give; a script then sees undefined, the same as without a
    // controller.
    const auto list = b ? b->files() : nullptr;
    return list ? fileListValue(*list) : value();
}

value Broadcaster::recordings() {
    CVN_DCHECK_MAIN_THREAD();
    const auto b = broadcasterController();
    const auto list = b ? b->recordings() : nullptr;
    return list ? fileListValue(*list) : value();
}

bool Broadcaster::isUploading() {
    CVN_DCHECK_MAIN_THREAD();
    const auto b = broadcasterController();
    return b && b->isUploading();
}

value Broadcaster::broadcastingResource() {
    CVN_DCHECK_MAIN_THREAD();
    const auto b = broadcasterController();
    // A current resource with an empty id means nothing is being broadcast, so the property is
    // undefined and a script can test it directly.
    if (!b || b->current().id.empty()) return value();
    return broadcastingResourceValue(b->current());
}

unsigned Broadcaster::broadcastingProgress() {
    CVN_DCHECK_MAIN_THREAD();
    const auto b = broadcasterController();
    // 0 stands both for no controller and for a broadcast at its very start; broadcastingResource
    // tells the two apart.
    return b ? b->broadcastingProgress() : 0;
}

unsigned Broadcaster::broadcastingDuration() {
    CVN_DCHECK_MAIN_THREAD();
    const auto b = broadcasterController();
    return b ? b->broadcastingDuration() : 0;
}

value Broadcaster::broadcastingState() {
    CVN_DCHECK_MAIN_THREAD();
    const auto b = broadcasterController();
    // Falls back to a text value rather than undefined, unlike broadcastingResource.
    return b ? broadcastingStateValue(b->broadcastingState()) : value("");
}

value Broadcaster::broadcasterStorageDescription() {
    CVN_DCHECK_MAIN_THREAD();
    // Asks the account instead of the meeting, so the figures can be read outside a meeting too.
    // Without an account or a subscription the result is undefined, not a map of zeros. Both sizes
    // are handed over unconverted, in the subscription's own unit.
    const auto account = Controllers::getAccount();
    const auto subscription = account ? account->getSubscription() : nullptr;
    if (!subscription) return value();
    value m = value::make_map();
    m.set_item("max_size", value(subscription->max_storage_size));
    m.set_item("current_size", value(subscription->current_storage_size));
    return m;
}

value Broadcaster::notifications() {
    CVN_DCHECK_MAIN_THREAD();
    // The array is made before the controller is looked up, so a script gets an array in every
    // case and can loop over it without a test. Each read builds a new one, so changing it does
    // not close a notification; closeNotification does that by id.
    value list = value::make_array();
    const auto b = broadcasterController();
    if (!b) return list;
    for (const auto& n : b->notifications()) list.append(n.toScript());
    return list;
}

som_passport_t* Broadcaster::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    using sciter::om::ro_property;
    // Built on the first call and kept for all instances. getState is a method to be called,
    // whereas the entries of the second list are read-only properties that run their getter on
    // each access.
    static sciter::om::passport_def def(
        "Broadcaster",
        {
            method<&Broadcaster::getState>("getState"),
            method<&Broadcaster::resetUploadingError>("resetUploadingError"),
            method<&Broadcaster::closeNotification>("closeNotification"),
            method<&Broadcaster::cancelUpload>("cancelUpload"),
            method<&Broadcaster::loadResources>("loadResources"),
            method<&Broadcaster::resourceByID>("resourceByID"),
            method<&Broadcaster::uploadFile>("uploadFile"),
            method<&Broadcaster::deleteFile>("deleteFile"),
            method<&Broadcaster::updateFile>("updateFile"),
            method<&Broadcaster::start>("start"),
            method<&Broadcaster::stop>("stop"),
            method<&Broadcaster::seek>("seek"),
            method<&Broadcaster::play>("play"),
            method<&Broadcaster::pause>("pause"),
            method<&Broadcaster::buyMoreStorageSpace>("buyMoreStorageSpace"),
        },
        {
            ro_property<&Broadcaster::files>("files"),
            ro_property<&Broadcaster::recordings>("recordings"),
            ro_property<&Broadcaster::isUploading>("isUploading"),
            ro_property<&Broadcaster::broadcastingResource>("broadcastingResource"),
            ro_property<&Broadcaster::broadcastingProgress>("broadcastingProgress"),
            ro_property<&Broadcaster::broadcastingDuration>("broadcastingDuration"),
            ro_property<&Broadcaster::broadcastingState>("broadcastingState"),
            ro_property<&Broadcaster::broadcasterStorageDescription>("broadcasterStorageDescription"),
            ro_property<&Broadcaster::notifications>("notifications"),
        });
    return def.get();
}

}  // namespace OM
