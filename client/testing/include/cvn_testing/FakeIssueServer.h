#pragma once

#include "cvn_testing/HttpTestServer.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cvn::testing {

// An issue tracker on 127.0.0.1 over HTTPS (a certificate of a test CA that this process trusts): POST
// "/uploads.json" keeps the bytes and answers {"upload":{"token":"token-<n>"}}, POST "/issues.json" answers
// {"issue":{"id":<n>}}. A request without the expected Basic credentials gets a 401 challenge; anything else a 404.
// Queued answers replace the default ones, in order.
class FakeIssueServer {
public:
    FakeIssueServer(std::string login, std::string password);
    ~FakeIssueServer();
    FakeIssueServer(const FakeIssueServer&) = delete;
    FakeIssueServer& operator=(const FakeIssueServer&) = delete;

    // "https://127.0.0.1:<port>", without a trailing slash.
    std::string baseUrl() const;

    void queueUploadAnswer(HttpResponse answer);
    void queueIssueAnswer(HttpResponse answer);
    // Called on the connection's thread for each authorised upload, before it is answered.
    void onUpload(std::function<void(const HttpRequest&)> observer);

    // Authorised requests of each kind, in arrival order.
    std::vector<HttpRequest> uploads() const;
    std::vector<HttpRequest> issues() const;
    // Every request, refused ones included.
    std::vector<HttpRequest> requests() const;

    // The decoded "user:password" of a Basic Authorization value; empty when it is none.
    static std::string basicCredentials(const std::string& authorization);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace cvn::testing
