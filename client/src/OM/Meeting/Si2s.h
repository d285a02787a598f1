#pragma once

#include "cvn_platform_uikit/Om.h"

#include <functional>
#include <memory>

namespace Meeting {
class ISi2sController;
}

namespace OM {

// `meeting.screenSharing.si2s`: the share-selection window's object. It keeps no controller: each call asks the
// lookup for the current conference's and does nothing (getState, getShareObject: undefined) while there is none,
// so one object serves every meeting. Main thread only.
class Si2s : public sciter::om::asset<Si2s> {
public:
    using Lookup = std::function<std::shared_ptr<::Meeting::ISi2sController>()>;

    // An empty lookup is a build without conferences.
    explicit Si2s(Lookup lookup) : m_lookup(std::move(lookup)) {}

    sciter::value getState();
    sciter::value getShareObject(sciter::value option);
    void selectShareObject(sciter::value object, sciter::value selected);
    void selectOption(sciter::value option, sciter::value selected);
    void selectShareObjectItem(sciter::value object, sciter::value itemId, sciter::value selected);
    void action(sciter::value action);
    void setSoundSharingEnabled(sciter::value enabled);
    void setAutoSharingEnabled(sciter::value enabled);
    void openView(sciter::value view);

    som_passport_t* asset_get_passport() const override;

private:
    std::shared_ptr<::Meeting::ISi2sController> controller() const;

    Lookup m_lookup;
};

}  // namespace OM
