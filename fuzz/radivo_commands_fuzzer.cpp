// Feeds documents of service commands, split at NUL bytes, to a softphone client with its history and chat list:
// the connector parses each on a hand-driven io context, then the client's queue runs what reached it.
#include "cvn_common/Exception.h"
#include "cvn_radivo/SPC/Chats.h"
#include "cvn_radivo/SPC/Client.h"
#include "cvn_radivo/SPC/History.h"

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

namespace {

class QueueClient : public SPC::AClient {
public:
    explicit QueueClient(boost::asio::io_context& io) : SPC::AClient(io) { init(); }
    ~QueueClient() override { destroy(); }
    void io_postUICall(std::function<void()> fn) override { queue.push_back(std::move(fn)); }
    // What the application would do with a new call: take part in it now and then.
    void onNewCall(SPC::ACall* call) override {
        if (call->id() % 3 == 0) call->accept2(call->id() % 2 == 0, "");
        if (call->id() % 5 == 0) call->makeMaster();
        if (call->id() % 7 == 0) call->drop(true);
    }
    std::deque<std::function<void()>> queue;
};

void settle(boost::asio::io_context& io, QueueClient& client) {
    for (int round = 0; round < 8; ++round) {
        io.restart();
        io.poll();
        if (client.queue.empty()) return;
        for (size_t n = client.queue.size(); n > 0 && !client.queue.empty(); --n) {
            std::function<void()> fn = std::move(client.queue.front());
            client.queue.pop_front();
            fn();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    boost::asio::io_context io;
    {
        QueueClient client(io);
        SPC::StartCallRequest request;
        request.remote = "2002";
        request.destinationType = SPC::DT_CCONF;
        client.startCall(request);
        client.requestNumberLookup("3003", "");
        const std::string input(reinterpret_cast<const char*>(data), size);
        size_t at = 0;
        while (at <= input.size()) {
            const size_t end = std::min(input.find('\0', at), input.size());
            const std::string document = input.substr(at, end - at);
            try {
                client.netClient()->connector().session().parser->parseFrame(document.data(),
                                                                             uint32_t(document.size()));
            } catch (const Exception&) {
            }
            settle(io, client);
            at = end + 1;
        }
        client.history()->markOldAllCalls();
        client.history()->deleteAllCalls();
        client.history()->markVMAll();
        client.chatList()->loadRecent(5);
        settle(io, client);
        // Nobody else runs the io context: the teardown must not wait for it.
        io.stop();
    }
    return 0;
}
