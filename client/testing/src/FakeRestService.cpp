/*
 * Runs a scriptable HTTP server for REST clients: each method and path pair maps to a script that
 * builds the response, with a fallback script and then a 404 for the rest. A raw request becomes a
 * RestCall with its query and form parameters decoded, both when it is answered and when calls()
 * lists what the server recorded. Around this core sit ready-made routes, response builders and
 * checks of request signatures. m_lock guards the script table and the fallback; scripts run
 * outside it.
 */
#include "cvn_testing/FakeRestService.h"

#include "cvn_common/NCrypt/Hash.h"

#include <algorithm>
#include <cstdio>

namespace cvn::testing {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Splits before decoding, so an encoded '&' or '=' stays inside its value. "a=1&&b&c=x=y" gives a
// with "1", b with an empty value and c with "x=y"; the empty item is skipped.
std::vector<std::pair<std::string, std::string>> parsePairs(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> pairs;
    size_t pos = 0;
    while (pos <= text.size() && !text.empty()) {
        size_t end = text.find('&', pos);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(pos, end - pos);
        if (!item.empty()) {
            const size_t eq = item.find('=');
            if (eq == std::string::npos)
                pairs.emplace_back(FakeRestService::decode(item), "");
            else
                pairs.emplace_back(FakeRestService::decode(item.substr(0, eq)),
                                   FakeRestService::decode(item.substr(eq + 1)));
        }
        // For the last item this moves past text.size(), which ends the loop.
        pos = end + 1;
    }
    return pairs;
}

RestCall toCall(const HttpRequest& request) {
    RestCall call;
    call.method = request.method;
    call.http = request;
    // Without a '?' the position is npos, so the whole target becomes the path. The path is not
    // percent-decoded, so scripts must be registered in the form sent on the wire.
    const size_t q = request.target.find('?');
    call.path = request.target.substr(0, q);
    if (q != std::string::npos) call.rawQuery = request.target.substr(q + 1);
    call.query = parsePairs(call.rawQuery);
    const std::string type = request.header("Content-Type");
    // A prefix test, so that a charset after the type does no harm. Other bodies give no form
    // parameters and are read through call.http.body.
    if (type.rfind("application/x-www-form-urlencoded", 0) == 0) call.form = parsePairs(request.body);
    return call;
}

}  // namespace

// The query wins over the form, and the first of several equal names wins. An absent parameter and
// an empty one both give an empty string; hasParam() tells them apart.
std::string RestCall::param(const std::string& name) const {
    for (const auto& [key, value] : query)
        if (key == name) return value;
    for (const auto& [key, value] : form)
        if (key == name) return value;
    return {};
}

bool RestCall::hasParam(const std::string& name) const { return paramCount(name) > 0; }

// Counts query and form together, so a name sent once in each counts as 2. The signature checks
// rely on this to turn away repeated parameters.
size_t RestCall::paramCount(const std::string& name) const {
    auto match = [&](const auto& pair) { return pair.first == name; };
    return size_t(std::count_if(query.begin(), query.end(), match) + std::count_if(form.begin(), form.end(), match));
}

FakeRestService::FakeRestService() : FakeRestService(uint16_t(0)) {}

FakeRestService::FakeRestService(uint16_t port)
    : m_server([this](const HttpRequest& request) { return answer(request); }, HttpChannelFactory(), port) {}

FakeRestService::~FakeRestService() = default;

std::string FakeRestService::baseUrl() const { return m_server.url("/"); }

uint16_t FakeRestService::port() const { return m_server.port(); }

// A later call for the same method and path replaces the earlier script. The path is matched
// whole, without the query.
void FakeRestService::on(const std::string& method, const std::string& path, Script script) {
    Utils::LockGuard guard(m_lock);
    m_scripts[{method, path}] = std::move(script);
}

void FakeRestService::on(const std::string& method, const std::string& path, HttpResponse response) {
    on(method, path, [response](const RestCall&) { return response; });
}

// Registers the same answer under the number's id and under the dial-in number; an empty argument
// leaves its route out.
void FakeRestService::serveEquipment(const std::string& numberId, const std::string& dialInNumber,
                                     const std::string& sbcUrl) {
    std::string quoted;
    for (char c : sbcUrl) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    const HttpResponse answer = json("{\"equipment\":{\"sbc_url\":\"" + quoted + "\"}}");
    if (!numberId.empty()) on("GET", "/api/v4/phone_numbers/" + numberId + "/equipment", answer);
    if (!dialInNumber.empty()) on("GET", "/api/v4/equipment/" + dialInNumber, answer);
}

