#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

// The player's states, named in Platform/Player/AudioPlayer.h; declared here so that the list entry's header stays
// free of the platform layer.
namespace Audio {
enum PlaybackStatus : int32_t;
}

namespace Phone {

class PhoneNotificationsListener;

enum ResourceType : int32_t { ResourceNone = 0, ResourceHistory = 1, ResourceVoiceMail = 2, ResourceRecording = 3 };

// What the stores and their items ask of the phone client. Main thread.
class IResourceClient {
public:
    virtual ~IResourceClient() = default;
    virtual void addListener(PhoneNotificationsListener* listener) = 0;
    virtual void removeListener(PhoneNotificationsListener* listener) = 0;
    virtual void deleteVoiceMail(const std::string& id) = 0;
    virtual void deleteAllVoiceMails() = 0;
    virtual void deleteRecording(const std::string& id) = 0;
    virtual void deleteAllRecordings() = 0;
    virtual void deleteCall(unsigned long long id) = 0;
    virtual void deleteAllCalls() = 0;
    virtual void markAllCallsOld() = 0;
    virtual void markAllVmOld() = 0;
};

// The position of the playback that is running now. Main thread.
class IPlaybackClock {
public:
    virtual ~IPlaybackClock() = default;
    virtual float getCurrentTime() = 0;
    virtual void setCurrentTime(float seconds) = 0;
};

// What items reach outside their store; every member may be empty (then the item does without it).
struct ResourceEnvironment {
    // The phone client of the moment; empty while there is none.
    std::function<std::shared_ptr<IResourceClient>()> phoneClient;
    // The display name of the phone contact with that number, if there is one.
    std::function<std::optional<std::string>(const std::string& number)> contactName;
    // The current playback, or null.
    std::function<IPlaybackClock*()> currentPlayback;
    // Opens the address in the user's browser.
    std::function<void(const std::string& url)> openURL;
    // Where downloaded voice mails and recordings go.
    std::filesystem::path voiceMailFolder;

    std::shared_ptr<IResourceClient> client() const { return phoneClient ? phoneClient() : nullptr; }
    IPlaybackClock* playback() const { return currentPlayback ? currentPlayback() : nullptr; }
};

struct Transcript {
    enum Status : int { NotAvailable = 0, Available = 1, Loading = 2, Ready = 3, Failed = 4 };
    int status = NotAvailable;
    std::string url;
    std::string text;

    void update(const std::string& newText) {
        text = newText;
        status = Ready;
    }
};

// One entry of a phone list, shared by its store, the counters, the playback and the script objects. Main thread.
class ResourceItem {
public:
    explicit ResourceItem(std::shared_ptr<const ResourceEnvironment> env) : m_env(std::move(env)) {}
    virtual ~ResourceItem() = default;
    ResourceItem(const ResourceItem&) = delete;
    ResourceItem& operator=(const ResourceItem&) = delete;

    virtual ResourceType getType() const = 0;
    virtual void deleteItem() = 0;
    virtual int direction() const { return 0; }
    virtual int status() const { return 0; }
    virtual unsigned getTotalCount() const { return 1; }
    virtual unsigned durationSeconds() const { return 0; }
    virtual float currentTime() const { return 0; }
    virtual void setCurrentTime(float /*seconds*/) {}
    virtual void download() {}
    virtual std::string getURL() const { return {}; }
    virtual std::string getFileName() { return {}; }
    virtual void setPlaybackStatus(Audio::PlaybackStatus status) { playbackStatus = status; }
    virtual Transcript* getTranscript() { return nullptr; }

    // The names come from the phone book as it is now; a later change of the book leaves them.
    void setupNames();
    std::pair<std::string, std::string> getNames() const { return {primaryIdentifier, secondaryIdentifier}; }
    void setIsNew(bool value) { isNew = value; }
    void setIsNewUI(bool value) { isNewUI = value; }

    std::string resourceId;
    std::string phoneNumber;
    std::string remoteName;
    uint32_t startTime = 0;
    std::string primaryIdentifier;
    std::string secondaryIdentifier;
    std::string phoneNumberFormatted;
    bool isNewUI = false;
    bool isNew = false;
    Audio::PlaybackStatus playbackStatus = Audio::PlaybackStatus(0);  // none

protected:
    const ResourceEnvironment& env() const { return *m_env; }

private:
    std::shared_ptr<const ResourceEnvironment> m_env;
};

using ResourceItemPtr = std::shared_ptr<ResourceItem>;

// Calls that started before the service kept a new mark are never new, whatever their flag says.
constexpr uint32_t kLastStartTimeWithoutNewMark = 1628672399;
inline bool isNewCall(bool flag, uint32_t startTime) { return flag && startTime > kLastStartTimeWithoutNewMark; }

}  // namespace Phone
