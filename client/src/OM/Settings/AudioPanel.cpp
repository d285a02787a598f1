/*
 * Gives page script an audio settings panel whose save only asks the shared controller to save the
 * settings. The values passed in are ignored, and validation accepts everything.
 */
#include "OM/Settings/AudioPanel.h"

#include "cvn_platform_mainloop/MainLoop.h"

namespace OM {

namespace {

using sciter::value;

}  // namespace

bool AudioPanel::isValid(value) { return true; }

void AudioPanel::save(value) {
    CVN_DCHECK_MAIN_THREAD();
    controller()->saveSettings();
}

som_passport_t* AudioPanel::asset_get_passport() const {
    using sciter::om::method;
    // clearErrors is bound from the base class because this panel has no override.
    static sciter::om::passport_def def("AudioPanel",
                                        {method<&AudioPanel::save>("save"), method<&AudioPanel::isValid>("isValid"),
                                         method<&SettingsPanel::clearErrors>("clearErrors")},
                                        {});
    return def.get();
}

}  // namespace OM
