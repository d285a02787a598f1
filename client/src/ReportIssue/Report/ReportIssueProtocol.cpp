/*
 * Composes a user report's subject and description, reads the tracker's answers and sorts files by
 * extension. Both fromJSON overloads share readAnswer, which logs a failure without telling the
 * caller, so success has to be judged from the record.
 */
#include "ReportIssue/Report/ReportIssueProtocol.h"

#include "ReportIssue/Report/ReportIssueFields.h"
#include "cvn_webservices/rz/web/JsonFieldParser.h"

#include "cvn_common/JSON/Document.h"
#include "cvn_common/Log/Logger.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace Tools::ReportIssue {

namespace {

// The tracker answers {"upload": {"token": ...}} and {"issue": {"id": ...}}: one member holding one field.
template <class R>
void readAnswer(const std::string& text, R& out) {
    rapidjson::Document document;
    const JSON::DocumentResult parsed = JSON::parseDocument(text, document);
    // On bad JSON the record keeps whatever the caller had put in it.
    if (!parsed) {
        LOGF(Log::FLT, "ReportIssue: JSON parse error: %s at position: %zu", parsed.message().c_str(), parsed.offset());
        return;
    }
    try {
        web::serialization::readRecord(document, out);
    } catch (const web::serialization::exception& e) {
        LOGF(Log::FLT, "ReportIssue: JSON converting error: %s", e.what());
    }
}

// Keeps the label one word within the space-separated subject: "my pc" becomes "my_pc".
std::string label(std::string text) {
    std::replace(text.begin(), text.end(), ' ', '_');
    return text;
}

}  // namespace

BodyIssue::BodyIssue(const std::string& contact, const std::string& text, const ReportFacts& facts) {
    char version[96];
    // Three numbers of up to 20 digits, two dots and the terminator need 63 bytes, so 96 suffice.
    std::snprintf(version, sizeof version, "%lu.%lu.%lu", facts.appMajor, facts.appMinor, facts.appBuild);
    char osVersion[96];
    std::snprintf(osVersion, sizeof osVersion, "-%lu.%lu.%lu", facts.osMajor, facts.osMinor, facts.osBuild);
    subject = "User report: " + label(facts.label) + " " + version + " " + facts.platformName + osVersion;
    description = "Contact: " + contact + "\r\n" + "Installation_id: " + facts.installationId + "\r\n" + text;
}

void fromJSON(const std::string& text, ResponseFile& out) { readAnswer(text, out); }

void fromJSON(const std::string& text, ResponseReport& out) { readAnswer(text, out); }

std::string getFileExtension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    // tolower is undefined for negative values, which a plain char can hold, hence the cast.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

std::string getFileType(const std::filesystem::path& path) {
    // Only the last extension counts, so "a.tar.gz" is ".gz"; a name without one falls through to
    // the general type.
    const std::string extension = getFileExtension(path);
    if (extension == ".gz") return "application/gzip";
    if (extension == ".jpeg" || extension == ".jpg") return "image/jpeg";
    if (extension == ".png") return "image/png";
    return "application/octet-stream";
}

bool isFileShouldBeCompressed(const std::filesystem::path& path) {
    // Lower-casing makes "A.LOG" match as well.
    const std::string extension = getFileExtension(path);
    return extension == ".log" || extension == ".dmp";
}

}  // namespace Tools::ReportIssue
