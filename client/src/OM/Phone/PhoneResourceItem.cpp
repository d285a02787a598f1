/*
 * Gives page scripts one phone list entry as an object whose methods and read-only properties are
 * bound in the passport at the end. Reads go straight to the shared entry at the moment of the
 * call, so nothing is cached here and a script sees the entry's present state. Work on the entry
 * itself, such as deleting or seeking, is called on it directly, while work that needs the
 * surrounding phone goes through the shared table of callbacks. The main-thread checks matter
 * because no lock guards the entry or the table.
 */
#include "OM/Phone/PhoneResourceItem.h"

#include "Phone/Resources/ResourceItem.h"
#include "Platform/Player/AudioPlayer.h"
#include "Utils/Text/Util.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>

namespace OM {

using sciter::value;

namespace {

// Turns the player's status into the word scripts compare against. A status outside the five cases
// gives undefined rather than a word, so a script has to allow for a missing value.
value playbackStatusValue(Audio::PlaybackStatus status) {
    switch (status) {
        case Audio::Error:
            return value("error");
        case Audio::Downloading:
            return value("downloading");
        case Audio::Playing:
            return value("playing");
        case Audio::Paused:
            return value("paused");
        case Audio::Complete:
            return value("complete");
        default:
            return value();
    }
}

}  // namespace

// The entry must not be null, because the methods use it without a check; PhoneScreen::wrap
// filters null out before it constructs one. The actions may be null, and each use tests for that.
ResourceItem::ResourceItem(std::shared_ptr<::Phone::ResourceItem> item,
                           std::shared_ptr<const PhoneResourceActions> actions)
    : m_item(std::move(item)), m_actions(std::move(actions)) {}

ResourceItem::~ResourceItem() = default;

void ResourceItem::deleteItem() {
    CVN_DCHECK_MAIN_THREAD();
    m_item->deleteItem();
}

// Downloading also counts as using the entry, so the useResource callback runs right after the
// download call, without looking at any result of it.
void ResourceItem::download() {
    CVN_DCHECK_MAIN_THREAD();
    m_item->download();
    useResource();
}

void ResourceItem::togglePlayback() {
    CVN_DCHECK_MAIN_THREAD();
    // Both tests are needed: the table pointer may be null, and calling an empty std::function
    // throws std::bad_function_call. The same pair guards the other callbacks.
    if (m_actions && m_actions->togglePlayback) m_actions->togglePlayback(m_item);
}

std::string ResourceItem::formatDuration(int seconds) {
    // For example, -5 is formatted as 0 and 75 is passed on unchanged.
    CVN_DCHECK_MAIN_THREAD();
    // A negative count from a page reads as no time rather than as a wrapped one of many hours.
    return Util::formatSecTime_HH_MM_SS(seconds > 0 ? uint32_t(seconds) : 0u, false);
}

void ResourceItem::setCurrentTime(value seconds) {
    CVN_DCHECK_MAIN_THREAD();
    // Any number a page passes; anything else is the start.
    int32_t whole = 0;
    // Floats are tested first and keep their fraction: 12.5 stays 12.5. An integer 12 is read
    // through get_int and becomes 12.0, and a value that is neither, such as a string or
    // undefined, gives 0.0.
    const double at = seconds.is_float() ? seconds.get_double() : seconds.get_int(&whole) ? double(whole) : 0.0;
    m_item->setCurrentTime(float(at));
}

void ResourceItem::useResource() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_actions && m_actions->useResource) m_actions->useResource(m_item);
}

// Dials the formatted number, unlike blocked(), which looks up the plain one. The entry is
// reported as used even when there is no startCall callback to place the call.
void ResourceItem::callTo() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_actions && m_actions->startCall) m_actions->startCall(m_item->phoneNumberFormatted);
    useResource();
}

void ResourceItem::transcriptDownload() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_actions && m_actions->transcriptDownload) m_actions->transcriptDownload(m_item);
}

std::string ResourceItem::resourceId() {
    CVN_DCHECK_MAIN_THREAD();
    return m_item->resourceId;
}

// The two identifiers are the halves of one pair that getNames() returns. Each property asks for
// the pair again, so a script that reads both causes two calls.
std::string ResourceItem::primaryIdentifier() {
    CVN_DCHECK_MAIN_THREAD();
    return m_item->getNames().first;
}

std::string ResourceItem::secondaryIdentifier() {
    CVN_DCHECK_MAIN_THREAD();
    return m_item->getNames().second;
}

std::string ResourceItem::phoneNumberFormatted() {
    CVN_DCHECK_MAIN_THREAD();
    return m_item->phoneNumberFormatted;
}

std::string ResourceItem::phoneNumber() {
    CVN_DCHECK_MAIN_THREAD();
    return m_item->phoneNumber;
}

