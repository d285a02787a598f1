#pragma once

#include "cvn_platform_uikit/Om.h"

#include <functional>
#include <memory>
#include <string>

namespace Phone {
class ResourceItem;
}

namespace OM {

// What a list entry's script object asks of the phone around it, each looked up at the call; an empty member does
// nothing (a test host, or no phone at the moment).
struct PhoneResourceActions {
    std::function<void(const std::shared_ptr<::Phone::ResourceItem>&)> togglePlayback;
    std::function<void(const std::shared_ptr<::Phone::ResourceItem>&)> useResource;
    std::function<void(const std::shared_ptr<::Phone::ResourceItem>&)> transcriptDownload;
    std::function<void(const std::string& number)> startCall;
    // Whether the user's blocked numbers hold this number.
    std::function<bool(const std::string& number)> isBlocked;
};

// One entry of a phone list (call history, voice mail or recording) as the pages see it. It keeps the entry alive
// after the entry left its list and goes on describing it. Main thread only.
class ResourceItem : public sciter::om::asset<ResourceItem> {
public:
    ResourceItem(std::shared_ptr<::Phone::ResourceItem> item, std::shared_ptr<const PhoneResourceActions> actions);
    ~ResourceItem() override;

    void deleteItem();
    void download();
    void togglePlayback();
    std::string formatDuration(int seconds);
    void setCurrentTime(sciter::value seconds);
    void useResource();
    void callTo();
    void transcriptDownload();

    std::string resourceId();
    std::string primaryIdentifier();
    std::string secondaryIdentifier();
    std::string phoneNumberFormatted();
    std::string phoneNumber();
    bool blocked();
    sciter::value startTime();
    bool isNewUI();
    int totalCount();
    int direction();
    int status();
    int duration();
    double currentTime();
    sciter::value playbackStatus();
    sciter::value transcriptStatus();
    std::string transcriptText();

    som_passport_t* asset_get_passport() const override;

private:
    std::shared_ptr<::Phone::ResourceItem> m_item;
    std::shared_ptr<const PhoneResourceActions> m_actions;
};

}  // namespace OM
