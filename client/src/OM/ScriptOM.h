#pragma once

#include "cvn_platform_uikit/Om.h"

// The root of the script object model, the one global object every page sees as ScriptOM. Main thread only.
class ScriptOM : public sciter::om::asset<ScriptOM> {
public:
    ScriptOM();
    ~ScriptOM() override;

    // Told by the UI host when a meeting has ended, before the pages hear of it.
    void onMeetingEnded();

    som_passport_t* asset_get_passport() const override;
};
