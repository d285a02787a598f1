#pragma once

namespace Application {
struct WiringContext;
}

namespace OM {

// The pages' script objects' hooks: the connection check the check-connection page drives, and the clearing of the
// stored meeting ids behind the home page's history. Reset leaves both empty: no check, nothing cleared.
void wireOM(Application::WiringContext& context);
void resetOMWiring();

}  // namespace OM
