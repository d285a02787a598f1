#pragma once

#include "Phone/Resources/ResourceStore.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Phone {

// The local file name of a downloaded voice mail or recording: the resource id and the address's last path
// segment, each reduced to letters, digits, "-", "_" and "."; never empty, never "." or "..", no leading dot and
// no separator, so that an address cannot name a file outside the folder and two items never share one file.
std::string resourceFileName(const std::string& resourceId, const std::string& url);

// A voice mail or a recording: audio played in the client or opened in the browser. Main thread.
class PlaybackItem : public ResourceItem {
public:
    using ResourceItem::ResourceItem;

    unsigned durationSeconds() const override { return m_durationSeconds; }
    float currentTime() const override;
    void setCurrentTime(float seconds) override;
    void download() override;
    std::string getURL() const override { return url; }
    std::string getFileName() override;
    void setPlaybackStatus(Audio::PlaybackStatus status) override;

    uint32_t m_durationSeconds = 0;
    std::string url;
    std::string fileName;
    float position = 0;
};

class VoicecMailItem final : public PlaybackItem {
public:
    using PlaybackItem::PlaybackItem;

    ResourceType getType() const override { return ResourceVoiceMail; }
    void deleteItem() override;
    Transcript* getTranscript() override { return &transcript; }

    void setupItem(const SPP::VoiceMail& record);

    Transcript transcript;
};

class RecordingItem final : public PlaybackItem {
public:
    using PlaybackItem::PlaybackItem;

    ResourceType getType() const override { return ResourceRecording; }
    void deleteItem() override;

    void setupItem(const SPP::Recording& record);
};

// A list of playback items, never merged. Main thread.
class PlaybackItemsStore : public ResourceStore {
public:
    explicit PlaybackItemsStore(std::shared_ptr<const ResourceEnvironment> env);

    void onItemAdded(const std::shared_ptr<PlaybackItem>& item, unsigned index, bool isNew);
    void onItemRemoved(const std::string& id, unsigned index);
    std::vector<std::shared_ptr<PlaybackItem>>::iterator findByIndexOrId(unsigned index, const std::string& id);

    unsigned totalItems() const override;
    ResourceItemPtr itemAt(unsigned index) const override;
    void clearItems() override;

protected:
    std::vector<std::shared_ptr<PlaybackItem>> m_items;
};

class VoiceMailStore final : public PlaybackItemsStore {
public:
    using PlaybackItemsStore::PlaybackItemsStore;
    ~VoiceMailStore() override;

    void onVoiceMailAdded(const SPP::VoiceMail* item, unsigned index, bool isNew) override;
    void onVoiceMailRemoved(const SPP::VoiceMail* item, unsigned index) override;
    void onVoiceMailChanged(const SPP::VoiceMail* item, unsigned index) override;
    void deleteAll() override;
    void markAllItemsOld() override;
};

class RecordingStore final : public PlaybackItemsStore {
public:
    using PlaybackItemsStore::PlaybackItemsStore;
    ~RecordingStore() override;

    void onRecordingAdded(const SPP::Recording* item, unsigned index, bool isNew) override;
    void onRecordingRemoved(const SPP::Recording* item, unsigned index) override;
    void deleteAll() override;
    // Recordings have no old mark.
    void markAllItemsOld() override {}
};

}  // namespace Phone
