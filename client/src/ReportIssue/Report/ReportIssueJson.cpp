/*
 * Writes a report body as JSON text through a sciter value, using the included field lists.
 */
#include "ReportIssue/Report/ReportIssueFields.h"
#include "ReportIssue/Report/ReportIssueProtocol.h"

#include "cvn_platform_uikit/ValueFieldSetter.h"

namespace Tools::ReportIssue {

std::string toJSON(const Body& body) { return sciter::serialization::toValue(body).to_json_literal(); }

}  // namespace Tools::ReportIssue
