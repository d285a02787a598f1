// What the forms and the service hand over: any texts trim, check and turn into options without a crash, and a
// time-zone id is 0 or prints back as it was read.
#include "Account/Records/Credentials.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The input's parts, split at zero bytes.
std::vector<std::string> parts(const uint8_t* data, size_t size) {
    std::vector<std::string> out(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && out.size() < 6)
            out.emplace_back();
        else
            out.back().push_back(static_cast<char>(data[i]));
    }
    out.resize(6);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto p = parts(data, size);

    HostCredentials host;
    host.login = p[0];
    host.password = p[1];
    host.sso_brand = SSOBrand(size % 6);
    host.trim();
    const auto hostResult = host.validate();
    if (hostResult.valid != hostResult.errors.empty()) std::abort();
    (void)host.toCommandLine();

    JoinCredentials join;
    join.name = p[0];
    join.email = p[1];
    join.meetingId = p[2];
    join.password = p[3];
    join.trim();
    (void)join.validate();
    (void)join.toCommandLine();

    SendInvitation invitation;
    invitation.subject = p[2];
    invitation.emails = p[4];
    invitation.notes = p[5];
    invitation.trim();
    (void)invitation.validate(0);

    (void)SSO::brandByEmail(p[1]);

    const int32_t zone = parseTimeZoneId(p[5]);
    if (zone != 0) {
        std::string digits = p[5];
        if (!digits.empty() && digits[0] == '+') digits.erase(0, 1);
        while (digits.size() > 1 && (digits[0] == '0' || (digits[0] == '-' && digits[1] == '0'))) {
            digits.erase(digits[0] == '-' ? 1 : 0, 1);
        }
        if (std::to_string(zone) != digits) std::abort();
    }
    return 0;
}
