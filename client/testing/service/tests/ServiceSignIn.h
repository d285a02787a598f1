#pragma once

// An account's sign-in at the local service's REST interface, as the client makes it, for the tests of the peers
// that take only what that sign-in issued.
#include "cvn_local_service/LocalService.h"
#include "cvn_testing/Loopback.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace service_sign_in {

// The text value of a member of a flat JSON answer.
inline std::string member(const std::string& json, const std::string& name) {
    const std::string key = "\"" + name + "\":\"";
    const size_t at = json.find(key);
    if (at == std::string::npos) return {};
    const size_t start = at + key.size();
    return json.substr(start, json.find('"', start) - start);
}

// The body of the REST interface's answer to one request on a connection of its own.
inline std::string restAnswer(uint16_t port, const std::string& head, const std::string& body = "") {
    cvn::testing::TcpPeer peer = cvn::testing::TcpPeer::connectTo(port);
    peer.sendAll(head + "Host: 127.0.0.1\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
                 "\r\n\r\n" + body);
    const std::string answer = peer.readAvailable(cvn::testing::Millis(3000));
    const size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

// The account's subscription id and the chat token its sign-in at the REST interface was given, as the client reads
// them from the account's plan.
// The access token of the account's sign-in with its printed password.
inline std::string accessTokenOf(const cvn::testing::LocalService& service, size_t account) {
    const auto& created = service.createdAccounts().at(account);
    std::string email = created.email;
    email.replace(email.find('@'), 1, "%40");
    const std::string tokens = restAnswer(service.port(),
                                          "POST /api/v4/token HTTP/1.1\r\nContent-Type: "
                                          "application/x-www-form-urlencoded\r\n",
                                          "grant_type=password&username=" + email + "&password=" + created.password);
    return member(tokens, "access_token");
}

inline std::pair<std::string, std::string> chatLoginOf(const cvn::testing::LocalService& service, size_t account) {
    const std::string plan = restAnswer(service.port(), "GET /api/v4/subscription HTTP/1.1\r\nAuthorization: Bearer " +
                                                            accessTokenOf(service, account) + "\r\n");
    return {member(plan, "id"), member(plan, "ws_token")};
}

// A gateway as the REST interface hands it out for a meeting's number, as the client asks for one for its call: the
// port, and the path the client puts before "ws2sip.new" ("/<path>/"); a port of 0 when none was handed out.
struct HandedOutGateway {
    uint16_t port = 0;
    std::string path;
};
inline HandedOutGateway handOutGateway(uint16_t restPort, const std::string& number) {
    const std::string url =
        member(restAnswer(restPort, "GET /api/v4/equipment/" + number + " HTTP/1.1\r\n"), "sbc_url");
    const std::string prefix = "ws://127.0.0.1:";
    if (url.rfind(prefix, 0) != 0) return {};
    const size_t slash = url.find('/', prefix.size());
    if (slash == std::string::npos) return {};
    return {uint16_t(std::atoi(url.c_str() + prefix.size())), url.substr(slash)};
}
// The first account's meeting's gateways, each handed out once (the service hands out each free one in turn).
inline std::vector<HandedOutGateway> handOutGateways(const cvn::testing::LocalService& service, size_t count) {
    std::vector<HandedOutGateway> gateways;
    for (size_t i = 0; i < count; ++i)
        gateways.push_back(handOutGateway(service.port(), service.accounts().at(0).dialInNumber));
    return gateways;
}

}  // namespace service_sign_in
