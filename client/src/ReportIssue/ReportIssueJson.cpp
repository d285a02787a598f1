/*
 * Turns an issue body into JSON text by way of a sciter value.
 */
#include "ReportIssue/ReportIssueFields.h"
#include "ReportIssue/ReportIssueProtocol.h"

#include "OM/Values/ValueFieldSetter.h"

namespace Tools::ReportIssue {

std::string toJSON(const Body& body) { return sciter::serialization::toValue(body).to_json_literal(); }

}  // namespace Tools::ReportIssue