// Asks the phone's block list at each read, so a change there shows without a new script object.
// With no table or no callback the number reads as not blocked.
bool ResourceItem::blocked() {
    CVN_DCHECK_MAIN_THREAD();
    return m_actions && m_actions->isBlocked && m_actions->isBlocked(m_item->phoneNumber);
}

// The entry's Unix time goes out as a script date, not as a plain number.
value ResourceItem::startTime() {
    CVN_DCHECK_MAIN_THREAD();
    return value::make_date_from_unix(m_item->startTime);
}

bool ResourceItem::isNewUI() {
    CVN_DCHECK_MAIN_THREAD();
    return m_item->isNewUI;
}

int ResourceItem::totalCount() {
    CVN_DCHECK_MAIN_THREAD();
    return int(m_item->getTotalCount());
}

int ResourceItem::direction() {
    CVN_DCHECK_MAIN_THREAD();
    return m_item->direction();
}

int ResourceItem::status() {
    CVN_DCHECK_MAIN_THREAD();
    return m_item->status();
}

int ResourceItem::duration() {
    CVN_DCHECK_MAIN_THREAD();
    return int(m_item->durationSeconds());
}

double ResourceItem::currentTime() {
    CVN_DCHECK_MAIN_THREAD();
    return double(m_item->currentTime());
}

// Read from the entry at each access, so a page has to read the property again to see playback
// move on.
value ResourceItem::playbackStatus() {
    CVN_DCHECK_MAIN_THREAD();
    return playbackStatusValue(m_item->playbackStatus);
}

// Tells two cases apart: an entry with no transcript object reads undefined, while one whose
// transcript has a status other than the three named reads "not_available".
value ResourceItem::transcriptStatus() {
    CVN_DCHECK_MAIN_THREAD();
    const ::Phone::Transcript* transcript = m_item->getTranscript();
    if (!transcript) return value();
    switch (transcript->status) {
        case ::Phone::Transcript::Available:
            return value("available");
        case ::Phone::Transcript::Loading:
            return value("loading");
        case ::Phone::Transcript::Ready:
            return value("ready");
        default:
            return value("not_available");
    }
}

// The text is copied out within the call, so the raw transcript pointer is not kept. No transcript
// gives an empty string; the status is not consulted here.
std::string ResourceItem::transcriptText() {
    CVN_DCHECK_MAIN_THREAD();
    const ::Phone::Transcript* transcript = m_item->getTranscript();
    return transcript ? transcript->text : std::string();
}

// The passport is a function-local static, built on the first call and shared by all instances, so
// the returned pointer outlives any single object. The quoted names are what scripts use: renaming
// one breaks pages even though the C++ still compiles. A new member stays invisible to scripts
// until it is listed here.
som_passport_t* ResourceItem::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    using sciter::om::ro_property;
    static sciter::om::passport_def def("ResourceItem",
                                        {
                                            method<&ResourceItem::deleteItem>("deleteItem"),
                                            method<&ResourceItem::download>("download"),
                                            method<&ResourceItem::togglePlayback>("togglePlayback"),
                                            method<&ResourceItem::formatDuration>("formatDuration"),
                                            method<&ResourceItem::setCurrentTime>("setCurrentTime"),
                                            method<&ResourceItem::useResource>("useResource"),
                                            method<&ResourceItem::callTo>("callTo"),
                                            method<&ResourceItem::transcriptDownload>("transcriptDownload"),
                                        },
                                        {
                                            ro_property<&ResourceItem::resourceId>("resourceId"),
                                            ro_property<&ResourceItem::primaryIdentifier>("primaryIdentifier"),
                                            ro_property<&ResourceItem::secondaryIdentifier>("secondaryIdentifier"),
                                            ro_property<&ResourceItem::phoneNumberFormatted>("phoneNumberFormatted"),
                                            ro_property<&ResourceItem::phoneNumber>("phoneNumber"),
                                            ro_property<&ResourceItem::blocked>("blocked"),
                                            ro_property<&ResourceItem::startTime>("startTime"),
                                            ro_property<&ResourceItem::isNewUI>("isNewUI"),
                                            ro_property<&ResourceItem::totalCount>("totalCount"),
                                            ro_property<&ResourceItem::direction>("direction"),
                                            ro_property<&ResourceItem::status>("status"),
                                            ro_property<&ResourceItem::duration>("duration"),
                                            ro_property<&ResourceItem::currentTime>("currentTime"),
                                            ro_property<&ResourceItem::playbackStatus>("playbackStatus"),
                                            ro_property<&ResourceItem::transcriptStatus>("transcriptStatus"),
                                            ro_property<&ResourceItem::transcriptText>("transcriptText"),
                                        });
    return def.get();
}

}  // namespace OM
