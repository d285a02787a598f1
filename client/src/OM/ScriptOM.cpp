/*
 * Gives pages their root script object. A page reads a property such as meeting or phone; the
 * getter builds the child on the first read and hands out the kept one afterwards. Children that
 * need a controller get it from a static function that can be replaced. If that function is empty
 * or returns null, the property reads undefined and nothing is kept, so a later read asks again.
 * Replacing a function does not touch a child already made. The passport at the end maps script
 * names to the getters and to fetchData, generateGUID and getFileSize.
 */
#include "OM/ScriptOM.h"

#include "OM/Meeting/Attendee/AttendeeList.h"
#include "OM/Meeting/Meeting.h"
#include "OM/Phone/Phone.h"
#include "OM/Screen/Account.h"
#include "OM/Screen/ReportIssue.h"
#include "OM/Screen/Screen.h"
#include "OM/Settings/AudioDevices.h"
#include "OM/Settings/I18n.h"
#include "OM/Settings/Settings.h"
#include "OM/Settings/VideoDevices.h"
#include "OM/Settings/VirtualBackground.h"

#include "Application/App.h"
#include "RemoteFile/IRemoteFileContainer.h"
#include "Screen/ScreenController.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <stdexcept>

// Mutable statics that appName, appTag and url read afresh, so a new value shows at the next read.
std::string ScriptOM::displayName = "Corvana";
std::string ScriptOM::brandTag = "plenaro";
std::string ScriptOM::appStoreURL;
std::string ScriptOM::googlePlayURL;
// A lambda and not the controller itself, so that Screen::getScreen runs at the first read of
// screen and not during static initialization.
std::function<std::shared_ptr<Screen::ScreenController>()> ScriptOM::screenController = [] {
    return Screen::getScreen();
};
std::function<std::shared_ptr<I18n::II18nController>()> ScriptOM::i18nController = [] {
    return I18n::getI18nController();
};
std::function<std::shared_ptr<Tools::ReportIssueController>()> ScriptOM::reportIssueController = [] {
    return Tools::getReportIssueController();
};

std::function<std::shared_ptr<Meeting::IMeetingController>()> ScriptOM::meetingController = [] {
    return Meeting::getMeetingController();
};

// These start as empty functions, so what depends on them reads undefined until one is assigned.
// The getters test for that first, because calling an empty std::function throws
// std::bad_function_call.
std::function<std::shared_ptr<Audio::IAudioDevicesController>()> ScriptOM::audioDevicesController;
std::function<std::shared_ptr<Video::VideoDevicesController>()> ScriptOM::videoDevicesController;
std::function<std::shared_ptr<CheckConnection::ICheckConnectionController>()> ScriptOM::checkConnectionController;
std::function<std::shared_ptr<::Settings::SettingsController>()> ScriptOM::settingsController;
std::function<std::shared_ptr<const OM::PhoneSource>()> ScriptOM::phoneSource;
std::function<sciter::value(std::shared_ptr<RemoteFile::Attachment>)> ScriptOM::attachmentResult;
std::function<sciter::value()> ScriptOM::chatsObject;
std::function<sciter::value()> ScriptOM::contactsObject;
std::function<std::shared_ptr<Video::VirtualBackgroundController>()> ScriptOM::virtualBackgroundController = [] {
    return Video::getVirtualBackgroundController();
};

ScriptOM::ScriptOM() { LOGF(Log::EVT, "[om] ScriptOM ctor: %p", static_cast<void*>(this)); }

// Left to the members' own destruction, the order would be the declarations backwards, with
// m_contacts and m_chats going first; the explicit resets set a different one. The reset of a new
// child belongs at the place that matches its row in the passport.
ScriptOM::~ScriptOM() {
    LOGF(Log::EVT, "[om] ScriptOM dtor: %p", static_cast<void*>(this));
    // The children go in the reverse of the table's order: account first, screen last.
    m_account = nullptr;
    m_checkConnection = nullptr;
    m_i18n = nullptr;
    m_contacts = sciter::value();
    m_phone = nullptr;
    m_reportIssue = nullptr;
    m_virtualBackground = nullptr;
    m_videoDevices = nullptr;
    m_audioDevices = nullptr;
    m_settings = nullptr;
    m_chats = sciter::value();
    m_meeting = nullptr;
    m_screen = nullptr;
}