// Scans the body text instead of parsing it: a body with "subscription_ids":["7","9"] gives 7 and
// 9. Ids must be strings without escaped quotes or a ']', as the scan would stop short there. A
// missing key or bracket gives no ids.
std::vector<std::string> FakeRestService::avatarQueryIds(const RestCall& call) {
    std::vector<std::string> ids;
    const std::string& body = call.http.body;
    const auto key = body.find("\"subscription_ids\"");
    if (key == std::string::npos) return ids;
    const auto open = body.find('[', key);
    const auto close = body.find(']', open == std::string::npos ? key : open);
    if (open == std::string::npos || close == std::string::npos) return ids;
    // Each round starts at an opening quote and goes on after the closing one, so at never rests
    // on a closing quote.
    for (size_t at = body.find('"', open); at != std::string::npos && at < close; at = body.find('"', at)) {
        const auto end = body.find('"', at + 1);
        if (end == std::string::npos || end > close) break;
        ids.push_back(body.substr(at + 1, end - at - 1));
        at = end + 1;
    }
    return ids;
}

// avatarOf is called anew for each id of each request, so its results may change between calls.
// The avatar is escaped for JSON; the id is put back as it was received.
void FakeRestService::serveSubscriptionsAvatars(std::function<std::string(const std::string& id)> avatarOf) {
    on("POST", "/api/v4/subscriptions/avatars", [avatarOf = std::move(avatarOf)](const RestCall& call) {
        std::string body = "{\"subscriptions\":[";
        bool first = true;
        for (const auto& id : avatarQueryIds(call)) {
            std::string quoted;
            for (char c : avatarOf(id)) {
                if (c == '"' || c == '\\') quoted += '\\';
                quoted += c;
            }
            if (!first) body += ",";
            first = false;
            body += "{\"id\":\"" + id + "\",\"avatar\":\"" + quoted + "\",\"show_heart_badge\":false}";
        }
        return json(body + "]}");
    });
}

void FakeRestService::otherwise(Script script) {
    Utils::LockGuard guard(m_lock);
    m_otherwise = std::move(script);
}

// Every call parses the recorded requests again, so the result is a snapshot.
std::vector<RestCall> FakeRestService::calls() const {
    std::vector<RestCall> out;
    for (const HttpRequest& request : m_server.requests()) out.push_back(toCall(request));
    return out;
}

bool FakeRestService::waitForCalls(size_t count, Millis bound) const { return m_server.waitForRequests(count, bound); }

void FakeRestService::setRecording(bool record) { m_server.setRecording(record); }

void FakeRestService::setConnectionLimits(size_t connections, size_t perPeer, Millis requestTimeout) {
    m_server.setMaxConnections(connections, perPeer);
    m_server.setRequestTimeout(requestTimeout);
}

// The refusal script gets a parsed call, like the other scripts.
void FakeRestService::setMaxRequestBody(size_t bytes, Script refusal) {
    m_server.setMaxRequestBody(
        bytes, [refusal = std::move(refusal)](const HttpRequest& request) { return refusal(toCall(request)); });
}

HttpResponse FakeRestService::answer(const HttpRequest& request) {
    const RestCall call = toCall(request);
    // The script is copied under the lock and run after it, so a script may itself call on() or
    // otherwise(), and a slow one does not block other requests.
    Script script;
    {
        Utils::LockGuard guard(m_lock);
        const auto it = m_scripts.find({call.method, call.path});
        if (it != m_scripts.end())
            script = it->second;
        else
            script = m_otherwise;
    }
    if (script) return script(call);
    HttpResponse notFound = json(R"({"retcode":404,"error":"not_found"})", 404);
    return notFound;
}

// The expected signature is the hex SHA-256 of client_id, _t and the client secret joined with
// nothing between. Each parameter must come exactly once, or it would be unclear which value was
// signed.
bool FakeRestService::v4SignatureValid(const RestCall& call) {
    if (call.paramCount("client_id") != 1 || call.paramCount("_t") != 1 || call.paramCount("sig") != 1) return false;
    if (call.param("client_id") != kClientId) return false;
    std::string expected;
    NCrypt::Hash<NCrypt::SHA256Hash>::appendHex(call.param("client_id") + call.param("_t") + kClientSecret, expected);
    return call.param("sig") == expected;
}

