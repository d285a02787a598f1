/*
 * Records I420 pictures into a dump file made of one fixed-size header followed by the raw Y, U
 * and V planes of each frame. start opens the file; the first write puts the picture size into the
 * header kept in memory and writes it out. Frames carry no size of their own, so a change of size
 * closes the file and goes on in a numbered part. When a file cannot be opened, write returns
 * false until a later start succeeds.
 */
#include "cvn_videoprocessing/DumpWriter.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_videoprocessing/rz/VideoProcessing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

namespace {

// Byte positions in the header: the magic fills bytes 0 and 1, width 4 and 5, height 6 and 7, the
// format byte 8, and the metadata text starts at 9.
constexpr size_t kWidthOffset = 4;
constexpr size_t kHeightOffset = 6;
constexpr size_t kFormatOffset = 8;
constexpr size_t kMetadataOffset = 9;
constexpr uint8_t kFormatI420 = 2;

// Low byte first, whatever the machine's own order: 1280 is 0x0500 and is stored as 00 05, which
// get16 turns back into 1280.
void put16(uint8_t* at, uint16_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

uint16_t get16(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }

// The stamp puts the day before month and year, so names do not sort by age.
std::string newBaseName(const std::string& prefix) {
    char stamp[32] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%d%m%Y%H%M%S", &local);
    return (prefix.empty() ? std::string("bg_") : prefix) + stamp;
}

}  // namespace

DumpWriter& DumpWriter::instance() {
    static DumpWriter writer;
    return writer;
}

DumpWriter::DumpWriter() {
    m_header[0] = uint8_t(kMagic);
    m_header[1] = uint8_t(kMagic >> 8);
    m_header[kFormatOffset] = kFormatI420;
}

DumpWriter::~DumpWriter() = default;

// Leaves an open file alone: the folder counts from the next file opened, the prefix from the next
// base name.
void DumpWriter::configure(const Parameters& parameters) {
    m_folder = parameters.folder;
    m_prefix = parameters.prefix;
}

// Changes only the header in memory, so text set after the header was written appears in the next
// file. Text longer than kMetadataBytes is ignored.
void DumpWriter::setMetadata(const std::string& text) {
    if (text.size() > kMetadataBytes) return;
    std::memcpy(m_header + kMetadataOffset, text.data(), text.size());
}

bool DumpWriter::openFile(const std::string& path) {
    // Pictures of the user's camera: readable by the user only.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::fchmod(fd, 0600);
    FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        return false;
    }
    m_file.reset(f);
    return true;
}

bool DumpWriter::start() {
    // Comes before the counter is reset, so the log line still gives the old recording's count.
    if (m_file) stop();
    m_framesCounter = 0;
    m_partIndex = 1;
    m_baseName = newBaseName(m_prefix);
    const std::string path = m_folder + "/" + m_baseName + ".vdump";
    if (openFile(path)) LOGF(Log::INF, "[VideoDump] opened file %s for writing", path.c_str());
    return m_file != nullptr;
}

void DumpWriter::stop() {
    m_file.reset();
    LOGF(Log::DBG, "[VideoDump] Stats: frames_counter = %u", m_framesCounter);
    m_headerWritten = false;
}

bool DumpWriter::writeHeader() {
    if (std::fwrite(m_header, 1, kHeaderBytes, m_file.get()) != kHeaderBytes) {
        LOGS(Log::FLT, "[VideoDump] Couldn't write file header");
        return false;
    }
    m_headerWritten = true;
    return true;
}

// A recording x.vdump goes on as x_1.vdump, then x_2.vdump. stop clears m_headerWritten for the
// new part but keeps the frame counter, which runs on across parts.
bool DumpWriter::recreateFile() {
    stop();
    if (m_baseName.empty()) {
        m_baseName = newBaseName(m_prefix);
    }
    const std::string path = m_folder + "/" + m_baseName + "_" + std::to_string(m_partIndex) + ".vdump";
    ++m_partIndex;
    return openFile(path);
}

bool DumpWriter::write(const rz::VideoProcessing::I420FrameBuffer& frame) {
    if (!m_file) return false;
    const uint16_t width = uint16_t(frame.width);
    const uint16_t height = uint16_t(frame.height);
    if (!m_headerWritten) {
        put16(m_header + kWidthOffset, width);
        put16(m_header + kHeightOffset, height);
        if (!writeHeader()) return false;
    }
    // m_header holds the size of the current file, and a reader can split the frames only by it:
    // 640x480 means 307200 + 2 * 76800 = 460800 bytes each.
    if (get16(m_header + kWidthOffset) != width || get16(m_header + kHeightOffset) != height) {
        if (!recreateFile()) return false;
        put16(m_header + kWidthOffset, width);
        put16(m_header + kHeightOffset, height);
        if (!writeHeader()) return false;
    }
    const uint32_t luma = uint32_t(width) * uint32_t(height);
    const uint32_t chroma = luma / 4;
    if (std::fwrite(frame.y, 1, luma, m_file.get()) != luma) {
        LOGS(Log::FLT, "[VideoDump] Couldn't write buffer Y channel");
        return false;
    }
    if (std::fwrite(frame.u, 1, chroma, m_file.get()) != chroma) {
        LOGS(Log::FLT, "[VideoDump] Couldn't write buffer U channel");
        return false;
    }
    if (std::fwrite(frame.v, 1, chroma, m_file.get()) != chroma) {
        LOGS(Log::FLT, "[VideoDump] Couldn't write buffer V channel");
        return false;
    }
    ++m_framesCounter;
    return true;
}
