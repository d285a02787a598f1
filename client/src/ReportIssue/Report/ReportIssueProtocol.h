#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The issue tracker's two calls: an upload per attached file, answered with a token, and the issue that names the
// uploads by their tokens, answered with its id.
namespace Tools::ReportIssue {

// Where reports go and how the client logs in there: settings of the deployment, empty by default (no report can
// be sent then). Never logged.
struct IssueServer {
    // An HTTPS origin; "/uploads.json" and "/issues.json" are appended.
    std::string baseUrl;
    std::string login;
    std::string password;
};

// The build's settings (CVN_ISSUE_REPORT_URL, _LOGIN, _PASSWORD; all empty unless a deployment sets them).
IssueServer configuredIssueServer();
// The build's CVN_ISSUE_REPORT_LABEL, the subject's label.
std::string configuredReportLabel();

// What the issue's subject and description name besides the user's texts.
struct ReportFacts {
    // Blanks become "_"; a blank follows it in the subject.
    std::string label = "QA_PlenaroTeam";
    unsigned long appMajor = 0, appMinor = 0, appBuild = 0;
    std::string platformName;
    unsigned long osMajor = 0, osMinor = 0, osBuild = 0;
    std::string installationId;
};

// The facts of this system: platform "Linux" with the kernel's version, and the build's label.
ReportFacts systemReportFacts(unsigned long appMajor, unsigned long appMinor, unsigned long appBuild);
// Major, minor and patch of a kernel release text ("6.1.0-18-amd64"); missing numbers are 0.
void parseKernelRelease(const std::string& release, unsigned long out[3]);

struct BodyIssueUploads {
    std::string token;
    std::string filename;
    std::string content_type;
};

struct BodyIssue {
    BodyIssue() = default;
    BodyIssue(const std::string& contact, const std::string& description, const ReportFacts& facts);

    std::string subject;
    std::string description;
    int tracker_id = 1;
    int status_id = 1;
    int assigned_to_id = 6;
    int priority_id = 2;
    int project_id = 1;
    std::vector<BodyIssueUploads> uploads;
};

struct Body {
    BodyIssue issue;
};

struct ResponseFileUpload {
    std::string token;
};
struct ResponseFile {
    ResponseFileUpload upload;
};

struct ResponseReportIssue {
    std::string id;
};
struct ResponseReport {
    ResponseReportIssue issue;
};

// The issue body as UTF-8 JSON text, members in declared order; without uploads the member is left out.
std::string toJSON(const Body& body);
// Read an answer; a text that is not JSON, or a member of the wrong type, is logged (FLT) and leaves the record's
// fields as they were. Never throws.
void fromJSON(const std::string& text, ResponseFile& out);
void fromJSON(const std::string& text, ResponseReport& out);

// The extension with its dot, lower-cased; empty when the name has none.
std::string getFileExtension(const std::filesystem::path& path);
// The content type the issue names a file by: ".gz", ".jpg"/".jpeg" and ".png" are known, the rest is octet-stream.
std::string getFileType(const std::filesystem::path& path);
// Logs and crash dumps are compressed before they go up; images and everything else go as they are.
bool isFileShouldBeCompressed(const std::filesystem::path& path);

}  // namespace Tools::ReportIssue
