/*
 * Turns voice mail and recording records into playable items and keeps them in lists that announce
 * their changes. An item holds its own play position and local file name, and consults the shared
 * playback clock while it plays or when it pauses or ends. Deletions go out to the phone client,
 * while the lists change only through the added and removed callbacks or a clear. Those callbacks
 * carry an index and an id, and the id decides which item is meant.
 */
#include "Phone/Playback/PlaybackItems.h"

#include "Utils/Text/Util.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <algorithm>

namespace Phone {

namespace {

// Longest reduced part: two of them and a dash stay well under a file system's 255 bytes.
constexpr size_t kMaxNamePart = 100;

// Works byte by byte: anything but ASCII letters, digits, dash, underscore and dot becomes an
// underscore, so a multi-byte character gives several. For example "../a b" becomes ".._a_b" and,
// with its leading dots cut, "_a_b". The result is empty for empty text or text of dots alone.
std::string reduceNamePart(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (out.size() >= kMaxNamePart) break;
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_' || c == '.';
        out.push_back(safe ? c : '_');
    }
    // No leading dot, so neither "." nor ".." nor a hidden file.
    const size_t first = out.find_first_not_of('.');
    return first == std::string::npos ? std::string() : out.substr(first);
}

}  // namespace

// Builds a local name from the item's id and the last part of the URL's path; the id keeps items
// apart whose URLs end alike. Id "42" with "/rec/msg.mp3?t=a/b" gives "42-msg.mp3". A path ending
// in a slash leaves no name and gives "42-audio", and a URL without a slash is used whole.
std::string resourceFileName(const std::string& resourceId, const std::string& url) {
    // The query and fragment name no file (and may hold a "/" of their own).
    std::string path = url.substr(0, url.find_first_of("?#"));
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        LOGF(Log::WRN, "[playback] Failed to extract file name from URL: %s", url.c_str());
    } else {
        path.erase(0, slash + 1);
    }
    const std::string id = reduceNamePart(resourceId);
    std::string base = reduceNamePart(path);
    if (base.empty()) base = "audio";
    return id.empty() ? base : id + "-" + base;
}

// Only a playing item asks the clock, since the clock belongs to whichever playback is current; in
// the other listed states the item's stored position counts. An error or unknown status reads as
// 0.
float PlaybackItem::currentTime() const {
    switch (playbackStatus) {
        case Audio::None:
        case Audio::Downloading:
        case Audio::Paused:
        case Audio::Complete:
            return position;
        case Audio::Playing: {
            IPlaybackClock* playback = env().playback();
            return playback ? playback->getCurrentTime() : 0.0f;
        }
        default:
            return 0;
    }
}

void PlaybackItem::setCurrentTime(float seconds) {
    position = seconds;
    // An item that is not playing only remembers the position, so it cannot move the player of
    // another item.
    if (playbackStatus != Audio::Playing) return;
    if (IPlaybackClock* playback = env().playback()) playback->setCurrentTime(seconds);
}

// Passes the URL to the environment's opener; the playback's own file and download table are not
// involved.
void PlaybackItem::download() {
    CVN_DCHECK_MAIN_THREAD();
    if (env().openURL) env().openURL(getURL());
}

// The name is worked out once and then kept. The playback controller asks for it when it checks,
// downloads and renames the file, and those steps must agree even if the URL changes in between.
std::string PlaybackItem::getFileName() {
    if (!fileName.empty()) return fileName;
    fileName = (env().voiceMailFolder / resourceFileName(resourceId, getURL())).string();
    return fileName;
}

void PlaybackItem::setPlaybackStatus(Audio::PlaybackStatus status) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::EVT, "[playback] Set playback status to (%d) for resource %s", static_cast<int>(status),
         resourceId.c_str());
    // Stored before the position is updated below: with the status no longer Playing,
    // setCurrentTime records the time without seeking the player.
    playbackStatus = status;
    if (status == Audio::Paused || status == Audio::Complete) {
        IPlaybackClock* playback = env().playback();
        if (!playback) return;
        const float t = playback->getCurrentTime();
        if (status == Audio::Paused) {
            setCurrentTime(t);
        } else {
            // Played to its end: the next play starts from the beginning.
            setCurrentTime(static_cast<float>(m_durationSeconds) - t < 0.25f ? 0.0f : t);
        }
    } else if (status == Audio::Error) {
        setCurrentTime(0);
    }
}

void VoicecMailItem::setupItem(const SPP::VoiceMail& record) {
    resourceId = record.id;
    phoneNumber = record.caller;
    remoteName = record.callerName;
    startTime = record.callTime;
    m_durationSeconds = record.duration;
    url = record.url;
    phoneNumberFormatted = Util::formatPhoneNumber(record.caller, false);
    // A transcript may be ready later than the message; onVoiceMailChanged then fills in the same
    // two fields.
    if (!record.transcriptURL.empty()) {
        transcript.url = record.transcriptURL;
        transcript.status = Transcript::Available;
    }
    setupNames();
}

// Only sends the request. The item stays in its store until onVoiceMailRemoved is called for it.
void VoicecMailItem::deleteItem() {
    CVN_DCHECK_MAIN_THREAD();
    if (auto phone = env().client()) phone->deleteVoiceMail(resourceId);
}