// Reaches only a meeting object that already exists; none is created just to be told.
void ScriptOM::onMeetingEnded() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_meeting) m_meeting->onMeetingEnded();
}

sciter::value ScriptOM::meeting() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_meeting) {
        auto controller = meetingController ? meetingController() : nullptr;
        // Leaves m_meeting empty, so a controller that appears later is picked up by the next
        // read.
        if (!controller) return sciter::value();
        m_meeting = new OM::Meeting(std::move(controller));
    }
    return sciter::value::wrap_asset(m_meeting.ptr());
}

sciter::value ScriptOM::screen() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_screen) {
        auto controller = screenController ? screenController() : nullptr;
        if (!controller) return sciter::value();
        m_screen = new OM::Screen(std::move(controller));
    }
    return sciter::value::wrap_asset(m_screen.ptr());
}

sciter::value ScriptOM::appName() {
    CVN_DCHECK_MAIN_THREAD();
    return sciter::value(displayName);
}

namespace {

// The application's folders; none outside the application's life (a page of a test host).
Application::AppPaths currentAppPaths() {
    // Exceptions derived from std::exception become default-made paths; others pass on to the
    // caller.
    try {
        return Application::getAppPaths();
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

// Builds a new map on each read, so the page holds a snapshot and must read again to see ready
// change. The keys are set even when the application has no paths to give.
sciter::value ScriptOM::appPaths() {
    CVN_DCHECK_MAIN_THREAD();
    const auto paths = currentAppPaths();
    sciter::value m = sciter::value::make_map();
    m.set_item("downloads", sciter::value(paths.downloads.string()));
    m.set_item("avatars", sciter::value(paths.avatars.string()));
    m.set_item("voicemails", sciter::value(paths.voicemails.string()));
    m.set_item("resources", sciter::value(paths.resources.string()));
    m.set_item("ringtones", sciter::value(paths.unused.string()));
    m.set_item("attachments", sciter::value(paths.attachments.string()));
    m.set_item("ready", sciter::value(paths.ready));
    return m;
}

sciter::value ScriptOM::appTag() {
    CVN_DCHECK_MAIN_THREAD();
    return sciter::value(brandTag);
}

sciter::value ScriptOM::url() {
    CVN_DCHECK_MAIN_THREAD();
    sciter::value m = sciter::value::make_map();
    m.set_item("app_store", sciter::value(appStoreURL));
    m.set_item("google_play", sciter::value(googlePlayURL));
    return m;
}

sciter::value ScriptOM::i18n() {
    CVN_DCHECK_MAIN_THREAD();
    // No controller is asked for here, so this getter has no undefined branch.
    if (!m_i18n) m_i18n = new OM::I18n();
    return sciter::value::wrap_asset(m_i18n.ptr());
}

sciter::value ScriptOM::reportIssue() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_reportIssue) {
        auto controller = reportIssueController ? reportIssueController() : nullptr;
        if (!controller) return sciter::value();
        m_reportIssue = new OM::ReportIssue(std::move(controller));
    }
    return sciter::value::wrap_asset(m_reportIssue.ptr());
}

sciter::value ScriptOM::virtualBackground() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_virtualBackground) {
        auto controller = virtualBackgroundController ? virtualBackgroundController() : nullptr;
        if (!controller) return sciter::value();
        m_virtualBackground = new OM::VirtualBackground(std::move(controller));
    }
    return sciter::value::wrap_asset(m_virtualBackground.ptr());
}

sciter::value ScriptOM::audioDevices() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_audioDevices) {
        auto controller = audioDevicesController ? audioDevicesController() : nullptr;
        if (!controller) return sciter::value();
        m_audioDevices = new OM::AudioDevices(std::move(controller));
    }
    return sciter::value::wrap_asset(m_audioDevices.ptr());
}

