#pragma once

#include "cvn_common/Utils/EString.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace Utils {
class Buffer;
}

// Reads a local file for an HTTP upload in buffers of 32 KiB; the size is measured once, at open. Used on the io
// thread of the one upload request that holds it as a member.
class UploadData {
public:
    static constexpr uint32_t kBufferSize = 0x8000;

    UploadData() = default;
    UploadData(const UploadData&) = delete;
    UploadData& operator=(const UploadData&) = delete;
    ~UploadData();

    // The file name part of a path ('/' and '\' both separate); a path ending in a separator is returned whole.
    static Utils::EString nameFromPath(const Utils::EString& path);

    // False when the file at path cannot be opened for reading; nothing is logged.
    bool open();
    // Starts a new pass over the file.
    bool init();
    // Appends up to min(bytes left, room in buffer); the count appended, 0 at the end, -1 after a read failure.
    int32_t readToBuffer(Utils::Buffer& buffer);
    // The next part of the file, empty at the end; null after a read failure.
    virtual std::unique_ptr<Utils::Buffer> nextBuffer();
    virtual uint64_t totalSize() const;

    FILE* file = nullptr;
    uint64_t size = 0;
    // Bytes read in the current pass.
    uint64_t total = 0;
    // Set for good by a failed read.
    bool error = false;
    std::string path;
    std::string name;
};
