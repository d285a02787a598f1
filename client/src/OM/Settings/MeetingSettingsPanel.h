/*
 * Gives the settings page access to the conference options of the account's subscription; the
 * string getters return the stored text, and the two update methods send a change to the
 * controller at once, so save has nothing left to do.
 */
#pragma once

#include "OM/Settings/SettingsPanel.h"

#include <string>

namespace OM {

class MeetingSettingsPanel final : public SettingsPanel {
public:
    using SettingsPanel::SettingsPanel;

    bool isValid(sciter::value values) override;
    void save(sciter::value values) override;
    void updateAudioAttribute(std::string key, std::string value);
    void updateChatPolicyAttribute(bool publicChat, bool messageHosts, bool messageParticipants);

    std::string get_Entry_and_exit_tone();
    std::string get_Announce_caller_count();
    std::string get_Ask_job_code();
    std::string get_Wait_for_host();
    std::string get_Conference_lobby();
    std::string get_Continue_without_host();
    std::string get_Conference_recording();
    std::string get_Display_al();
    std::string get_Chat();
    std::string get_Conference_SS();
    std::string get_Conference_video_policy();
    std::string get_Conference_chat_message_host();
    std::string get_Conference_chat_message_public();
    std::string get_Conference_chat_message_private();
    bool has_Teammates();
    // True unless the subscription is managed and its audio settings forbid changes; having no
    // subscription counts as true.
    bool get_abilityToChange();

    som_passport_t* asset_get_passport() const override;
};

}  // namespace OM
