// A history of 10,000 messages loaded from the fake chat server into a chat through the chat model (from the
// history request to the last message in the chat's history), next to a plain std::vector filled with the same
// 10,000 records decoded from the same frames, in the same run. The fake writes the whole page as one buffer,
// prepared while the timing is paused (only the request ids are set once the request is in), so that it is not
// what is measured. Beside the time, the heap memory the loaded history keeps per
// message, next to the text bytes each message carries.
#include "BenchSupport.h"
#include "MainLoopPump.h"
#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AChatsList.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/BaseChatsList.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/FakeChatServer.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

using cvn::bench::pumpUntil;

namespace cw = cvn::testing::chatwire;

constexpr uint32_t kMessages = 10000;
constexpr size_t kTextBytes = 200;
constexpr uint64_t kMe = 1001;  // the fake's default user
constexpr uint64_t kFirstPeer = 5000;
constexpr size_t kHeader = 16;

uint64_t stampOf(uint32_t i) { return (uint64_t(0x60000000u + i / 4) << 32) | (i % 4); }

// The page's frames, oldest first, with request id 0 and the first peer; a load patches both.
const std::string& pageFrames() {
    static const std::string frames = [] {
        std::string out;
        for (uint32_t i = 0; i < kMessages; ++i) {
            cw::Packet m = cw::make(18, 80, uint32_t(cw::Response) | uint32_t(cw::History));
            cw::setU64(m, 16, kMe);
            cw::setU64(m, 24, kFirstPeer);
            cw::setU64(m, 48, kFirstPeer);
            cw::setU64(m, 56, stampOf(i));
            cw::setU64(m, 64, stampOf(i));
            std::string text = std::to_string(i) + " ";
            text.resize(kTextBytes, 'h');
            m.body = cw::Body().str(15, text).bytes();
            out += m.encode();
        }
        return out;
    }();
    return frames;
}

// Overwrites the bytes at `at` with `bytes`, which fit there.
void patch(std::string& out, size_t at, const std::string& bytes) { out.replace(at, bytes.size(), bytes); }

// Each frame's peer (its chat id's second word and the sender) set, request ids 0, the answer's Ok after the last
// frame.
std::string pageFor(uint64_t peer) {
    std::string out = pageFrames();
    std::string word;
    cw::putU64(word, peer);
    for (size_t at = 0; at + kHeader <= out.size(); at += cw::getU32(out, at)) {
        patch(out, at + 24, word);
        patch(out, at + 48, word);
    }
    cw::Packet ok = cw::make(1, 0, uint32_t(cw::Response) | uint32_t(cw::Last), 0);
    ok.body = cw::Body().u32(1, kMessages).u64(11, stampOf(0)).bytes();
    return out + ok.encode();
}

// Every frame's request id set, in place: all that is left to do once the request is in.
void setRequestId(std::string& page, uint32_t requestId) {
    std::string id;
    cw::putU32(id, requestId);
    for (size_t at = 0; at + kHeader <= page.size(); at += cw::getU32(page, at)) patch(page, at + 12, id);
}

std::string pageFor(uint32_t requestId, uint64_t peer) {
    std::string page = pageFor(peer);
    setRequestId(page, requestId);
    return page;
}

// The persona's recent chats list, where the service's events find their chat.
class HistoryBenchChats final : public UCC::UI::AChatsList {
public:
    using AChatsList::AChatsList;
    UCC::UI::AChat* createChat(UCC::UI::AChatInfo* info) override { return new UCC::UI::AChat(info, owner()); }
};
class HistoryBenchPersona final : public UCC::UI::APersona {
public:
    using APersona::APersona;
    UCC::UI::BaseChatsList* createChatsList() override { return new HistoryBenchChats(netClient()); }
};

class BenchUIClient final : public UCC::UI::AClient {
public:
    explicit BenchUIClient(boost::asio::io_context& io) : AClient(io, 0, "") {}
    UCC::UI::APersona* createPersona(uint64_t uid) override { return new HistoryBenchPersona(netClient(), uid); }
    void ioPostUICall(const boost::function<void()>& call) override { ::post_to_main_thread(call); }
    void onConnectionChanged(UCC::ConnectionState) override {}
    void onError(UCC::Error*) override {}
};

