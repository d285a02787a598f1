/*
 * Declares the messages panel, whose getters read the preferences afresh and whose setter takes
 * all options in one call.
 */
#pragma once

#include "OM/Settings/SettingsPanel.h"

#include <string>

namespace OM {

class MessagesPanel final : public SettingsPanel {
public:
    using SettingsPanel::SettingsPanel;

    bool isValid(sciter::value values) override;
    void save(sciter::value values) override;
    void updateMessagesAttribute(std::string mode, bool muteInMeeting, bool showAvatars, bool showLinkPreviews);

    // True when the in-conference sounds are disabled.
    bool get_InMeetingAudioNotification();
    std::string get_ChatNotification();
    bool get_LinkPreviewShown();
    bool get_UserAvatarsShown();

    som_passport_t* asset_get_passport() const override;
};

}  // namespace OM
