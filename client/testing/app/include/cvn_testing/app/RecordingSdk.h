#pragma once

#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeMeetingSdk.h"
#include "cvn_testing/app/FakeServices.h"

#include "async/SDK/RURevodore.h"

#include <boost/shared_ptr.hpp>

namespace cvn::testing {

// The meeting SDK's entry points over the recording doubles: each entry records its call ("sdk.initAPI", ...) and
// hands out the double given; the web-services settings are a test service's.
RURevodore::Sdk recordingSdk(CallLog& log, boost::shared_ptr<FakeMeetingClient> client,
                             boost::shared_ptr<FakeScreenCapture> capture, boost::shared_ptr<FakeServices> services);

}  // namespace cvn::testing
