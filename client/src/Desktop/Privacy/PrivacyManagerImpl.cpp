#include "Desktop/Privacy/PrivacyManagerImpl.h"

#include "I18n/Text/SafeFormat.h"
#include "Preferences/IPreferencesController.h"
#include "Preferences/Record/Preferences.h"
#include "Screen/Boxes/ModalBox.h"
#include "Screen/IScreenController.h"

#include "cvn_platform_privacy/Permissions.h"

#include <boost/locale/message.hpp>

namespace {

using cvn::privacy::CaptureStatus;
using cvn::privacy::Media;

constexpr char kAppLabel[] = "QA Corvana";

PrivacyManagerImpl::Services& services() {
    static PrivacyManagerImpl::Services s;
    return s;
}

cvn::privacy::Permissions* permissions() { return services().permissions.get(); }

// Untranslated: the dialog puts them into translated formats.
const char* displayName(PrivacyManager::Type type) {
    switch (type) {
        case PrivacyManager::Microphone:
            return "Microphone";
        case PrivacyManager::Camera:
            return "Camera";
        case PrivacyManager::ScreenRecording:
            return "Screen Recording";
        case PrivacyManager::Accessibility:
            return "Accesibility";
    }
    return "";
}

bool isMedia(PrivacyManager::Type type) { return type == PrivacyManager::Microphone || type == PrivacyManager::Camera; }

Media mediaOf(PrivacyManager::Type type) { return type == PrivacyManager::Microphone ? Media::Audio : Media::Video; }

bool isKnown(PrivacyManager::Type type) {
    return type >= PrivacyManager::Microphone && type <= PrivacyManager::Accessibility;
}

// Camera, microphone and accessibility exist only where the desktop controls them; elsewhere they count as granted.
bool gateFails(cvn::privacy::Permissions& p) { return !p.mediaPermissionsExist(); }

// Raises the system's request while the status is not yet determined: true when it is now pending.
bool tryShowSystemRequestPermissionDialogForMedia(cvn::privacy::Permissions& p, Media media,
                                                  std::function<void(bool)> onSystemAnswer) {
    if (p.captureStatus(media) != CaptureStatus::NotDetermined) return false;
    p.requestCaptureAccess(media, [answer = std::move(onSystemAnswer)](bool granted) {
        if (answer) answer(granted);
    });
    return true;
}

void showDialog(PrivacyManager::Type type) {
    auto screen = services().screen ? services().screen() : nullptr;
    if (!screen) return;
    std::string title;
    std::string text;
    if (type == PrivacyManager::ScreenRecording) {
        title = boost::locale::translate("Enable Sharing?").str();
        text = boost::locale::translate("To share your screen, please enable Screen Recording in System Preferences.")
                   .str();
    } else {
        title = (boost::locale::safe_gettext_format("%s permissions is not granted") % displayName(type)).str();
        text = (boost::locale::safe_gettext_format("Please enable %1% for %2% under Security & Privacy in System "
                                                   "Preferences.Open System Preferences to enable %1% ?") %
                displayName(type) % kAppLabel)
                   .str();
    }
    // A common yes/no box; its title is never empty here, so no default title applies.
    Screen::ModalBox box;
    box.type = Screen::ModalBox::common;
    box.commonBoxType = Screen::ModalBox::yes_no;
    box.title = std::move(title);
    box.message = std::move(text);
    box.object_id = 0;
    box.callback = [type](const std::string& answer) {
        if (answer == "yes") PrivacyManagerImpl::openSystemPreferences(type);
    };
    screen->showModalBox(std::move(box));
}

}  // namespace

void PrivacyManagerImpl::setServices(Services s) { services() = std::move(s); }

const PrivacyManagerImpl::Services& PrivacyManagerImpl::getServices() { return services(); }

bool PrivacyManagerImpl::isPermissionGranted(PrivacyManager::Type type) {
    auto* p = permissions();
    if (!p || !isKnown(type)) return false;
    if (type == PrivacyManager::ScreenRecording) return hasScreenRecordingPermissionGranted();
    if (gateFails(*p)) return true;
    if (type == PrivacyManager::Accessibility) return p->isTrustedProcess(true);
    return p->captureStatus(mediaOf(type)) == CaptureStatus::Authorized;
}

bool PrivacyManagerImpl::hasScreenRecordingPermissionGranted() {
    auto* p = permissions();
    if (!p) return false;
    if (!p->screenRecordingPermissionExists()) return true;
    return p->otherWindowsVisible();
}

bool PrivacyManagerImpl::checkPermissionsAndShowDialogIfNot(PrivacyManager::Type type,
                                                            std::function<void(bool)> onSystemAnswer,
                                                            bool showDialogIfMissing) {
    auto* p = permissions();
    if (!p) return false;
    bool granted = false;
    if (isMedia(type)) {
        if (gateFails(*p) || p->captureStatus(mediaOf(type)) == CaptureStatus::Authorized) return true;
        granted = tryShowSystemRequestPermissionDialogForMedia(*p, mediaOf(type), std::move(onSystemAnswer));
    } else if (type == PrivacyManager::ScreenRecording) {
        auto& flags = Application::prefs().permissions;
        if (!flags.screenRecording) {
            // The first check only raises the system's own request, once per preferences; it never shows ours.
            const bool made = !p->screenRecordingPermissionExists() || p->requestScreenCapture();
            flags.screenRecording = true;
            Application::prefs().save();
            return made;
        }
        granted = hasScreenRecordingPermissionGranted();
    } else if (type == PrivacyManager::Accessibility) {
        granted = gateFails(*p) || p->isTrustedProcess(true);
    }
    if (granted) return true;
    if (showDialogIfMissing && isKnown(type)) showDialog(type);
    return false;
}

void PrivacyManagerImpl::openSystemPreferences(PrivacyManager::Type type) {
    auto* p = permissions();
    if (!p) return;
    std::string page = "Privacy";
    switch (type) {
        case PrivacyManager::Microphone:
            page += "_Microphone";
            break;
        case PrivacyManager::Camera:
            page += "_Camera";
            break;
        case PrivacyManager::ScreenRecording:
            page += "_ScreenCapture";
            break;
        default:
            return;
    }
    p->openSettingsPage(page);
}
