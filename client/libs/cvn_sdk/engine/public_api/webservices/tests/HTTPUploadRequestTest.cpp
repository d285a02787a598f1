#include "cvn_webservices/rz/HTTPMultipartUploadRequest.h"
#include "cvn_webservices/rz/HTTPUploadRequest.h"

#include "TestSupport.h"

#include "cvn_testing/FakeRestService.h"

#include <gtest/gtest.h>

namespace {

using cvn::testing::FakeRestService;
using cvn::testing::IoThread;
using cvn::testing::Recorder;
using cvn::testing::RestCall;
using cvn::testing::TempFile;
using rz::HTTPRequest;

class HTTPUploadRequestTest : public ::testing::Test {
protected:
    HTTPRequest::RequestParams upload(const std::string& file, bool multipart) {
        HTTPRequest::RequestParams p;
        p.url = fake.baseUrl() + "api/v4/storage/upload";
        p.method = "post";
        p.upload = true;
        p.multipart = multipart;
        p.uploadFile = file;
        p.reportUploadProgress = true;
        return p;
    }
    void run(const HTTPRequest::RequestParams& p) {
        auto request = HTTPRequest::RequestParams::start(p, io.io(), &recorder);
        ASSERT_TRUE(recorder.waitForEnd());
        ASSERT_TRUE(io.drain());
    }

    Recorder recorder;
    FakeRestService fake;
    IoThread io;
};

TEST_F(HTTPUploadRequestTest, PlainUploadStreamsTheFileWithProgress) {
    fake.on("POST", "/api/v4/storage/upload", FakeRestService::json(R"({"retcode":0})"));
    const std::string content = cvn::testing::patterned(100000);
    TempFile file(content);
    auto p = upload(file.path(), false);
    p.headers = {{"Content-Type", "application/octet-stream"}};
    run(p);
    EXPECT_EQ(recorder.successes, 1);
    ASSERT_EQ(fake.calls().size(), 1u);
    const RestCall call = fake.calls()[0];
    EXPECT_EQ(call.http.method, "POST");
    EXPECT_EQ(call.http.header("Content-Length"), "100000");
    EXPECT_EQ(call.http.headerCount("Content-Type"), 1u);
    EXPECT_TRUE(call.http.body == content);
    ASSERT_EQ(recorder.progress.size(), 4u);
    const unsigned long long expected[] = {32768, 65536, 98304, 100000};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(recorder.progress[i].done, expected[i]);
        EXPECT_EQ(recorder.progress[i].total, 100000u);
    }
}

TEST_F(HTTPUploadRequestTest, EmptyFileSendsLengthZero) {
    fake.on("POST", "/api/v4/storage/upload", FakeRestService::json(R"({"retcode":0})"));
    TempFile file("");
    run(upload(file.path(), false));
    EXPECT_EQ(recorder.successes, 1);
    ASSERT_EQ(fake.calls().size(), 1u);
    EXPECT_EQ(fake.calls()[0].http.header("Content-Length"), "0");
    EXPECT_EQ(fake.calls()[0].http.body, "");
}

TEST_F(HTTPUploadRequestTest, MissingFileFailsWithoutConnecting) {
    for (bool multipart : {false, true}) {
        SCOPED_TRACE(multipart);
        recorder.errors.clear();
        run(upload("/nonexistent/dir/file.bin", multipart));
        ASSERT_EQ(recorder.errors.size(), 1u);
        EXPECT_EQ(recorder.errors[0].first, "Failed to open file");
        EXPECT_EQ(recorder.errors[0].second, 600u);
        EXPECT_EQ(recorder.successes, 0);
    }
    EXPECT_TRUE(fake.calls().empty());
}

TEST_F(HTTPUploadRequestTest, MultipartUploadArrivesByteExact) {
    fake.on("POST", "/api/v4/storage/upload", FakeRestService::json(R"({"retcode":0})"));
    const std::string content = cvn::testing::patterned(100000);
    TempFile file(content, "my file.bin");
    auto p = upload(file.path(), true);
    // Sent as a POST whatever the method; the record's header lines stay out, the authorization goes in.
    p.method = "get";
    p.headers = {{"X-Extra", "1"}, {"Content-Type", "application/json"}};
    p.auth = "bearer";
    p.token = "t0ken";
    run(p);
    EXPECT_EQ(recorder.successes, 1);
    ASSERT_EQ(fake.calls().size(), 1u);
    const RestCall call = fake.calls()[0];
    EXPECT_EQ(call.http.method, "POST");
    EXPECT_EQ(call.http.headerCount("X-Extra"), 0u);
    EXPECT_EQ(call.http.header("Authorization"), "Bearer t0ken");
    ASSERT_EQ(call.http.headerCount("Content-Type"), 1u);
    const std::string type = call.http.header("Content-Type");
    const std::string prefix = "multipart/form-data; boundary=";
    ASSERT_EQ(type.rfind(prefix, 0), 0u);
    const std::string boundary = type.substr(prefix.size());
    const std::string expected = "--" + boundary +
                                 "\r\nContent-Disposition: form-data; name=\"data\"; filename=\"my%20file.bin\"\r\n"
                                 "Content-Type: application/octet-stream\r\n\r\n" +
                                 content + "\r\n--" + boundary + "--";
    EXPECT_EQ(call.http.header("Content-Length"), std::to_string(expected.size()));
    EXPECT_TRUE(call.http.body == expected);
    ASSERT_FALSE(recorder.progress.empty());
    EXPECT_EQ(recorder.progress.back().done, expected.size());
    EXPECT_EQ(recorder.progress.back().total, expected.size());
}

}  // namespace
