#include "OM/ScriptOM.h"

ScriptOM::ScriptOM() = default;

ScriptOM::~ScriptOM() = default;

void ScriptOM::onMeetingEnded() {}

som_passport_t* ScriptOM::asset_get_passport() const {
    static sciter::om::passport_def def("ScriptOM", {}, {});
    return def.get();
}
