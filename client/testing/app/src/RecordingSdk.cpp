/*
 * Fills the SDK's table of callbacks with fakes, so that a test can check which entry points the
 * program used and in what order. Each callback, except the one for the configuration, first
 * writes its name to the log and then reports success or hands out the fake given here.
 */
#include "cvn_testing/app/RecordingSdk.h"

#include "cvn_webservices/rz/web/CVN/ServicesAPI.h"
#include "cvn_webservices/rz/web/Configuration.h"

#include <utility>

namespace cvn::testing {

RURevodore::Sdk recordingSdk(CallLog& log, boost::shared_ptr<FakeMeetingClient> client,
                             boost::shared_ptr<FakeScreenCapture> capture, boost::shared_ptr<FakeServices> services) {
    RURevodore::Sdk s;
    // The callbacks hold the log by reference, so it must outlive the table and its copies.
    s.initAPI = [&log] {
        log.record("sdk.initAPI");
        return true;
    };
    s.releaseAPI = [&log] {
        log.record("sdk.releaseAPI");
        return true;
    };
    // The callback owns the fake, so repeated calls return the same object.
    s.getScreenCapture = [&log, capture = std::move(capture)] {
        log.record("sdk.getScreenCapture");
        return boost::shared_ptr<rz::capture::ScreenCapture>(capture);
    };
    s.getMeetingClient = [&log, client = std::move(client)] {
        log.record("sdk.getMeetingClient");
        return boost::shared_ptr<rz::meeting::MeetingClient>(client);
    };
    s.getServices = [&log, services = std::move(services)] {
        log.record("sdk.getServices");
        return boost::shared_ptr<rz::web::CVN::ServicesAPI>(services);
    };
    s.servicesConfiguration = [] {
        rz::web::Configuration c;
        c.apiVersion = 1;
        c.baseUrl = "https://rest.test/";
        c.clientId = "0123456789abcdef";
        c.clientSecret = "not-a-secret";
        return c;
    };
    return s;
}

}  // namespace cvn::testing
