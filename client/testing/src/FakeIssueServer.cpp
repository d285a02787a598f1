/*
 * Serves a small HTTPS issue tracker on the loopback address, behind Basic authentication, that
 * takes file uploads and new issues. Requests go through Impl::answer(), which checks the
 * credentials, records the request and replies with the next queued answer or a numbered default.
 * The queues, the recorded requests and the upload observer are shared between the serving side
 * and the public methods under one mutex.
 */
#include "cvn_testing/FakeIssueServer.h"

#include "cvn_testing/TestPki.h"

#include <deque>
#include <mutex>
#include <utility>

namespace cvn::testing {

namespace {

// One certificate authority serves the whole process: it is made and trusted on first use, and
// never deleted, so servers destroyed late in the program can still rely on it.
const TestPki& trustedPki() {
    static const TestPki* pki = [] {
        auto* made = new TestPki();
        made->trustForTesting();
        return made;
    }();
    return *pki;
}

// The value of a character in the standard base64 alphabet, 0 to 63, or -1 for any other, '='
// included.
int base64Digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

struct FakeIssueServer::Impl {
    Impl(std::string login, std::string password)
        : credentials(std::move(login) + ":" + std::move(password)),
          server([this](const HttpRequest& r) { return answer(r); },
                 tlsHttpChannels(trustedPki().issue({"127.0.0.1"}))) {}

    HttpResponse answer(const HttpRequest& request) {
        // Checked before anything is recorded, so uploads() and issues() hold only requests with
        // the right login.
        if (basicCredentials(request.header("Authorization")) != credentials)
            return HttpResponse::challenge({"Basic realm=\"issues\""});
        std::function<void(const HttpRequest&)> observe;
        std::unique_lock<std::mutex> lock(mutex);
        if (request.method == "POST" && request.target == "/uploads.json") {
            uploads.push_back(request);
            observe = observer;
            // The token follows the number of uploads so far: the first gets "token-1". A queued
            // answer replaces this one, yet the upload still counts, so after one queued answer
            // the next default is "token-2".
            HttpResponse out = HttpResponse::ok(
                R"({"upload":{"token":"token-)" + std::to_string(uploads.size()) + R"("}})", "application/json");
            out.status = 201;
            if (!uploadAnswers.empty()) {
                out = std::move(uploadAnswers.front());
                uploadAnswers.pop_front();
            }
            // The observer runs unlocked, so it may call uploads() or queueUploadAnswer(). This
            // upload's answer is already chosen: one queued by the observer serves a later upload.
            lock.unlock();
            if (observe) observe(request);
            return out;
        }
        if (request.method == "POST" && request.target == "/issues.json") {
            issues.push_back(request);
            // The same scheme as for uploads: the id is the count of issues, and queued answers go
            // first, in the order they came.
            HttpResponse out =
                HttpResponse::ok(R"({"issue":{"id":)" + std::to_string(issues.size()) + "}}", "application/json");
            out.status = 201;
            if (!issueAnswers.empty()) {
                out = std::move(issueAnswers.front());
                issueAnswers.pop_front();
            }
            return out;
        }
        HttpResponse missing = HttpResponse::ok("not here");
        missing.status = 404;
        return missing;
    }

    const std::string credentials;
    mutable std::mutex mutex;
    std::deque<HttpResponse> uploadAnswers;  // Guarded by mutex.
    std::deque<HttpResponse> issueAnswers;   // Guarded by mutex.
    std::vector<HttpRequest> uploads;        // Guarded by mutex.
    std::vector<HttpRequest> issues;         // Guarded by mutex.
    // Guarded by mutex too, and copied out before it is called.
    std::function<void(const HttpRequest&)> observer;
    // Last: it stops serving before the rest goes.
    HttpTestServer server;
};

FakeIssueServer::FakeIssueServer(std::string login, std::string password)
    : m_impl(std::make_unique<Impl>(std::move(login), std::move(password))) {}

FakeIssueServer::~FakeIssueServer() = default;

std::string FakeIssueServer::baseUrl() const { return "https://127.0.0.1:" + std::to_string(m_impl->server.port()); }

void FakeIssueServer::queueUploadAnswer(HttpResponse answer) {
    std::lock_guard<std::mutex> guard(m_impl->mutex);
    m_impl->uploadAnswers.push_back(std::move(answer));
}

void FakeIssueServer::queueIssueAnswer(HttpResponse answer) {
    std::lock_guard<std::mutex> guard(m_impl->mutex);
    m_impl->issueAnswers.push_back(std::move(answer));
}

void FakeIssueServer::onUpload(std::function<void(const HttpRequest&)> observer) {
    std::lock_guard<std::mutex> guard(m_impl->mutex);
    m_impl->observer = std::move(observer);
}

std::vector<HttpRequest> FakeIssueServer::uploads() const {
    std::lock_guard<std::mutex> guard(m_impl->mutex);
    return m_impl->uploads;
}

std::vector<HttpRequest> FakeIssueServer::issues() const {
    std::lock_guard<std::mutex> guard(m_impl->mutex);
    return m_impl->issues;
}

std::vector<HttpRequest> FakeIssueServer::requests() const { return m_impl->server.requests(); }

// Decodes a Basic header to "login:password". Another scheme or a character outside the alphabet
// gives an empty string, which cannot equal the expected credentials, since those hold at least a
// colon.
std::string FakeIssueServer::basicCredentials(const std::string& authorization) {
    static const std::string scheme = "Basic ";
    if (authorization.compare(0, scheme.size(), scheme) != 0) return {};
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (size_t i = scheme.size(); i < authorization.size(); ++i) {
        const char c = authorization[i];
        if (c == '=') break;
        const int digit = base64Digit(c);
        if (digit < 0) return {};
        // Each character adds 6 bits, and a byte leaves as soon as 8 are waiting. "YTpi" starts
        // with 24 and 19, making 1555 in 12 bits; shifted right by 4 that is 97, 'a', with 4 bits
        // left over. Older bits stay above and are masked off.
        bits = (bits << 6) | unsigned(digit);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(char((bits >> count) & 0xFF));
        }
    }
    return out;
}

}  // namespace cvn::testing
