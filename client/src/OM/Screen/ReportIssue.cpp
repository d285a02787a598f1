#include "OM/Screen/ReportIssue.h"

#include "Utils/Text/Util.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/fusion/include/adapt_struct.hpp>

#include <cstdint>
#include <string>
#include <utility>

BOOST_FUSION_ADAPT_STRUCT(Tools::ReportIssueController::State, mode, shown, busy, reportId, installationId, contact,
                          description)

namespace sciter {

value setter(Tools::ReportIssueController::State::Mode mode) {
    switch (mode) {
        case Tools::ReportIssueController::State::result:
            return value("result");
        case Tools::ReportIssueController::State::error:
            return value("error");
        default:
            return value("report");
    }
}

}  // namespace sciter

namespace OM {

namespace {

bool flag(const sciter::value& v) {
    int32_t n = 0;
    return v.get_int(&n) && n != 0;
}

std::string text(const sciter::value& v) {
    std::string out;
    sciter::getter(v, &out);
    return out;
}

}  // namespace

ReportIssue::ReportIssue(std::shared_ptr<Tools::ReportIssueController> controller)
    : ControllerAdaptor(std::move(controller)) {}

void ReportIssue::close() {
    CVN_DCHECK_MAIN_THREAD();
    controller()->close();
}

void ReportIssue::sendReport(sciter::value form) {
    CVN_DCHECK_MAIN_THREAD();
    const bool sendLogs = flag(form.get_item("send_logs"));
    const std::string contact = text(form.get_item("contact"));
    const std::string description = text(form.get_item("description"));
    const std::string image = text(form.get_item("imagefile"));
    controller()->sendReport(sendLogs, contact, description,
                             image.empty() ? std::filesystem::path() : Path::fromString(image));
}

som_passport_t* ReportIssue::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    static sciter::om::passport_def def("ReportIssue",
                                        {
                                            method<&ReportIssue::getState>("getState"),
                                            method<&ReportIssue::close>("close"),
                                            method<&ReportIssue::sendReport>("sendReport"),
                                        },
                                        {});
    return def.get();
}

}  // namespace OM
