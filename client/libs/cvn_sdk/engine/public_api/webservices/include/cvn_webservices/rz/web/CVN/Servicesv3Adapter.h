#pragma once

#include "cvn_webservices/rz/web/CVN/APIv3Wrapper.h"
#include "cvn_webservices/rz/web/CVN/ServicesAdapter.h"

namespace rz::web::CVN {

using Servicesv3Adapter = ServicesAdapter<APIv3Wrapper, 3>;
extern template class ServicesAdapter<APIv3Wrapper, 3>;

}  // namespace rz::web::CVN
