#pragma once

#include "OM/Values/ControllerAdaptor.h"

#include "Meeting/Dialout/IDialoutController.h"
#include "Meeting/IMeetingController.h"
#include "Meeting/Lobby/ILobbyController.h"

#include <memory>
#include <string>

namespace OM {

// `meeting.lobby`: the lobby pages' object over the meeting controller's one lobby; it serves every meeting.
// Main thread only.
class Lobby : public ControllerAdaptor<Lobby, ::Meeting::ILobbyController> {
public:
    explicit Lobby(std::shared_ptr<::Meeting::ILobbyController> controller);

    sciter::value getState();
    void setDialNumber(unsigned int id);
    void continueWithVoIP();
    void continueWithDialIn();
    void requestClose();
    void cancel();
    void openPreferences();
    void back();
    void chooseAudioOption();
    void selectAudioOption(std::string option);
    void toggleCapture();
    void copyNumberToClipboard();

    som_passport_t* asset_get_passport() const override;
};

// `meeting.dialout`: calls a telephone into one meeting. Once that meeting's dial-out is gone (the meeting ended) a
// page that still holds the object gets an undefined state and false answers, and nothing is dialled.
// Main thread only.
class Dialout : public ControllerAdaptor<Dialout, ::Meeting::IDialoutController> {
public:
    Dialout(std::shared_ptr<::Meeting::IDialoutController> controller,
            std::shared_ptr<::Meeting::IMeetingController> meetings);

    sciter::value getState();
    bool dialout(bool invite, std::string number);
    bool isValidNumber(std::string number);

    som_passport_t* asset_get_passport() const override;

private:
    // The meeting controller still holds this object's dial-out controller.
    bool current() const;

    std::shared_ptr<::Meeting::IMeetingController> m_meetings;
};

}  // namespace OM
