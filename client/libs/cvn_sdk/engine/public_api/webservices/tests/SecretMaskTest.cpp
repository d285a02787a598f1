#include "cvn_webservices/rz/SecretMask.h"

#include <gtest/gtest.h>

namespace {

TEST(SecretMaskTest, MasksSecretValues) {
    struct Case {
        const char* text;
        const char* masked;
    };
    const Case cases[] = {
        {"https://h/api/v3/x?access_token=abc&rand=5", "https://h/api/v3/x?access_token=***&rand=5"},
        {"client_id=1&client_secret=s3cr3t&code=c0de&grant_type=authorization_code",
         "client_id=1&client_secret=***&code=***&grant_type=authorization_code"},
        {"password=p%20w&username=u", "password=***&username=u"},
        {"refresh_token=r#frag", "refresh_token=***#frag"},
        {"ws_access_token=old", "ws_access_token=***"},
        {"access_code=1234&ws_token=w&resource_password=rp&subscriber_pin=99&country_id=1",
         "access_code=***&ws_token=***&resource_password=***&subscriber_pin=***&country_id=1"},
        {R"({"subscriber_pin":"1234","access_code":5678})", R"({"subscriber_pin":"***","access_code":***})"},
        // Names that only contain a secret name are kept.
        {"zip_code=1&mycode=2", "zip_code=1&mycode=2"},
        {R"({"access_token":"a","refresh_token" : "r\"x","expires_in":3600})",
         R"({"access_token":"***","refresh_token" : "***","expires_in":3600})"},
        {R"({"password":12345,"user":{"code":null}})", R"({"password":***,"user":{"code":***}})"},
        {R"({"note":"access_token"})", R"({"note":"access_token"})"},
        {R"({"identity":{"ws_token":"w"},"connection":{"host":"p","proxy_pass":"pp","proxy_login":"u"}})",
         R"({"identity":{"ws_token":"***"},"connection":{"host":"p","proxy_pass":"***","proxy_login":"u"}})"},
        {R"({"email_template":"Dial 555, code 1234","email_template_html":"<p>x</p>"})",
         R"({"email_template":"***","email_template_html":"***"})"},
        {"", ""},
        // The token of a shared configuration is a path segment.
        {"http://h/api/v4/shared_configs/T0k3n?x=1", "http://h/api/v4/shared_configs/***?x=1"},
        {"GET /api/v4/shared_configs/T0k3n HTTP/1.1", "GET /api/v4/shared_configs/*** HTTP/1.1"},
        {"/shared_configs//shared_configs/a/b", "/shared_configs//shared_configs/***/b"},
        {"access_token=", "access_token=***"},
        {R"({"access_token")", R"({"access_token")"},
        {R"({"access_token":"unterminated)", R"({"access_token":"***")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(rz::maskSecrets(c.text), c.masked);
    }
}

}  // namespace
