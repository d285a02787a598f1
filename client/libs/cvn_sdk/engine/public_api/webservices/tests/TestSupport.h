#pragma once

#include "cvn_webservices/rz/HTTPRequest.h"

#include "cvn_common/ASIO/Processor.h"

#include "cvn_testing/Eventually.h"
#include "cvn_testing/Loopback.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace cvn::testing {

using cvn::testing::kWaitBound;
using cvn::testing::Millis;

// A named io thread for the requests under test; stopped and joined by its owner.
class IoThread {
public:
    IoThread() : m_processor("TESTIO") { m_processor.start(); }
    ~IoThread() { m_processor.stop(true); }
    boost::asio::io_context& io() { return m_processor.ioService(); }
    // Returns once everything queued on the io thread before it has run.
    bool drain() {
        std::promise<void> done;
        auto future = done.get_future();
        boost::asio::post(io(), [&done] { done.set_value(); });
        return future.wait_for(kWaitBound) == std::future_status::ready;
    }

private:
    ASIO::Processor m_processor;
};

// Polls a condition until it holds or the bound runs out.
inline bool waitUntil(const std::function<bool()>& condition, Millis bound = kWaitBound) {
    return cvn::testing::eventually(condition, bound);
}

// Records what a request tells its delegate.
class Recorder : public rz::HTTPRequest::HTTPRequestDelegate {
public:
    struct Progress {
        unsigned long long done;
        unsigned long long total;
    };

    void onRequestSuccess(RefObj::Ptr<rz::HTTPRequest> request) override {
        auto response = request->getResponse(askFormat);
        std::lock_guard<std::mutex> guard(m_lock);
        ++successes;
        this->response = response;
        m_changed.notify_all();
    }
    void onRequestError(RefObj::Ptr<rz::HTTPRequest>, const std::string& text, unsigned code) override {
        std::lock_guard<std::mutex> guard(m_lock);
        errors.push_back({text, code});
        m_changed.notify_all();
    }
    void onRequestProgress(RefObj::Ptr<rz::HTTPRequest>, unsigned long long done, unsigned long long total) override {
        std::lock_guard<std::mutex> guard(m_lock);
        progress.push_back({done, total});
    }

    bool waitForEnd(Millis bound = kWaitBound) {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, bound, [this] { return successes + errors.size() > 0; });
    }
    int events() {
        std::lock_guard<std::mutex> guard(m_lock);
        return successes + int(errors.size()) + int(progress.size());
    }

    rz::HTTPRequest::Response::Format askFormat = rz::HTTPRequest::Response::Text;
    int successes = 0;
    std::vector<std::pair<std::string, unsigned>> errors;
    std::vector<Progress> progress;
    boost::shared_ptr<rz::HTTPRequest::Response> response;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
};

class TempFile {
public:
    explicit TempFile(const std::string& content, const std::string& name = "") {
        static int counter = 0;
        m_dir = std::filesystem::temp_directory_path() /
                ("cvn_websvc_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::filesystem::create_directories(m_dir);
        m_path = (m_dir / (name.empty() ? "upload.bin" : name)).string();
        std::ofstream out(m_path, std::ios::binary);
        out << content;
    }
    ~TempFile() {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    const std::string& path() const { return m_path; }
    std::string sibling(const std::string& name) const { return (m_dir / name).string(); }

private:
    std::filesystem::path m_dir;
    std::string m_path;
};

inline std::string patterned(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = char((i * 31 + i / 977) & 0xFF);
    return s;
}

}  // namespace cvn::testing
