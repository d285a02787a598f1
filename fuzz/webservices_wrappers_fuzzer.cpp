// Feeds arbitrary answers (status and body) to the three retry wrappers of the services front object, over an
// in-process core that answers each pending request with the next piece of input.
#include "cvn_webservices/rz/web/CVN/WebServiceProxy.h"
#include "cvn_webservices_testing/RecordingCore.h"

#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Stays active in builds that define NDEBUG, where assert would vanish; the fuzzing engine records
// the abort as a crash.
void check(bool ok) {
    if (!ok) std::abort();
}

class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_pos >= m_size; }
    // Gives zero once the input is used up, so a short input still runs to the end: status() then
    // returns known[0], 200, and body() an empty string.
    uint8_t byte() { return empty() ? 0 : m_data[m_pos++]; }
    // A status near the ones the wrappers test, or any 16-bit value.
    int status() {
        static const int known[] = {200, 401, 201, 400, 403, 500, 601, 603};
        const uint8_t pick = byte();
        if (pick < 8) return known[pick];
        // The shift binds before the or: bytes 0x08 0x10 give 2064, and this branch yields 2048 to
        // 65535.
        return int(pick) << 8 | byte();
    }
    std::string body() {
        const size_t length = byte();
        // Clips to what is left: with 10 bytes in all and m_pos at 8 after the length byte, a
        // length of 200 takes 2.
        const size_t take = std::min(length, m_size - std::min(m_pos, m_size));
        std::string out(reinterpret_cast<const char*>(m_data + m_pos), take);
        m_pos += take;
        return out;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        Input in(data, size);
        boost::asio::io_context io;
        // Borrowed pointer, set by the factory below, which gives the ownership away; it is good
        // only while that core lives.
        cvn::testing::RecordingCore* core = nullptr;
        auto proxy = boost::make_shared<rz::web::CVN::ServicesProxy>(
            io,
            [&core](const rz::web::Configuration&,
                    boost::asio::io_context&) -> std::unique_ptr<rz::web::CVN::ServicesAPI_Private> {
                auto made = std::make_unique<cvn::testing::RecordingCore>();
                core = made.get();
                return made;
            },
            [] { return int64_t(1'700'000'000); });
        rz::web::Configuration configuration;
        configuration.apiVersion = 1;
        check(proxy->init(configuration));
        const uint8_t cached = in.byte();
        // The two low bits choose the cached tokens independently: 1 is access only, 2 refresh
        // only, 3 both.
        core->getCache().set(
            {{rz::web::kAccessTokenKey, cached & 1 ? "A0" : ""}, {rz::web::kRefreshTokenKey, cached & 2 ? "R0" : ""}});

        int results = 0;
        int tokenReports = 0;
        rz::web::HandlerSet handlers;
        handlers.result = [&results](boost::shared_ptr<rz::web::string_entity> answer) {
            check(answer != nullptr);
            ++results;
        };
        handlers.tokensChanged = [&tokenReports](const std::string& access, const std::string& refresh) {
            check(!access.empty() && !refresh.empty());
            ++tokenReports;
        };
        bool started = false;
        switch (in.byte() % 3) {
            case 0:
                started = proxy->getSubscription({}, handlers);
                break;
            case 1:
                started = proxy->bindPhoneNumber({}, handlers);
                break;
            default:
                started = proxy->authorize({}, handlers);
                break;
        }
        check(started);
        // One call makes at most three requests: first attempt, renewal, restart.
        for (size_t next = 0; next < core->calls().size() && next < 3; ++next) {
            if (in.byte() == 0xFF) core->refuse = {"authorize", "upgrade", "getSubscription", "bindPhoneNumber"};
            // Taken before the call: C++ leaves the order of arguments open, and status() and
            // body() both advance the input.
            const int status = in.status();
            core->answer(next, status, in.body());
        }
        // The loop stops after three answers, so a fourth request shows up only here.
        check(core->calls().size() <= 3);
        // Every request was answered, refused or not: the caller heard exactly once.
        check(results == 1);
        check(tokenReports <= 1);
        if (in.byte() & 1) proxy->release();
    } catch (...) {
        std::abort();
    }
    return 0;
}
