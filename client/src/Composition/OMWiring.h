#pragma once

namespace Application {
struct WiringContext;
}

namespace OM {

// The pages' script objects' hooks: the connection check the check-connection page drives, the clearing of the
// stored meeting ids behind the home page's history and the co-brand style its header shows. Reset leaves them
// empty: no check, nothing cleared, no style.
void wireOM(Application::WiringContext& context);
void resetOMWiring();

}  // namespace OM
