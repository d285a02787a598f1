/*
 * Exposes the account's meeting options to page script as read-only properties and sends changes
 * to the shared controller. Reads go through the subscription, fetched anew on each access, so the
 * panel keeps no copy of its own. Edits leave at once through the two update methods, which is why
 * save is empty and isValid accepts everything.
 */
#include "OM/Settings/MeetingSettingsPanel.h"

#include "OM/Settings/SettingsPanelHelpers.h"
#include "WebAPI/Data/WebData.h"

#include "cvn_platform_mainloop/MainLoop.h"

namespace OM {

namespace {

using sciter::value;

}  // namespace

// Defines one string getter per audio attribute. For example, get_Chat returns a copy of
// audio_attrs.chat, or "" when there is no subscription, so script cannot tell a missing
// subscription from an empty attribute. A new attribute needs a line below, a declaration in the
// class and an entry in the passport.
#define CVN_AUDIO_ATTR_GETTER(getter, field)             \
    std::string MeetingSettingsPanel::getter() {         \
        CVN_DCHECK_MAIN_THREAD();                        \
        auto s = subscriptionOf(*controller());          \
        return s ? s->audio_attrs.field : std::string(); \
    }

CVN_AUDIO_ATTR_GETTER(get_Entry_and_exit_tone, entry_and_exit_tone)
CVN_AUDIO_ATTR_GETTER(get_Announce_caller_count, announce_caller_count)
CVN_AUDIO_ATTR_GETTER(get_Ask_job_code, ask_job_code)
CVN_AUDIO_ATTR_GETTER(get_Wait_for_host, wait_for_host)
CVN_AUDIO_ATTR_GETTER(get_Conference_lobby, conference_lobby)
CVN_AUDIO_ATTR_GETTER(get_Continue_without_host, continue_without_host)
CVN_AUDIO_ATTR_GETTER(get_Conference_recording, conference_recording)
CVN_AUDIO_ATTR_GETTER(get_Display_al, display_al)
CVN_AUDIO_ATTR_GETTER(get_Chat, chat)
CVN_AUDIO_ATTR_GETTER(get_Conference_SS, conference_ss_policy)
CVN_AUDIO_ATTR_GETTER(get_Conference_video_policy, conference_video_policy)
CVN_AUDIO_ATTR_GETTER(get_Conference_chat_message_host, conference_chat_message_host)
CVN_AUDIO_ATTR_GETTER(get_Conference_chat_message_public, conference_chat_message_public)
CVN_AUDIO_ATTR_GETTER(get_Conference_chat_message_private, conference_chat_message_private)

#undef CVN_AUDIO_ATTR_GETTER

bool MeetingSettingsPanel::isValid(value) { return true; }

// Nothing is pending at this point, but the method stays bound so that the page can call save as
// on the other panels.
void MeetingSettingsPanel::save(value) {}

void MeetingSettingsPanel::updateAudioAttribute(std::string key, std::string value) {
    CVN_DCHECK_MAIN_THREAD();
    // The key and value are forwarded as given; no check on either happens here.
    controller()->updateAudioAttribute(key, value);
}

void MeetingSettingsPanel::updateChatPolicyAttribute(bool publicChat, bool messageHosts, bool messageParticipants) {
    CVN_DCHECK_MAIN_THREAD();
    // The three chat switches travel in one call, so the page must supply all of them even when
    // only one changed.
    controller()->updateChatPolicyAttribute(publicChat, messageHosts, messageParticipants);
}

bool MeetingSettingsPanel::has_Teammates() {
    CVN_DCHECK_MAIN_THREAD();
    auto s = subscriptionOf(*controller());
    // True only for a managed subscription; a missing one counts as not managed.
    return s && s->managed;
}

bool MeetingSettingsPanel::get_abilityToChange() {
    CVN_DCHECK_MAIN_THREAD();
    auto s = subscriptionOf(*controller());
    // Editing is allowed unless a managed subscription says otherwise. No subscription gives true,
    // an unmanaged one gives true, and a managed one gives its audio settings' change flag. The
    // order of the tests also keeps a null subscription from being dereferenced.
    return !s || !s->managed || s->managed_settings.audio_settings.change;
}

som_passport_t* MeetingSettingsPanel::asset_get_passport() const {
    using P = MeetingSettingsPanel;
    using sciter::om::method;
    using sciter::om::ro_property;
    // Property names follow the attribute fields, not the getters: get_Conference_SS is read as
    // conference_ss_policy.
    static sciter::om::passport_def def(
        "MeetingSettingsPanel",
        {method<&P::save>("save"), method<&P::isValid>("isValid"), method<&SettingsPanel::clearErrors>("clearErrors"),
         method<&P::updateAudioAttribute>("updateAudioAttribute"),
         method<&P::updateChatPolicyAttribute>("updateChatPolicyAttribute")},
        {ro_property<&P::get_Entry_and_exit_tone>("entry_and_exit_tone"),
         ro_property<&P::get_Announce_caller_count>("announce_caller_count"),
         ro_property<&P::get_Ask_job_code>("ask_job_code"), ro_property<&P::get_Wait_for_host>("wait_for_host"),
         ro_property<&P::get_Conference_lobby>("conference_lobby"),
         ro_property<&P::get_Continue_without_host>("continue_without_host"),
         ro_property<&P::get_Conference_recording>("conference_recording"),
         ro_property<&P::get_Display_al>("display_al"), ro_property<&P::get_Chat>("chat"),
         ro_property<&P::get_Conference_SS>("conference_ss_policy"),
         ro_property<&P::get_Conference_video_policy>("conference_video_policy"),
         ro_property<&P::get_Conference_chat_message_host>("conference_chat_message_host"),
         ro_property<&P::get_Conference_chat_message_public>("conference_chat_message_public"),
         ro_property<&P::get_Conference_chat_message_private>("conference_chat_message_private"),
         ro_property<&P::has_Teammates>("has_teammates"), ro_property<&P::get_abilityToChange>("abilityToChange")});
    return def.get();
}

}  // namespace OM
