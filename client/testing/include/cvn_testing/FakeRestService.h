#pragma once

#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_testing/HttpTestServer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace cvn::testing {

// A request to the fake service, with its query and form parameters decoded.
struct RestCall {
    std::string method;
    // The path without the query, as sent (still percent-encoded), e.g. "/api/v4/token".
    std::string path;
    std::string rawQuery;
    // Decoded pairs in arrival order, duplicates kept.
    std::vector<std::pair<std::string, std::string>> query;
    // Decoded pairs of an "application/x-www-form-urlencoded" body.
    std::vector<std::pair<std::string, std::string>> form;
    HttpRequest http;

    // The first value of a query or form parameter (query first); empty when absent.
    std::string param(const std::string& name) const;
    bool hasParam(const std::string& name) const;
    size_t paramCount(const std::string& name) const;
};

// The service's REST interface on 127.0.0.1: scripted answers per method and path under "/api/v4/" and
// "/api/v3/", every request recorded, and the request signatures checked against fixed fake credentials.
// Unscripted paths get a 404.
class FakeRestService {
public:
    // Fake credentials: never a real secret.
    static constexpr char kClientId[] = "0123456789abcdef";
    static constexpr char kClientSecret[] = "feedfacefeedfacefeedfacefeedfacefeedfacefeedface";

    using Script = std::function<HttpResponse(const RestCall&)>;

    FakeRestService();
    // On a fixed port of 127.0.0.1; throws when it is taken.
    explicit FakeRestService(uint16_t port);
    ~FakeRestService();
    FakeRestService(const FakeRestService&) = delete;
    FakeRestService& operator=(const FakeRestService&) = delete;

    // "http://127.0.0.1:<port>/": the configuration's base URL.
    std::string baseUrl() const;
    uint16_t port() const;

    // The answer to every request with this method (upper case) and path (e.g. "/api/v4/user"); a later script
    // for the same pair replaces the earlier one.
    void on(const std::string& method, const std::string& path, Script script);
    void on(const std::string& method, const std::string& path, HttpResponse response);
    // The answer to requests no script matches.
    void otherwise(Script script);

    std::vector<RestCall> calls() const;
    bool waitForCalls(size_t count, Millis bound = kWaitBound) const;
    // Off: no call is recorded from the next one on (a service that runs for long). Any thread.
    void setRecording(bool record);
    // A longer body is not kept: the call (its head alone) gets the refusal's answer, and the connection closes. Any
    // thread.
    void setMaxRequestBody(size_t bytes, Script refusal);
    // Connections at once, of them at most perPeer from one peer, and how long a request may take to arrive
    // (HttpTestServer::setMaxConnections, setRequestTimeout). Any thread.
    void setConnectionLimits(size_t connections, size_t perPeer, Millis requestTimeout);

    // True when the call carries "client_id", "_t" and "sig" with sig = SHA-256 hex of client id, _t and secret.
    static bool v4SignatureValid(const RestCall& call);
    // True when the call carries exactly one "resource_signature", the SHA-256 hex of the resource's password.
    static bool resourceSignatureValid(const RestCall& call, const std::string& password);
    // True when "sig" (or the given target) is the MD5 hex of the sorted texts subscriptionId, the call's
    // "access_token", "client_app_id", extra and "rand", followed by the secret.
    static bool v3SignatureValid(const RestCall& call, const std::string& subscriptionId = "",
                                 const std::string& extra = "", const std::string& secret = kClientSecret,
                                 const std::string& target = "sig");

    // The session border controller serving a dial-in number, found by the number's id
    // ("/api/v4/phone_numbers/<id>/equipment") and by the number itself ("/api/v4/equipment/<number>").
    void serveEquipment(const std::string& numberId, const std::string& dialInNumber, const std::string& sbcUrl);
    // The password check of a protected meeting ("/api/v4/meeting_url/<url>/check_password", the url as the
    // client encodes it): a request for the resource "meeting" with the password's signature is accepted
    // ({"retcode":0}); any other is refused with retcode 1, as a wrong password is.
    void serveMeetingPasswordCheck(const std::string& meetingUrl, const std::string& password);

    // The avatars of subscriptions ("POST /api/v4/subscriptions/avatars", a JSON body with "subscription_ids"):
    // one entry per asked id, in the order asked, its "avatar" the address avatarOf gives (empty: none) and no heart
    // badge. Called on the server's threads.
    void serveSubscriptionsAvatars(std::function<std::string(const std::string& id)> avatarOf);
    // The ids an avatars request asks for, in order; empty when its body holds none.
    static std::vector<std::string> avatarQueryIds(const RestCall& call);

    // Canned answers.
    static HttpResponse json(const std::string& body, int status = 200);
    static HttpResponse retcode(int code, const std::string& error = "", const std::string& description = "");
    static HttpResponse noContent();
    // The invitation template of a meeting: the path of its GET (the meeting address as one path segment) and an
    // answer with the plain and HTML texts as JSON strings.
    static std::string invitationTemplatePath(const std::string& meetingUrl);
    static HttpResponse invitationTemplate(const std::string& text, const std::string& html = "");
    // A 200 whose Content-Length announces more than is sent before the connection closes.
    static HttpResponse cutBody(const std::string& announcedBody, size_t sentBodyBytes);
    // An answer that starts only after the delay (longer than the client's idle time-out).
    static HttpResponse late(Millis delay);
    // A port on 127.0.0.1 where nothing listens (refusedLoopbackPort).
    static uint16_t refusedPort();

    // Decodes "%XX" escapes and "+" as a space.
    static std::string decode(const std::string& text);

private:
    HttpResponse answer(const HttpRequest& request);

    mutable Utils::Mutex m_lock;
    std::map<std::pair<std::string, std::string>, Script> m_scripts GUARDED_BY(m_lock);
    Script m_otherwise GUARDED_BY(m_lock);
    // Last: its threads stop before the scripts go.
    HttpTestServer m_server;
};

}  // namespace cvn::testing