sciter::value ScriptOM::videoDevices() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_videoDevices) {
        auto controller = videoDevicesController ? videoDevicesController() : nullptr;
        if (!controller) return sciter::value();
        m_videoDevices = new OM::VideoDevices(std::move(controller));
    }
    return sciter::value::wrap_asset(m_videoDevices.ptr());
}

sciter::value ScriptOM::settings() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_settings) {
        auto controller = settingsController ? settingsController() : nullptr;
        if (!controller) return sciter::value();
        m_settings = new OM::Settings(std::move(controller));
    }
    return sciter::value::wrap_asset(m_settings.ptr());
}

sciter::value ScriptOM::phone() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_phone) {
        // Takes a PhoneSource where the neighbours take a controller, but the rule is the same:
        // once m_phone is made, phoneSource is not called again.
        auto source = phoneSource ? phoneSource() : nullptr;
        if (!source) return sciter::value();
        m_phone = new OM::Phone(std::move(source));
    }
    return sciter::value::wrap_asset(m_phone.ptr());
}

sciter::value ScriptOM::get_Chats() {
    CVN_DCHECK_MAIN_THREAD();
    // m_chats is a ready script value and not an asset handle, so is_undefined takes the place of
    // the null test. An undefined answer is stored but looks like no answer, so the next read
    // calls chatsObject again; a defined one ends the asking.
    if (m_chats.is_undefined() && chatsObject) m_chats = chatsObject();
    return m_chats;
}

sciter::value ScriptOM::get_Contacts() {
    CVN_DCHECK_MAIN_THREAD();
    // As with the chats, a defined object stays even if contactsObject is replaced later.
    if (m_contacts.is_undefined() && contactsObject) m_contacts = contactsObject();
    return m_contacts;
}

sciter::value ScriptOM::checkConnection() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_checkConnection) {
        auto controller = checkConnectionController ? checkConnectionController() : nullptr;
        if (!controller) return sciter::value();
        m_checkConnection = new OM::CheckConnection(std::move(controller));
    }
    return sciter::value::wrap_asset(m_checkConnection.ptr());
}

sciter::value ScriptOM::account() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_account) m_account = new OM::Account();
    return sciter::value::wrap_asset(m_account.ptr());
}

namespace {

// The text of a map item by the text rule: a missing item reads as the empty text, a number as its digits.
std::string fetchItemText(const sciter::value& map, const char* key) {
    std::string text;
    // A request that is no map leaves the text empty; fetchData then matches no type and answers
    // undefined.
    if (map.is_map()) sciter::getter(map.get_item(key), &text);
    return text;
}

// A user id in decimal digits; 0 (no user) for anything else, a number that does not fit among them.
uint64_t fetchUserId(const std::string& text) {
    // The largest uint64_t, 18446744073709551615, has 20 digits, so longer text is refused, even
    // if the extra digits are leading zeros. Signs and blanks fail the digit test: "-5" and "12 "
    // give 0, while "007" gives 7.
    if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
    uint64_t id = 0;
    for (const char c : text) {
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, since unsigned overflow would wrap silently. With id at
        // 1844674407370955161, the digit 5 passes, as (max - 5) / 10 is that same number, and the
        // result is exactly the maximum. The digit 6 lowers the limit to 1844674407370955160, so
        // the answer is 0.
        if (id > (std::numeric_limits<uint64_t>::max() - digit) / 10) return 0;
        id = id * 10 + digit;
    }
    return id;
}

}  // namespace

// Finds a remote file by the request's type_id and object_id. Undefined stands alike for no
// container, an unknown type, a malformed user id and a file the container does not return, so
// script cannot tell these apart.
sciter::value ScriptOM::fetchData(sciter::value request) {
    CVN_DCHECK_MAIN_THREAD();
    auto* container = RemoteFile::getContainer();
    if (!container) return sciter::value();
    const std::string type = fetchItemText(request, "type_id");
    const std::string id = fetchItemText(request, "object_id");
    if (type == "avatar") {
        const uint64_t uid = fetchUserId(id);
        // A malformed id has become 0 by now and ends here, without a call to the container.
        auto file = uid ? container->getAvatar(uid) : nullptr;
        // Each call makes a new FetchResult that this object does not keep; the returned value
        // holds it.
        return file ? sciter::value::wrap_asset(new OM::FetchResult(std::move(file))) : sciter::value();
    }
    if (type == "attachment") {
        // Attachment ids go to the container as text, without the digit check that user ids get.
        auto attachment = container->getAttachment(id);
        return attachment && attachmentResult ? attachmentResult(std::move(attachment)) : sciter::value();
    }
    return sciter::value();
}

