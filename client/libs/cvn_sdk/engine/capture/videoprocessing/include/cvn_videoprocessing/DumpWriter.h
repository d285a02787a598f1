#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace rz::VideoProcessing {
struct I420FrameBuffer;
}

// Writes captured I420 frames to ".vdump" files for diagnosis: a 140-byte header (picture size, metadata text),
// then the frames' planes back to back; a change of picture size continues in a new file. No lock of its own:
// every call comes through the capture handler, under its mutex.
class DumpWriter {
public:
    struct Parameters {
        // The folder that receives the dump files, and their name prefix ("bg_" when empty).
        std::string folder;
        std::string prefix;
    };

    static constexpr uint32_t kMagic = 0xCC0F;
    static constexpr size_t kHeaderBytes = 140;
    static constexpr size_t kMetadataBytes = 128;

    // The process-wide writer; created on first use.
    static DumpWriter& instance();

    DumpWriter();
    ~DumpWriter();
    DumpWriter(const DumpWriter&) = delete;
    DumpWriter& operator=(const DumpWriter&) = delete;

    // Takes effect at the next start.
    void configure(const Parameters& parameters);
    // Copies a text of at most 128 bytes to the start of the metadata area; a longer one is ignored.
    void setMetadata(const std::string& text);
    // Closes a running dump, then opens "<folder>/<prefix><ddmmYYYYHHMMSS>.vdump" (mode 0600); true when open.
    bool start();
    bool write(const rz::VideoProcessing::I420FrameBuffer& frame);
    void stop();

private:
    bool writeHeader();
    bool recreateFile();
    bool openFile(const std::string& path);

    struct FileClose {
        void operator()(FILE* f) const { std::fclose(f); }
    };

    bool m_headerWritten = false;
    uint64_t m_partIndex = 1;
    std::string m_prefix;
    std::string m_folder;
    std::string m_baseName;
    uint8_t m_header[kHeaderBytes] = {};
    std::unique_ptr<FILE, FileClose> m_file;
    uint32_t m_framesCounter = 0;
};
