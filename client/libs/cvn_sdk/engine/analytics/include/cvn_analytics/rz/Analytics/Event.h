#pragma once

#include "cvn_common/Exception.h"
#include "cvn_webservices/rz/web/Entities.h"
#include "cvn_webservices/rz/web/Entity.h"

#include <iosfwd>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace rz::Analytics {

// Which back end an event goes to; All reaches every configured one.
enum class ProviderType : int { Cvn = 0, Trakkon = 1, Ga = 2, All = 3 };

// The well-known attributes a caller asks a provider to name.
enum class EventType : int {
    Category = 0,
    Action = 1,
    Label = 2,
    Value = 3,
    Service = 4,
    Client = 5,
    SubscriptionId = 6,
    SessionId = 7,
    OsPlatform = 8,
    OsVersion = 9,
    AppVersion = 10,
    Cpu = 11,
    Gfx = 12,
    Message = 13,
    Rating = 14,
    RemoteParty = 15,
    Comment = 16,
    AccessToken = 17,
    Hardware = 18,
    Button = 19,
    Name = 20,
    Decision = 21,
    DeviceId = 22,
    UserInput = 23,
};

// One analytics event: attribute names to values, in byte-wise name order.
class Event : public Printable {
public:
    // name:'value', for each attribute in name order, each followed by ", ".
    std::ostream& printOn(std::ostream& os) const override;

    std::map<std::string, std::string> attributes;
};

// The attributes that accompany every event of a provider.
using EventContext = std::map<std::string, std::string>;

// The callbacks of one event; the result callback is required and runs on the io thread of the request.
using HandlerSet = rz::web::Entity<rz::web::string_entity>::HandlerSet;

using Batch = std::vector<std::tuple<Event, HandlerSet>>;

}  // namespace rz::Analytics