// The signature is the hex SHA-256 of the password alone.
bool FakeRestService::resourceSignatureValid(const RestCall& call, const std::string& password) {
    if (call.paramCount("resource_signature") != 1) return false;
    std::string expected;
    NCrypt::Hash<NCrypt::SHA256Hash>::appendHex(password, expected);
    return call.param("resource_signature") == expected;
}

// Sorts five texts by bytes, joins them, adds the secret and compares the hex MD5 with the
// parameter named by target. The order depends on the values: "b", "10" and "9" would join as
// "109b".
bool FakeRestService::v3SignatureValid(const RestCall& call, const std::string& subscriptionId,
                                       const std::string& extra, const std::string& secret, const std::string& target) {
    if (call.paramCount("client_app_id") != 1 || call.paramCount("rand") != 1 || call.paramCount(target) != 1)
        return false;
    // Must be one to three decimal digits.
    const std::string rand = call.param("rand");
    if (rand.empty() || rand.size() > 3 ||
        !std::all_of(rand.begin(), rand.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    // An absent access_token gives an empty text here, which adds nothing to the joined string.
    std::vector<std::string> texts{subscriptionId, call.param("access_token"), call.param("client_app_id"), extra,
                                   rand};
    // Bytes compare as unsigned, so those above 0x7F sort after ASCII whether or not char is
    // signed.
    std::sort(texts.begin(), texts.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char x, char y) { return uint8_t(x) < uint8_t(y); });
    });
    std::string joined;
    for (const std::string& text : texts) joined += text;
    joined += secret;
    std::string expected;
    NCrypt::Hash<NCrypt::MD5Hash>::appendHex(joined, expected);
    return call.param(target) == expected;
}

HttpResponse FakeRestService::json(const std::string& body, int status) {
    HttpResponse response = HttpResponse::ok(body, "application/json; charset=utf-8");
    response.status = status;
    return response;
}

std::string FakeRestService::invitationTemplatePath(const std::string& meetingUrl) {
    return "/api/v4/meeting_url/" + meetingUrl + "/invites/email_template";
}

namespace {

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

HttpResponse FakeRestService::invitationTemplate(const std::string& text, const std::string& html) {
    return json("{\"email_template\":" + jsonString(text) + ",\"email_template_html\":" + jsonString(html) + "}");
}

// The failure is told in the body only: the HTTP status stays json()'s default. Error and
// description go in unescaped, and empty ones are left out.
HttpResponse FakeRestService::retcode(int code, const std::string& error, const std::string& description) {
    std::string body = "{\"retcode\":" + std::to_string(code);
    if (!error.empty()) body += ",\"error\":\"" + error + "\"";
    if (!description.empty()) body += ",\"error_description\":\"" + description + "\"";
    body += "}";
    return json(body);
}

// Accepts the password only through its hash, in resource_signature, and only with resource set to
// "meeting". A wrong one gets retcode 1.
void FakeRestService::serveMeetingPasswordCheck(const std::string& meetingUrl, const std::string& password) {
    on("POST", "/api/v4/meeting_url/" + meetingUrl + "/check_password", [password](const RestCall& call) {
        const bool right = call.param("resource") == "meeting" && resourceSignatureValid(call, password);
        return right ? json(R"({"retcode":0})") : retcode(1, "invalid_password");
    });
}

HttpResponse FakeRestService::noContent() {
    HttpResponse response;
    response.status = 204;
    return response;
}

// Builds a response that announces the whole body but is cut after part of it. The head's length
// is the serialized size less the body, so 4 sent bytes of a 10-byte body cut at head plus 4. The
// minimum keeps the cut within the body.
HttpResponse FakeRestService::cutBody(const std::string& announcedBody, size_t sentBodyBytes) {
    HttpResponse response = HttpResponse::ok(announcedBody, "application/json");
    const std::string head = response.serialize();
    response.cutAfter = head.size() - announcedBody.size() + std::min(sentBodyBytes, announcedBody.size());
    return response;
}

HttpResponse FakeRestService::late(Millis delay) {
    HttpResponse response = json(R"({"retcode":0})");
    response.delay = delay;
    return response;
}

uint16_t FakeRestService::refusedPort() { return refusedLoopbackPort(); }

// Decodes form encoding: '+' becomes a space and "%41" becomes 'A'. A '%' without two hex digits
// after it stays as it is, so "100%" comes out unchanged.
std::string FakeRestService::decode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out.push_back(' ');
        } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.push_back(char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace cvn::testing
