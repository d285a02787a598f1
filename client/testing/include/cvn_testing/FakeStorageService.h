#pragma once

#include "cvn_testing/HttpTestServer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cvn::testing {

struct TestCertificate;

// A member of a flat JSON object as the storage service read it.
struct StorageJsonValue {
    enum class Kind { String, Number, Literal, Object, Array };
    Kind kind = Kind::String;
    // Strings unescaped; numbers and literals as written; objects and arrays as their raw text.
    std::string text;
};

// One part of a multipart/form-data body.
struct StorageFormPart {
    std::string name;
    std::optional<std::string> fileName;
    std::string contentType;
    std::string data;
};

// One upload as the service received it.
struct StorageUpload {
    std::string authorization;
    std::string contentType;
    std::vector<StorageFormPart> parts;
    // The "file_object" part's members; empty when it did not parse.
    std::map<std::string, StorageJsonValue> fileObject;
    // Sid the file was stored under; empty when the upload was refused.
    std::string sid;
};

// The file storage service on 127.0.0.1 (ephemeral ports): uploads as multipart POSTs under "<base>/files",
// downloads by id under "<base>/files/<sid>/data" with the bearer token, public links under "/p/<key>" without
// any authentication. Knobs bend the answers; every request breaking the interface is recorded as a violation
// (and answered with a 4xx), so a test ends by checking violations() is empty. A second host takes redirects.
class FakeStorageService {
public:
    enum class UploadAnswer {
        Normal,        // {"file_sid","publish_uri"}
        NoPublishUri,  // {"file_sid"} only
        NestedSid,     // the sid only inside a nested object
        EmptySid,      // "file_sid":""
        NoSid,         // neither member
        Garbage,       // not JSON
        Status,        // uploadStatus with a small JSON error body
    };
    enum class DataAnswer {
        Normal,                // 200, or 206 with Content-Range to a Range request
        Chunked,               // as Normal, chunked
        CloseDelimited,        // as Normal, neither length nor chunks: the close ends it
        NoContent,             // 204
        WholeFileToRange,      // 200 with the whole file even to a Range request
        DropAfter,             // Normal's header and dropAfter body bytes, then the connection closes
        HoldAfter,             // Normal's header and dropAfter body bytes, then nothing until the service goes
        Stall,                 // nothing at all until the service is destroyed
        Status,                // dataStatus
        RedirectToSecondHost,  // 302 to the same file on the second host
    };

    // token: the bearer token every /files request must carry (empty: none expected). With a certificate
    // both hosts speak TLS.
    explicit FakeStorageService(std::string token = "storage-token", const TestCertificate* certificate = nullptr);
    ~FakeStorageService();
    FakeStorageService(const FakeStorageService&) = delete;
    FakeStorageService& operator=(const FakeStorageService&) = delete;

    // "http(s)://127.0.0.1:<port>/storage": the storage settings' base address.
    std::string baseUrl() const;
    std::string secondHostUrl(const std::string& path = "/") const;
    const std::string& token() const;
    // Any thread, before the first request: the accounts' own tokens (token -> account), which then alone open
    // /files (the constructor's token no longer does). An upload with an account's token is that account's file; a
    // download by its sid takes its owner's token, or the token of a reader `shared` says the owner shared it with
    // (called on a host's thread, outside the service's lock). A file put here without an owner any token reads.
    void setAccountTokens(
        std::map<std::string, std::string> accountOfToken,
        std::function<bool(const std::string& owner, const std::string& reader, const std::string& sid)> shared);
    const std::string& containerSid() const;
    uint16_t port() const;

    // Any thread.
    void setUploadAnswer(UploadAnswer answer, int status = 500);
    void setDataAnswer(DataAnswer answer, size_t dropAfter = 0, int status = 404);
    // Once stored uploads are stored, every later upload is read whole, recorded without a sid and answered
    // nothing until the service goes: the uploader stays on that part with all its bytes sent.
    void holdUploadsAfter(size_t stored);
    // Stores bytes under sid (generated when empty) and returns the sid.
    std::string putFile(const std::string& bytes, std::string sid = {});
    std::optional<std::string> file(const std::string& sid) const;
    // Removes a stored file and hands back its bytes.
    std::optional<std::string> takeFile(const std::string& sid);
    // Removes a stored file and gives its size; after keepNoRequestBodies its memory serves a later upload.
    std::optional<size_t> dropFile(const std::string& sid);
    // For throughput runs, any thread: neither host keeps request bodies, recorded uploads keep their parts
    // without the file's bytes, and bodies up to maxBody are taken. Files are still stored.
    void keepNoRequestBodies(size_t maxBody);
    // For throughput runs, before the uploads: both hosts take large bodies with helper threads (see
    // HttpTestServer::setBodyHelpers), and the CPU time the hosts spent, added up (connections) and side by side
    // (helpers).
    void setBodyHelpers(size_t threads);
    // For throughput runs after keepNoRequestBodies: both hosts drop the middle of a large body as it arrives
    // (HttpTestServer::setBodyWindow); a stored file then keeps its size, not its bytes.
    void setBodyWindow(size_t edge);
    HttpTestServer::CpuTime cpuTime() const;
    // Off, any thread: from now on neither requests nor uploads are recorded (a service that runs for long); files
    // are still stored.
    void setRecording(bool record);
    // Any thread. While held, an upload is read whole and its answer waits until the hold ends, the service goes or
    // kHoldBound runs out.
    void holdUploadAnswers(bool hold);
    // Below the 30 s a client waits without progress, so that a hold never reads as a silent service.
    static constexpr Millis kHoldBound{20000};
    // True once an upload's answer is held; false when the bound ran out first.
    bool waitForHeldUpload(Millis bound = kWaitBound) const;
    // The public link of a stored file; empty when there is none.
    std::string publishUrl(const std::string& sid) const;

    std::vector<StorageUpload> uploads() const;
    // Requests of both hosts in arrival order per host: the first host's, then the second's.
    std::vector<HttpRequest> requests() const;
    std::vector<HttpRequest> secondHostRequests() const;
    std::vector<std::string> violations() const;
    // True once count requests (both hosts) arrived, false when the bound ran out first.
    bool waitForRequests(size_t count, Millis bound = kWaitBound) const;

    // Parsers of the service, open to tests and fuzzing. Flat JSON object: members of the root object; false on
    // malformed text.
    static bool parseJsonObject(const std::string& text, std::map<std::string, StorageJsonValue>& out);
    // False when the body is not multipart/form-data with that boundary.
    static bool parseMultipart(const std::string& body, const std::string& boundary, std::vector<StorageFormPart>& out);
    // Decodes %XX escapes; false on a malformed one.
    static bool percentDecode(const std::string& text, std::string& out);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace cvn::testing
