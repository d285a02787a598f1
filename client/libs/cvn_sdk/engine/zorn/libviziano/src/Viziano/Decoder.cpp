#include "cvn_libviziano/Viziano/Decoder.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libdp/DP/Events.h"
#include "cvn_libdp/DP/VZScreenData.h"
#include "cvn_libnode/DP/VZStream.h"
#include "cvn_vzcodec/InfoBlock.h"
#include "cvn_vzcodec/ScreenDecoder.h"

namespace Viziano {

Decoder::Decoder() = default;

Decoder::~Decoder() = default;

bool Decoder::onDataPacket(DP::Data* data) {
    const uint32_t type = data->flags() & 0xFFFF;
    switch (type) {
        case DP::kVZMeta:
            reInitDecoder(data->data(), int(data->size()));
            return false;
        case DP::kVZBlocks:
        case DP::kVZBlocksEnd: {
            if (!m_codec) {
                LOGF(Log::PNC, "SSParticipantStream - decoder not ready for data");
                return false;
            }
            m_image.complete = false;
            data->openBlocks();
            DP::Data::BlockInfo block;
            while (data->readBlock(&block)) {
                vz::Rect dirty{};
                m_codec->putBlock(int(block.type), block.data, block.length, dirty, nullptr);
                const uint32_t index = block.type & 0xFFFF;
                if (index < m_image.listed.size() && m_image.listed[index] == 0) {
                    m_image.listed[index] = 1;
                    m_image.changed.push_back(dirty);
                }
            }
            if (type == DP::kVZBlocks) return false;
            m_image.complete = true;
            m_codec->getScreenBuffer(m_image.pixels, m_image.stride, m_image.width, m_image.height, m_image.opaque);
            return true;
        }
        default:
            LOGF(Log::FLT, "SSParticipantStream - unknown data type %u ", type);
            return false;
    }
}

void Decoder::reInitDecoder(const void* meta, int size) {
    m_image.complete = false;
    m_image.listed.clear();
    m_image.changed.clear();
    m_image.blockCount = 0;
    m_codec = vz::createScreenDecoder();
    std::vector<unsigned char> info;
    DP::VZStream::decodeMeta(info, meta, size);
    vz::InfoBlock geometry;
    // A META the codec refuses leaves no codec: blocks wait for the next META.
    if (!vz::readInfoBlock(info.data(), info.size(), geometry) ||
        !m_codec->init(info.data(), unsigned(info.size()), true)) {
        m_codec.reset();
        m_image.pixels = nullptr;
        m_image.stride = m_image.width = m_image.height = 0;
        return;
    }
    m_codec->getScreenBuffer(m_image.pixels, m_image.stride, m_image.width, m_image.height, m_image.opaque);
    LOGF(Log::DBG, "Decoder created for image %ux%u", unsigned(m_image.width), unsigned(m_image.height));
    // Blocks are of the size the META gives, not always 32.
    m_image.blockCount = uint32_t(geometry.blockCount());
    m_image.listed.assign(m_image.blockCount, 0);
    m_image.changed.reserve(m_image.blockCount);
    invalidateAllBlocks();
}

void Decoder::invalidateAllBlocks() {
    std::fill(m_image.listed.begin(), m_image.listed.end(), uint8_t(1));
    m_image.changed.assign(1, vz::Rect{0, 0, m_image.width, m_image.height});
}

}  // namespace Viziano
