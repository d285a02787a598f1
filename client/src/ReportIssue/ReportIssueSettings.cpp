/*
 * Hands out the server address, login and subject label set by the build's macros.
 */
#include "ReportIssue/ReportIssueProtocol.h"

namespace Tools::ReportIssue {

IssueServer configuredIssueServer() {
    return {CVN_ISSUE_REPORT_URL, CVN_ISSUE_REPORT_LOGIN, CVN_ISSUE_REPORT_PASSWORD};
}

std::string configuredReportLabel() { return CVN_ISSUE_REPORT_LABEL; }

}  // namespace Tools::ReportIssue
