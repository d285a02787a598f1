#pragma once

#include "cvn_webservices/rz/web/CVN/APIv4Wrapper.h"
#include "cvn_webservices/rz/web/CVN/ServicesAdapter.h"

namespace rz::web::CVN {

using Servicesv4Adapter = ServicesAdapter<APIv4Wrapper, 4>;
extern template class ServicesAdapter<APIv4Wrapper, 4>;

}  // namespace rz::web::CVN
