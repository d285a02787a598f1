#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace web {
struct AdhocReferenceList;
struct Subscription;
}  // namespace web

namespace Controllers {

// The rules behind the controller's queries, over plain values (also reached by the fuzz target).
namespace Adhoc {

// The build's brand tag, which the pages also receive.
inline constexpr char kBrandTag[] = "plenaro";

// The build's tag needs a signed-in account; any other also needs an enabled ad hoc bundle in the subscription.
bool isAvailableForBrand(const std::string& brand, bool loggedIn,
                         const std::shared_ptr<web::Subscription>& subscription);
// True for a null or empty list, or when the first reference's expiration second lies before nowSeconds.
bool isExpired(const web::AdhocReferenceList* references, int64_t nowSeconds);
// Some reference's meeting address equals the meeting ID byte for byte.
bool containsMeetingId(const web::AdhocReferenceList& references, const std::string& meetingId);

}  // namespace Adhoc

}  // namespace Controllers
