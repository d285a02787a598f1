#pragma once

#include "cvn_platform_uikit/Om.h"

namespace Meeting {
class IStatisticController;
}

namespace OM {

// `meeting.statistic`: the call statistics window's object. It keeps no controller: each call looks up the current
// conference's and does nothing (getState: undefined) while there is none, so one object serves every meeting.
// Main thread only.
class Statistic : public sciter::om::asset<Statistic> {
public:
    sciter::value getState();
    void show();
    void close();
    void setSimulateOveruse(bool on);

    som_passport_t* asset_get_passport() const override;
};

}  // namespace OM
