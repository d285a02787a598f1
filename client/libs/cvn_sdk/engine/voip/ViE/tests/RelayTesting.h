#pragma once

#include "cvn_vie/PresentersRelay.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace vz::ViE::testing {

using Participant = PresentersRelay::Participant;

// A participant of subconference 0; video on when asked.
inline Participant person(uint32_t id, bool video = false, uint32_t rank = 0, int32_t score = 0) {
    Participant p;
    p.id = id;
    p.speakerRank = rank;
    p.speechLevel = score;
    if (video) p.medias[VoIPTypes::MT_Video] = true;
    return p;
}

// The channel's side of the relay: a participant list the test edits, and a record of what the relay reported.
class RecordingRelay : public PresentersRelay {
public:
    explicit RecordingRelay(int64_t* clockUs = nullptr, boost::asio::io_context* engineIo = nullptr)
        : PresentersRelay(clockUs ? Clock([clockUs] { return *clockUs; }) : Clock(), engineIo) {}

    void participantUpdated(uint32_t id) override { onParticipantUpdated(id); }
    Participants getParticipants() override { return list; }
    void onPresentersChainChanged(ViewLayout, const Chain& chain) override { chains.push_back(chain); }
    void onPresentersStackChanged(ViewLayout, size_t size) override { stackSizes.push_back(size); }
    void onRewindingEnded() override { ++rewindsEnded; }
    bool isCapturingEnabled() override { return capturing; }

    void add(const Participant& p) { list[p.id] = p; }
    void addAll(std::initializer_list<Participant> people) {
        for (const auto& p : people) add(p);
        onParticipantUpdated(0);
    }
    // The stack made exactly ids, front first.
    void setStack(const std::vector<uint32_t>& ids) {
        for (uint32_t id : stack().snapshot(0, 0)) stack().pop(id);
        for (uint32_t id : ids) stack().pushBack(id);
    }
    const std::vector<uint32_t>& lastItems() const { return chains.back().items; }

    Participants list;
    std::vector<Chain> chains;
    std::vector<size_t> stackSizes;
    int rewindsEnded = 0;
    bool capturing = false;
};

}  // namespace vz::ViE::testing
