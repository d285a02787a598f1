#include "WebAPI/Data/WebData.h"

#include "cvn_common/Log/Logger.h"

#include <algorithm>
#include <sstream>

namespace web {

namespace {

// The record's life is logged under a fixed source name, so the lines read the same whatever the build folder.
constexpr const char* kWebDataFile = "../../../src/WebAPI/WebData";

void logLife(const char* what, const void* record, int line) {
    if (!Log::enabled(Log::EVT)) return;
    Log::Logger* logger = Log::Logger::s_instance.load();
    if (logger == nullptr) return;
    std::ostringstream text;
    text << what << record;
    logger->print(Log::EVT, kWebDataFile, line, Utils::EString(text.str()));
}

}  // namespace

Subscription::Subscription() { logLife("[task_ws] Created sub: ", this, 127); }

Subscription::Subscription(Subscription&& other) noexcept = default;

Subscription::~Subscription() { logLife("[task_ws] Deleted sub: ", this, 131); }

bool Subscription::hasProduct(const std::string& name) const {
    return std::find(products.begin(), products.end(), name) != products.end();
}

void Subscription::copyExternalFieldsFromAlreadyLoaded(const std::shared_ptr<Subscription>& loaded) {
    if (!loaded) return;
    enable_presence = loaded->enable_presence;
    local_country_code = loaded->local_country_code;
    available_rates = loaded->available_rates;
    enabled_rates = loaded->enabled_rates;
}

FileResource::FileResource(const FileResource& other) = default;

FileResource::FileResource(FileResource&& other) noexcept { *this = std::move(other); }

FileResource& FileResource::operator=(const FileResource& other) {
    if (this == &other) return *this;
    id = other.id;
    created_at = other.created_at;
    description = other.description;
    resource_type = other.resource_type;
    url = other.url;
    conversion_progress = other.conversion_progress;
    icon_type = other.icon_type;
    size = other.size;
    conversion_error = other.conversion_error;
    duration = other.duration;
    password = other.password;
    reference_number = other.reference_number;
    name = other.name;
    owner = other.owner;
    pages = other.pages;
    thumbnail_url = other.thumbnail_url;
    preview_url = other.preview_url;
    local_url = other.local_url;
    media = other.media;
    resource_password_required = other.resource_password_required;
    return *this;
}

namespace {

// Takes the text over and leaves the source empty, which a plain move does not promise.
void take(std::string& to, std::string& from) {
    to = std::move(from);
    from.clear();
}

}  // namespace

FileResource& FileResource::operator=(FileResource&& other) noexcept {
    if (this == &other) return *this;
    take(id, other.id);
    created_at = other.created_at;
    take(description, other.description);
    take(resource_type, other.resource_type);
    take(url, other.url);
    conversion_progress = other.conversion_progress;
    take(icon_type, other.icon_type);
    size = other.size;
    conversion_error = other.conversion_error;
    duration = other.duration;
    take(password, other.password);
    take(reference_number, other.reference_number);
    take(name, other.name);
    take(owner, other.owner);
    pages = std::move(other.pages);
    other.pages.clear();
    take(thumbnail_url, other.thumbnail_url);
    take(preview_url, other.preview_url);
    take(local_url, other.local_url);
    media = other.media;
    resource_password_required = other.resource_password_required;
    return *this;
}

FileResource::~FileResource() = default;

}  // namespace web