// Makes a random version 4 UUID in lowercase: 16 random bytes, six of whose bits are overwritten
// with the version and variant marks, written as 36 characters.
std::string ScriptOM::generateGUID() {
    CVN_DCHECK_MAIN_THREAD();
    uint8_t bytes[16];
    std::ifstream random("/dev/urandom", std::ios::binary);
    // A failed open is caught here too, since reading from a stream that is not open fails. After
    // a short read the loop refills the whole array and not just the rest, keeping the low 8 bits
    // of one device() call per byte.
    if (!random.read(reinterpret_cast<char*>(bytes), sizeof bytes)) {
        std::random_device device;
        for (auto& b : bytes) b = uint8_t(device());
    }
    // Byte 6 keeps its low half and gets 4 in the high half: 0xAB becomes 0x4B. The next line sets
    // the top two bits of byte 8 to 10: 0xFF becomes 0xBF, so the fourth group starts with 8, 9, a
    // or b.
    bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x40);
    bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80);
    std::string out;
    // Two hex digits and the terminating zero that snprintf writes.
    char hex[3];
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
        out += hex;
    }
    return out;
}

// The path from script is read as UTF-8. A missing file makes file_size throw, so -1 does not mean
// missing: it means a size too large for the result.
int ScriptOM::getFileSize(std::string path) {
    CVN_DCHECK_MAIN_THREAD();
    // filesystem_error derives from std::runtime_error: the page gets an error value with its text.
    const std::uintmax_t size = std::filesystem::file_size(std::filesystem::u8path(path));
    // 2147483647 is the last size that fits an int; one byte more gives -1.
    return size < 2147483648u ? int(size) : -1;
}

som_passport_t* ScriptOM::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    using sciter::om::ro_property;
    // Built once, on the first call, and shared by all instances, so the table holds member
    // pointers and no object. Pages use the quoted names, which need not match the methods:
    // get_Chats is read as chats. Changing a quoted name breaks the pages that use it.
    static sciter::om::passport_def def("ScriptOM",
                                        {
                                            method<&ScriptOM::fetchData>("fetchData"),
                                            method<&ScriptOM::generateGUID>("generateGUID"),
                                            method<&ScriptOM::getFileSize>("getFileSize"),
                                        },
                                        {
                                            ro_property<&ScriptOM::screen>("screen"),
                                            ro_property<&ScriptOM::meeting>("meeting"),
                                            ro_property<&ScriptOM::get_Chats>("chats"),
                                            ro_property<&ScriptOM::settings>("settings"),
                                            ro_property<&ScriptOM::audioDevices>("audioDevices"),
                                            ro_property<&ScriptOM::videoDevices>("videoDevices"),
                                            ro_property<&ScriptOM::virtualBackground>("virtualBackground"),
                                            ro_property<&ScriptOM::reportIssue>("reportIssue"),
                                            ro_property<&ScriptOM::appName>("appName"),
                                            ro_property<&ScriptOM::appPaths>("appPaths"),
                                            ro_property<&ScriptOM::appTag>("appTag"),
                                            ro_property<&ScriptOM::phone>("phone"),
                                            ro_property<&ScriptOM::get_Contacts>("contacts"),
                                            ro_property<&ScriptOM::url>("url"),
                                            ro_property<&ScriptOM::i18n>("i18n"),
                                            ro_property<&ScriptOM::checkConnection>("checkConnection"),
                                            ro_property<&ScriptOM::account>("account"),
                                        });
    return def.get();
}
