/*
 * Loads a 16-bit PCM WAV file or byte block into memory and hands out its samples in order. Both
 * entry points end in parse, which walks the RIFF chunks until it has the samples or sets m_error.
 * After a failure no samples are held, so ReadSamples returns 0.
 */
#include "cvn_platform_mediakit/WavReader.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace mediakit {

namespace {

// Files larger than this are refused rather than read into memory.
constexpr size_t kMaxFileBytes = 256u * 1024 * 1024;

// Builds the value from bytes, so host byte order and alignment do not matter: 80 3E 00 00 gives
// 0x3E80, 16000. The casts come before the shifts because a byte promoted to int could shift into
// the sign bit.
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

WavReader::WavReader(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        m_error = "cannot open file";
        return;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    if (length < 0 || static_cast<unsigned long long>(length) > kMaxFileBytes) {
        m_error = "file too large";
        return;
    }
    in.seekg(0, std::ios::beg);
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    // An empty file skips the read and is refused by parse as not being RIFF.
    if (!bytes.empty() && !in.read(reinterpret_cast<char*>(bytes.data()), length)) {
        m_error = "cannot read file";
        return;
    }
    parse(bytes.data(), bytes.size());
}

// The bytes are needed only during the call, as parse copies the samples out.
WavReader WavReader::FromBytes(const uint8_t* data, size_t size) {
    WavReader reader;
    reader.parse(data, size);
    return reader;
}

void WavReader::parse(const uint8_t* data, size_t size) {
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) {
        m_error = "not a RIFF WAVE file";
        return;
    }
    bool haveFormat = false;
    size_t pos = 12;
    // Each pass moves past one chunk, so the loop ends within size / 8 passes.
    while (pos + 8 <= size) {
        const uint8_t* chunk = data + pos;
        const uint32_t chunkSize = le32(chunk + 4);
        const size_t bodyStart = pos + 8;
        // Cannot wrap, because the loop condition guarantees the 8 header bytes.
        const size_t available = size - bodyStart;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // The fields read below take 16 bytes; a longer chunk is accepted and its extension
            // ignored.
            if (chunkSize < 16 || chunkSize > available) {
                m_error = "bad fmt chunk";
                return;
            }
            const uint8_t* f = data + bodyStart;
            const uint16_t format = le16(f);
            const uint16_t channels = le16(f + 2);
            const uint32_t rate = le32(f + 4);
            const uint16_t blockAlign = le16(f + 12);
            const uint16_t bits = le16(f + 14);
            if (format != 1 || bits != 16) {
                m_error = "only 16-bit PCM is supported";
                return;
            }
            // A block is one sample for each channel, so 16-bit stereo must give 4. The nonzero
            // channel count also keeps the modulo in the data branch valid.
            if (channels == 0 || channels > 8 || rate == 0 || rate > 384000 || blockAlign != channels * 2) {
                m_error = "bad format values";
                return;
            }
            m_channels = channels;
            m_sampleRate = static_cast<int>(rate);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) {
                m_error = "data before fmt";
                return;
            }
            // A streamed file may announce more than it holds: take what is there, whole frames only.
            size_t bytes = std::min<size_t>(chunkSize, available);
            // For stereo, 10 bytes lose the last 2, leaving 8 bytes or 4 samples.
            bytes -= bytes % (m_channels * 2);
            m_samples.resize(bytes / 2);
            for (size_t i = 0; i < m_samples.size(); ++i)
                m_samples[i] = static_cast<int16_t>(le16(data + bodyStart + 2 * i));
            return;
        }
        if (chunkSize > available) break;
        // RIFF pads odd chunks to an even length: a 5-byte body moves pos by 6. The pad byte may
        // be absent at the end; pos then passes size by one and the loop stops.
        pos = bodyStart + chunkSize + (chunkSize & 1u);
    }
    m_error = haveFormat ? "no data chunk" : "no fmt chunk";
}

// Counts single interleaved values, not frames: 10 ms of 16 kHz stereo is 320. Returns fewer at
// the end and then 0. m_position never passes the sample count, so the subtraction cannot wrap.
size_t WavReader::ReadSamples(size_t count, int16_t* samples) {
    const size_t n = std::min(count, m_samples.size() - m_position);
    std::copy_n(m_samples.begin() + static_cast<std::ptrdiff_t>(m_position), n, samples);
    m_position += n;
    return n;
}

}  // namespace mediakit