// Heap bytes in use, mapped blocks included: what a loaded history keeps, whatever freed memory it reuses (the
// resident set does not grow while the allocator hands out memory freed before).
size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void BM_ModelHistory(benchmark::State& state) {
    Utils::SOM::instance().initAll();
    UCC::Client::setAllowPlainLoginForTesting(true);
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::FakeChatServer::Options options;
    options.recordPackets = false;
    cvn::testing::FakeChatServer server(options);
    // The next chat's page, made while the timing is paused: the peer's part of a load is then only the request
    // ids and the write.
    std::mutex pageLock;
    std::string nextPage;
    uint64_t nextPagePeer = 0;
    // The fake's thread that serves the model's connection.
    cvn::bench::ThreadCpuClock peerClock;
    server.setHandler([&](const cw::Packet& request) -> std::vector<cw::Packet> {
        peerClock.mark();
        if (request.command == 26) {
            // Every chat asked for is a private chat of us two, nothing read yet.
            cw::Packet ok = cw::make(1, 0, uint32_t(cw::Response) | uint32_t(cw::Last), request.requestId);
            cw::Body records;
            for (const auto& e : request.entries()) {
                if (e.key != 22 || e.value.size() < 16) continue;
                std::string members;
                for (uint64_t word : {kMe, uint64_t(0), uint64_t(0), cw::getU64(e.value, 8), uint64_t(0), uint64_t(0)})
                    cw::putU64(members, word);
                records.cid(22, cw::getU64(e.value, 0), cw::getU64(e.value, 8)).u64(13, 1).str(50, members).mark();
            }
            ok.body = records.bytes();
            return {ok};
        }
        if (request.command == 24) {
            auto chat = request.find(22);
            if (chat && chat->value.size() >= 16) {
                const uint64_t peer = cw::getU64(chat->value, 8);
                // Kept until the next chat's page replaces it, after the heap is read: the page is the peer's memory,
                // not the history's.
                std::lock_guard<std::mutex> guard(pageLock);
                if (nextPagePeer != peer) nextPage = pageFor(peer);
                nextPagePeer = peer;
                setRequestId(nextPage, request.requestId);
                server.sendRaw(nextPage);
            }
        }
        return {};
    });
    ASIO::Processor team{"TEAM"};
    team.start();
    team.wait4Run();
    {
        BenchUIClient client(team.ioService());
        client.init(kMe, "", false);
        UCC::ConnectionInfo info;
        info.url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/4u";
        info.registeredUser = true;
        info.login = "bench";
        info.password = "bench-pw";
        info.loginOptions = 3;
        client.connect(info, true);
        if (!pumpUntil(
                loop, [&] { return client.isReady(); }, std::chrono::seconds(20))) {
            state.SkipWithError("not signed in");
        } else {
            uint64_t peer = kFirstPeer;
            double heldPerMessage = 0;
            double peerSeconds = 0;
            double peerLoads = 0;
            std::vector<RefObj::Ptr<UCC::UI::AChat>> loaded;
            for (auto _ : state) {
                state.PauseTiming();
                // A new chat each time: a page loaded twice would be the same messages again.
                RefObj::Ptr<UCC::UI::AChatInfo> record(
                    new UCC::UI::AChatInfo(UCC::UserChatID{UCP::ChatID(kMe, peer), kMe}, 1));
                for (uint64_t uid : {kMe, peer}) record->info.members[uid] = UCC::MRSInfo{};
                UCC::UI::AChat* chat = client.mainPersona()->chatsList()->syncChatInfo(record.get());
                {
                    std::string page = pageFor(peer);
                    std::lock_guard<std::mutex> guard(pageLock);
                    nextPage = std::move(page);
                    nextPagePeer = peer;
                }
                ++peer;
                loop.runPending();
                const size_t before = heapInUse();
                const double peerBefore = peerClock.seconds();
                state.ResumeTiming();
                if (!chat) {
                    state.SkipWithError("no chat");
                    break;
                }
                auto& store = chat->messages();
                store.loadHistory(kMessages);
                if (!pumpUntil(
                        loop, [&] { return store.history().count == kMessages && store.historyRequested() == 0; },
                        std::chrono::seconds(120))) {
                    state.SkipWithError("history not loaded");
                    break;
                }
                state.PauseTiming();
                if (peerBefore > 0) {
                    peerSeconds += peerClock.seconds() - peerBefore;
                    ++peerLoads;
                }
                heldPerMessage = double(int64_t(heapInUse()) - int64_t(before)) / kMessages;
                loaded.emplace_back(chat, true);
                state.ResumeTiming();
            }
            state.counters["msg/s"] =
                benchmark::Counter(double(kMessages) * double(state.iterations()), benchmark::Counter::kIsRate);
            state.counters["heap B/msg"] = heldPerMessage;
            if (peerSeconds > 0) state.counters["peer_cpu_msg/s"] = peerLoads * kMessages / peerSeconds;
            loaded.clear();
        }
        client.destroy();
        loop.runPending();
    }
    team.stop(true);
    peerClock.clear();
    UCC::Client::setAllowPlainLoginForTesting(false);
}

