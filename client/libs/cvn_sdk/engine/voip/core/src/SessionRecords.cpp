/*
 * Looks up a participant's media; presenterOnly also requires its stored flag to be true.
 */
#include "cvn_voip_core/SessionRecords.h"

namespace vz {

bool SessionRecords::Participant::hasMedia(VoIPTypes::MediaType type, bool presenterOnly) const {
    const auto it = medias.find(type);
    return it != medias.end() && (!presenterOnly || it->second);
}

}  // namespace vz
