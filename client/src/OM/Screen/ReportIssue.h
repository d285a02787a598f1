#pragma once

#include "ReportIssue/ReportIssueController.h"

#include "cvn_platform_uikit/Value.h"

// The mode's script names, declared before the record mappers are seen.
namespace sciter {
value setter(Tools::ReportIssueController::State::Mode mode);
}  // namespace sciter

#include "OM/Values/ControllerAdaptor.h"

#include <memory>

namespace OM {

// The issue reporter as the report page sees it: ScriptOM's `reportIssue`. Main thread only.
class ReportIssue : public ControllerAdaptor<ReportIssue, Tools::ReportIssueController> {
public:
    explicit ReportIssue(std::shared_ptr<Tools::ReportIssueController> controller);

    void close();
    // Reads "send_logs" (an integer or a boolean), "contact", "description" and "imagefile"; what is missing reads
    // as empty, so a map without "imagefile" attaches no image.
    void sendReport(sciter::value form);

    som_passport_t* asset_get_passport() const override;
};

}  // namespace OM
