#pragma once

#include <cstdint>
#include <string>

namespace JSON {
class Object;
}

namespace UCC::UI {

// A file a member announced as being uploaded.
struct UploadInfo {
    enum Status : uint32_t { None = 0, Pending = 1, Completed = 2, Failed = 3, TimedOut = 4 };

    // Reads an upload notification; an unknown status text leaves the status as it was.
    void load(const JSON::Object& object);

    std::string uuid;
    uint64_t size = 0;
    uint64_t completed = 0;
    uint32_t status = None;
    // Monotonic second; 0 when the announcement carried no time-out.
    uint32_t deadline = 0;
};

}  // namespace UCC::UI
