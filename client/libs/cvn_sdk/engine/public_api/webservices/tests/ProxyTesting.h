#pragma once

#include "cvn_webservices/rz/web/CVN/WebServiceProxy.h"
#include "cvn_webservices_testing/RecordingCore.h"

#include "cvn_webservices/rz/HTTPRequest.h"

#include "cvn_testing/LogCapture.h"

#include "cvn_common/Log/Logger.h"

#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cvn::testing {

// What a caller of the front object hears.
struct Caller {
    std::vector<boost::shared_ptr<rz::web::string_entity>> results;
    std::vector<std::pair<std::string, std::string>> tokens;
    std::vector<unsigned long long> progress;

    rz::web::HandlerSet handlers() {
        rz::web::HandlerSet set;
        set.result = [this](boost::shared_ptr<rz::web::string_entity> e) { results.push_back(std::move(e)); };
        set.tokensChanged = [this](const std::string& a, const std::string& r) { tokens.emplace_back(a, r); };
        set.progress = [this](unsigned long long done, unsigned long long, RefObj::Ptr<rz::HTTPRequest>) {
            progress.push_back(done);
        };
        return set;
    }
};

// The lines that fn alone logs. Markers before and after keep the logger's folding of repeated lines from
// hiding a line behind an equal one logged earlier; a line fn logs twice shows as the line and a repeat notice.
inline std::vector<std::string> linesOf(const std::function<void()>& fn) {
    static int round = 0;
    const std::string begin = "-- lines of " + std::to_string(++round) + ": begin";
    const std::string end = "-- lines of " + std::to_string(round) + ": end";
    LogCapture log;
    LOGS(Log::WRN, begin);
    fn();
    LOGS(Log::WRN, end);
    std::vector<std::string> out;
    bool inside = false;
    for (const auto& line : log.lines()) {
        if (line.text.find(begin) != std::string::npos) {
            inside = true;
        } else if (line.text.find(end) != std::string::npos) {
            inside = false;
        } else if (inside) {
            out.push_back(line.text);
        }
    }
    return out;
}

inline const std::vector<std::string> kNotInitialized = {"Services is not initialized, use 'init' method"};

// A front object whose core is a recording core, with a fixed wall clock.
class ProxyTest : public ::testing::Test {
protected:
    static constexpr int64_t kNow = 1'700'000'000;

    ProxyTest() {
        proxy = boost::make_shared<rz::web::CVN::ServicesProxy>(
            io,
            [this](const rz::web::Configuration& c,
                   boost::asio::io_context&) -> std::unique_ptr<rz::web::CVN::ServicesAPI_Private> {
                if (c.apiVersion != 0 && c.apiVersion != 1) return nullptr;
                auto made = std::make_unique<RecordingCore>();
                core = made.get();
                return made;
            },
            [] { return kNow; });
    }

    static rz::web::Configuration config(int apiVersion = 1) {
        rz::web::Configuration c;
        c.apiVersion = apiVersion;
        c.baseUrl = "http://127.0.0.1:9/";
        return c;
    }

    boost::asio::io_context io;     // Never run: the recording core answers on the test's thread.
    RecordingCore* core = nullptr;  // Owned by the proxy from init to release.
    boost::shared_ptr<rz::web::CVN::ServicesProxy> proxy;
};

}  // namespace cvn::testing