void RecordingItem::setupItem(const SPP::Recording& record) {
    resourceId = record.id;
    phoneNumber = record.remote;
    remoteName = record.remoteName;
    startTime = record.startTime;
    m_durationSeconds = record.duration;
    url = record.url;
    phoneNumberFormatted = Util::formatPhoneNumber(record.remote, false);
    setupNames();
}

// As with voice mail, the store lets go of the item only in onRecordingRemoved.
void RecordingItem::deleteItem() {
    CVN_DCHECK_MAIN_THREAD();
    if (auto phone = env().client()) phone->deleteRecording(resourceId);
}

PlaybackItemsStore::PlaybackItemsStore(std::shared_ptr<const ResourceEnvironment> env) : ResourceStore(std::move(env)) {
    // Space for 200 items up front spares the list repeated reallocation while it fills.
    m_items.reserve(200);
}

void PlaybackItemsStore::onItemAdded(const std::shared_ptr<PlaybackItem>& item, unsigned index, bool isNew) {
    CVN_DCHECK_MAIN_THREAD();
    item->isNew = isNewCall(isNew, item->startTime);
    // Only index 0 is taken as a position, meaning the front; any other value appends. With ten
    // items, index 3 puts the new one last.
    if (index != 0) {
        m_items.push_back(item);
    } else {
        m_items.insert(m_items.begin(), item);
    }
    ResourceItemPtr added = item;
    // Sent after the insertion, so a listener that reads the store already finds the item there.
    signals.itemAdded(added);
}

// The index is a hint, accepted only if the item there has the id; otherwise the whole list is
// searched. The result is the end iterator when the id is unknown, and it is valid only until the
// list next changes.
std::vector<std::shared_ptr<PlaybackItem>>::iterator PlaybackItemsStore::findByIndexOrId(unsigned index,
                                                                                         const std::string& id) {
    if (index < m_items.size() && m_items[index]->resourceId == id) return m_items.begin() + index;
    return std::find_if(m_items.begin(), m_items.end(),
                        [&id](const std::shared_ptr<PlaybackItem>& item) { return item->resourceId == id; });
}

void PlaybackItemsStore::onItemRemoved(const std::string& id, unsigned index) {
    CVN_DCHECK_MAIN_THREAD();
    auto it = findByIndexOrId(index, id);
    if (it == m_items.end()) {
        LOGF(Log::WRN, "[phone][voicemail] Cannot find by id %s", id.c_str());
        return;
    }
    // This reference keeps the item alive for the listeners after the list has dropped it.
    ResourceItemPtr removed = *it;
    m_items.erase(it);
    signals.itemRemoved(removed);
}

unsigned PlaybackItemsStore::totalItems() const { return static_cast<unsigned>(m_items.size()); }

ResourceItemPtr PlaybackItemsStore::itemAt(unsigned index) const {
    if (index >= m_items.size()) return nullptr;
    return m_items[index];
}

// Sends no removal signals, so listeners are not told about the single items.
void PlaybackItemsStore::clearItems() { m_items.clear(); }

// Detached here and not left to the base, because once this destructor is over virtual calls no
// longer reach this class's overrides.
VoiceMailStore::~VoiceMailStore() { detach(); }

void VoiceMailStore::onVoiceMailAdded(const SPP::VoiceMail* record, unsigned index, bool isNew) {
    if (!record) return;
    auto item = std::make_shared<VoicecMailItem>(m_env);
    item->setupItem(*record);
    onItemAdded(item, index, isNew);
}

void VoiceMailStore::onVoiceMailRemoved(const SPP::VoiceMail* record, unsigned index) {
    if (record) onItemRemoved(record->id, index);
}

void VoiceMailStore::onVoiceMailChanged(const SPP::VoiceMail* record, unsigned index) {
    CVN_DCHECK_MAIN_THREAD();
    if (!record) return;
    auto it = findByIndexOrId(index, record->id);
    if (it == m_items.end()) {
        LOGF(Log::WRN, "[phone][voicemail] Cannot find by id %s", record->id.c_str());
        return;
    }
    // The existing item is updated in place, so others who hold it see the transcript too.
    ResourceItemPtr item = *it;
    // Only the transcript is taken over from the changed record, and an empty URL leaves an
    // earlier transcript as it was. The change is signalled in both cases.
    if (!record->transcriptURL.empty()) {
        if (Transcript* transcript = item->getTranscript()) {
            transcript->url = record->transcriptURL;
            transcript->status = Transcript::Available;
        }
    }
    signals.itemChanged(item);
}

// The list is left untouched here, and without a client nothing happens.
void VoiceMailStore::deleteAll() {
    CVN_DCHECK_MAIN_THREAD();
    if (client) client->deleteAllVoiceMails();
}

void VoiceMailStore::markAllItemsOld() {
    CVN_DCHECK_MAIN_THREAD();
    if (client) client->markAllVmOld();
}

RecordingStore::~RecordingStore() { detach(); }

void RecordingStore::onRecordingAdded(const SPP::Recording* record, unsigned index, bool isNew) {
    if (!record) return;
    auto item = std::make_shared<RecordingItem>(m_env);
    item->setupItem(*record);
    onItemAdded(item, index, isNew);
}

// The record serves only for its id; a null one is ignored.
void RecordingStore::onRecordingRemoved(const SPP::Recording* record, unsigned index) {
    if (record) onItemRemoved(record->id, index);
}

void RecordingStore::deleteAll() {
    CVN_DCHECK_MAIN_THREAD();
    if (client) client->deleteAllRecordings();
}

}  // namespace Phone
