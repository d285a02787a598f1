// Every reader of JSON from a file, a server or a peer, fed the nesting a hostile source sends.
#include "Preferences/Record/Preferences.h"
#include "RemoteFile/Thumbnails/PictureThumbnail.h"
#include "ReportIssue/Report/ReportIssueProtocol.h"
#include "TeamchatController/TeamChatController.h"
#include "Update/Config/WebConfig.h"
#include "WebAPI/Data/Cobrand.h"
#include "WebAPI/Data/WebData.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_platform_appkit/DefaultsFile.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/NestedJson.h"
#include "cvn_webservices/rz/web/Entities.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

constexpr const char* kNestedTooDeep = "nesting deeper than 512 levels";

// A reader with what it gives for text it cannot read: true when it gave that.
struct OutsideReader {
    const char* name;
    std::function<bool(const std::string&)> refuses;
    // The level of the line that names the error; 0 for a reader that only gives its result.
    uint32_t level;
};

const OutsideReader kOutsideReaders[] = {
    {"web configuration",
     [](const std::string& text) {
         Update::Config config;
         return !Update::WebConfig::fromString(text, config);
     },
     Log::FLT},
    {"co-brand data",
     [](const std::string& text) {
         web::Cobrand cobrand;
         return !web::fromJSON(text, cobrand, "cobrand");
     },
     Log::FLT},
    {"popup data",
     [](const std::string& text) {
         web::PopupWebData popup;
         return !web::fromJSON(text, popup, "") && popup.ads.empty();
     },
     Log::FLT},
    {"issue tracker's answer",
     [](const std::string& text) {
         Tools::ReportIssue::ResponseReport report;
         report.issue.id = "kept";
         Tools::ReportIssue::fromJSON(text, report);
         return report.issue.id == "kept";
     },
     Log::FLT},
    {"thumbnail info",
     [](const std::string& text) {
         RemoteFile::PictureThumbnail::Info info;
         return !RemoteFile::fromJSON(text, info);
     },
     Log::FLT},
    {"preferences",
     [](const std::string& text) {
         const Application::Preferences read = Application::fromString(text);
         return read.general == Application::Preferences().general;
     },
     Log::WRN},
    {"chat invitation",
     [](const std::string& text) {
         const auto invite = Controllers::TeamChatController::readPersonalInvite(text);
         return invite.id.empty() && invite.from.empty() && invite.meeting_url.empty();
     },
     Log::FLT},
    {"web-service answer",
     [](const std::string& text) {
         rz::web::data_entity entity;
         entity.text = text;
         const bool valid = entity.valid();
         entity.update();
         return !valid && entity.retcode == 0;
     },
     0},
    {"user defaults file", [](const std::string& text) { return !cvn::appkit::parseDefaultsFile(text); }, 0},
};

TEST(OutsideJsonTest, DeepNestingGetsEachReadersErrorResult) {
    const auto inputs = cvn::testing::nestedJsonCases();
    for (const OutsideReader& reader : kOutsideReaders) {
        for (const auto& input : inputs) {
            const std::string row = std::string(reader.name) + ", " + input.name;
            SCOPED_TRACE(row);
            cvn::testing::LogCapture log;
            // The logger folds a line that repeats the last one, and two readers word their error alike.
            LOGF(Log::INF, "[test] %s", row.c_str());
            EXPECT_TRUE(reader.refuses(input.text));
            if (reader.level) {
                EXPECT_TRUE(log.contains(reader.level, kNestedTooDeep));
            }
        }
    }
}

}  // namespace
