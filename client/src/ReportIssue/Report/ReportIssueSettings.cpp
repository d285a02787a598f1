/*
 * Collects the facts a report names about the build and the system: server and label come from
 * build macros, the OS numbers from uname, split up by parseKernelRelease.
 */
#include "ReportIssue/Report/ReportIssueProtocol.h"

#include <sys/utsname.h>

#include <cctype>

namespace Tools::ReportIssue {

IssueServer configuredIssueServer() {
    return {CVN_ISSUE_REPORT_URL, CVN_ISSUE_REPORT_LOGIN, CVN_ISSUE_REPORT_PASSWORD};
}

std::string configuredReportLabel() { return CVN_ISSUE_REPORT_LABEL; }

void parseKernelRelease(const std::string& release, unsigned long out[3]) {
    // Zeroed first, so an early return leaves the unread parts at 0: "6.1" gives 6, 1, 0.
    out[0] = out[1] = out[2] = 0;
    size_t at = 0;
    for (int part = 0; part < 3 && at < release.size(); ++part) {
        if (!std::isdigit(static_cast<unsigned char>(release[at]))) return;
        unsigned long n = 0;
        // The bound on n stops after nine digits at most (without leading zeros), which fits a
        // 32-bit unsigned long; a longer number ends the parse below, as a digit is not a dot.
        while (at < release.size() && std::isdigit(static_cast<unsigned char>(release[at])) && n < 100000000ul)
            n = n * 10 + static_cast<unsigned long>(release[at++] - '0');
        out[part] = n;
        if (at >= release.size() || release[at] != '.') return;
        ++at;
    }
}

ReportFacts systemReportFacts(unsigned long appMajor, unsigned long appMinor, unsigned long appBuild) {
    ReportFacts facts;
    facts.label = configuredReportLabel();
    facts.appMajor = appMajor;
    facts.appMinor = appMinor;
    facts.appBuild = appBuild;
    facts.platformName = "Linux";
    struct utsname names {};
    // If uname fails, the three OS numbers keep their default of 0.
    if (::uname(&names) == 0) {
        unsigned long version[3];
        parseKernelRelease(names.release, version);
        facts.osMajor = version[0];
        facts.osMinor = version[1];
        facts.osBuild = version[2];
    }
    return facts;
}

}  // namespace Tools::ReportIssue
