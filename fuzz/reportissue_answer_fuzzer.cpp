// Arbitrary issue-tracker answers through both readers: they log and keep the record, and never throw.
#include "ReportIssue/Report/ReportIssueProtocol.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Tools::ReportIssue::ResponseFile upload;
    Tools::ReportIssue::fromJSON(text, upload);
    Tools::ReportIssue::ResponseReport issue;
    Tools::ReportIssue::fromJSON(text, issue);
    return 0;
}
