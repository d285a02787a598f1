#pragma once

#include "cvn_libdp/DP/BaseStream.h"

#include <memory>
#include <string>
#include <vector>

namespace dptest {

using Calls = std::vector<std::string>;

class TestNode : public DP::BaseNode {
public:
    using BaseNode::BaseNode;
    void onNodeUnused() override { ++unused; }
    int unused = 0;
};

// Records what the stream asks of its data manager.
class RecordingSDM : public DP::AbstractSDM {
public:
    RecordingSDM(DP::BaseStream* stream, std::shared_ptr<Calls> calls)
        : AbstractSDM(stream), m_calls(std::move(calls)) {}
    void onIgnorePacket(DP::Packets::P2PStrmData* p, uint32_t last) override {
        note("ignore " + std::to_string(p->index()) + " last " + std::to_string(last));
    }
    void onDataLost(uint32_t last, uint32_t i) override {
        note("lost " + std::to_string(last) + " " + std::to_string(i));
    }
    void fixUpSubscribedPacket(DP::Packets::P2PStrmSubscribed&) override {}
    void onNewSubscriber(DP::StreamSubscriber*, uint32_t index) override {
        note("new subscriber " + std::to_string(index));
    }
    void onStrmZeroData(DP::Packets::P2PStrmData*) override { note("zero"); }
    void onStrmData(DP::Packets::P2PStrmData* p) override { note("data " + std::to_string(p->index())); }
    void onSeederStat(const DP::Packets::P2PStrmStat& s) override { note("seeder stat " + std::to_string(s.delay())); }
    void onDataAck(DP::StreamSubscriber*, const DP::Packets::P2PStrmDataAck&) override { note("ack"); }
    void onUnsubscribe(DP::StreamSubscriber*) override { note("unsubscribe"); }

private:
    void note(const std::string& what) { m_calls->push_back(what); }
    std::shared_ptr<Calls> m_calls;
};

class RecordingRDM : public DP::RDataManager {
public:
    explicit RecordingRDM(std::shared_ptr<Calls> calls) : RDataManager("RDataReceiver"), m_calls(std::move(calls)) {}
    void onNewDataReceived(DP::Packets::P2PStrmRData* p, ASIO::IOStream*) override {
        m_calls->push_back("rdata " + std::to_string(p->index()));
    }
    void onDataAckReceived(const DP::Packets::P2PStrmRDataAck& ack) override {
        m_calls->push_back("rdata-ack " + std::to_string(ack.u32At(24)));
    }

private:
    std::shared_ptr<Calls> m_calls;
};

// A stream whose managers and sends are recorded.
class TestStream : public DP::BaseStream {
public:
    TestStream(uint32_t cnf, uint32_t id, DP::BaseNode* n0, std::shared_ptr<Calls> calls)
        : BaseStream(cnf, id, 1, "test", n0), calls(std::move(calls)) {}
    DP::AbstractSDM* createSDM(uint32_t type) override {
        return recordSDM ? new RecordingSDM(this, calls) : BaseStream::createSDM(type);
    }
    DP::RDataManager* createRDM(uint32_t) override { return new RecordingRDM(calls); }
    void send2Server(DP::Packets::BasePacket* p) override { toServer.push_back(DP::PacketPtr(p)); }
    void send2Seeder(DP::Packets::BasePacket* p) override { toSeeder.push_back(DP::PacketPtr(p)); }

    bool recordSDM = true;
    std::shared_ptr<Calls> calls;
    std::vector<DP::PacketPtr> toServer;
    std::vector<DP::PacketPtr> toSeeder;
};

}  // namespace dptest