// What a record holds once decoded from its frame: the least a history could keep.
struct PlainRecord {
    uint64_t ts = 0;
    uint64_t modTs = 0;
    uint64_t sender = 0;
    std::string text;
};

void BM_PlainVector(benchmark::State& state) {
    const std::string frames = pageFor(1, kFirstPeer);
    double heldPerMessage = 0;
    // Kept, as the model keeps its chats: what a fill adds stays resident.
    std::vector<std::vector<PlainRecord>> kept;
    for (auto _ : state) {
        const size_t before = heapInUse();
        std::vector<PlainRecord> records;
        for (size_t at = 0; at + kHeader <= frames.size();) {
            const uint32_t length = cw::getU32(frames, at);
            if (cw::getU32(frames, at + 8) == 18) {
                PlainRecord r;
                r.sender = cw::getU64(frames, at + 48);
                r.ts = cw::getU64(frames, at + 56);
                r.modTs = cw::getU64(frames, at + 64);
                for (const auto& e : cw::parseBody(frames.substr(at + kHeader + 80, length - kHeader - 80)))
                    if (e.key == 15) r.text = e.value;
                records.push_back(std::move(r));
            }
            at += length;
        }
        heldPerMessage = double(int64_t(heapInUse()) - int64_t(before)) / double(records.size());
        if (records.size() != kMessages) {
            state.SkipWithError("records lost");
            break;
        }
        benchmark::DoNotOptimize(records.data());
        kept.push_back(std::move(records));
    }
    state.counters["msg/s"] =
        benchmark::Counter(double(kMessages) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["heap B/msg"] = heldPerMessage;
}

BENCHMARK(BM_ModelHistory)->UseRealTime()->Iterations(cvn::bench::count(10));
BENCHMARK(BM_PlainVector)->UseRealTime()->Iterations(cvn::bench::count(10));

}  // namespace

int main(int argc, char** argv) {
    cvn::bench::Figures figures;
    if (!cvn::bench::runAll(argc, argv, figures)) return 1;
    const double model = figures.median("BM_ModelHistory", "seconds");
    const double plain = figures.median("BM_PlainVector", "seconds");
    const double peer = figures.median("BM_ModelHistory", "peer_cpu_msg/s");
    std::printf("peers: FakeChatServer (one page of %u messages, written at once); std::vector of decoded records\n",
                kMessages);
    if (model <= 0 || plain <= 0 || peer <= 0) return 0;
    // The fake's part of a load is inside the model's time: the time ratio stands only while the fake alone could
    // serve at least twice the model's rate, by its own CPU time per message of the loads.
    const double peerLead = peer * model / kMessages;
    const double heapModel = figures.median("BM_ModelHistory", "heap B/msg");
    const double heapPlain = figures.median("BM_PlainVector", "heap B/msg");
    std::printf(
        "history of %u messages: model %.1f ms, vector %.2f ms, the chat peer alone %.0f msg/s by its CPU time "
        "(%.1fx the model); heap kept %.0f B per message in the model, %.0f B in the vector, %zu text bytes each",
        kMessages, model * 1e3, plain * 1e3, peer, peerLead, heapModel, heapPlain, kTextBytes);
    // A sanitizer's allocator reports no heap in use.
    if (heapPlain > 0) std::printf(", model/vector heap ratio %.2f", heapModel / heapPlain);
    std::printf("; ");
    cvn::bench::printRatioIfPeerLeads(figures, "model/vector time", model / plain, "the chat peer", peerLead, 1);
    return 0;
}
