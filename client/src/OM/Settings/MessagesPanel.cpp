/*
 * Lets the messages page read and change the chat notification options. Reads go to the
 * controller's preferences on each access, so the panel keeps no copy that could grow stale.
 * Changes go through updateMessagesAttribute to the controller, and save then asks it to store the
 * settings.
 */
#include "OM/Settings/MessagesPanel.h"

#include "Preferences/Record/Preferences.h"

#include "cvn_platform_mainloop/MainLoop.h"

namespace OM {

namespace {

using sciter::value;

}  // namespace

// The page's values are ignored, here and in save, which stores what the controller already holds.
bool MessagesPanel::isValid(value) { return true; }

void MessagesPanel::save(value) {
    CVN_DCHECK_MAIN_THREAD();
    controller()->saveSettings();
}

// All four options travel together, so a caller changing one must pass the current values of the
// other three.
void MessagesPanel::updateMessagesAttribute(std::string mode, bool muteInMeeting, bool showAvatars,
                                            bool showLinkPreviews) {
    CVN_DCHECK_MAIN_THREAD();
    controller()->updateMessagesAttributes(mode, muteInMeeting, showAvatars, showLinkPreviews);
}

bool MessagesPanel::get_InMeetingAudioNotification() {
    CVN_DCHECK_MAIN_THREAD();
    auto* prefs = controller()->preferences();
    // Passes on the stored flag in its own sense: true means the sound is disabled. Missing
    // preferences read as false.
    return prefs && prefs->presence.settings.disable_in_conference_audio_notifications;
}

std::string MessagesPanel::get_ChatNotification() {
    CVN_DCHECK_MAIN_THREAD();
    auto* prefs = controller()->preferences();
    return prefs ? prefs->presence.settings.chat_notifications : std::string();
}

bool MessagesPanel::get_LinkPreviewShown() {
    CVN_DCHECK_MAIN_THREAD();
    auto* prefs = controller()->preferences();
    return prefs && prefs->presence.settings.show_link_previews;
}

bool MessagesPanel::get_UserAvatarsShown() {
    CVN_DCHECK_MAIN_THREAD();
    auto* prefs = controller()->preferences();
    return prefs && prefs->presence.settings.show_avatars;
}

som_passport_t* MessagesPanel::asset_get_passport() const {
    using P = MessagesPanel;
    using sciter::om::method;
    using sciter::om::ro_property;
    // Built once, on the first call; script finds members by the quoted names, so changing one
    // breaks the pages that use it.
    static sciter::om::passport_def def("MessagesPanel",
                                        {method<&P::save>("save"), method<&P::isValid>("isValid"),
                                         method<&P::updateMessagesAttribute>("updateMessagesAttribute")},
                                        {ro_property<&P::get_InMeetingAudioNotification>("inMeetingAudioNotification"),
                                         ro_property<&P::get_ChatNotification>("chatNotification"),
                                         ro_property<&P::get_LinkPreviewShown>("linkPreviewShown"),
                                         ro_property<&P::get_UserAvatarsShown>("userAvatarsShown")});
    return def.get();
}

}  // namespace OM
