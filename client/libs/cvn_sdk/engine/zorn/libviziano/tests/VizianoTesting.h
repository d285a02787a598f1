#pragma once

// Application streams and a client that record what the screen-sharing library asks of them, for the tests of the
// stream base and of the session client.
#include "cvn_libnode/DP/Session.h"
#include "cvn_libnode/DP/VZStream.h"
#include "cvn_libviziano/Viziano/Client.h"
#include "cvn_libviziano/Viziano/DPStream.h"
#include "cvn_testing/ManualTimerQueue.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace viziano_testing {

// A stream that counts what it is asked on its application side and reads its data stream dry on each pass.
class RecordingStream : public Viziano::ADPStream {
public:
    RecordingStream(Viziano::AClient* client, bool host, std::string name, std::atomic<int>* deleted = nullptr)
        : ADPStream(client), m_deleted(deleted) {
        setHost(host);
        setName(std::move(name));
    }
    ~RecordingStream() override {
        if (m_deleted) ++*m_deleted;
    }

    void app_processData() override {
        ++processed;
        if (duringProcess) duringProcess();
        if (DP::VZStream* stream = appStream()) {
            for (int bound = 0; bound < 10000; ++bound) {
                RefObj::Ptr<DP::Data> data(stream->nextData());
                if (!data) break;
                ++dataRead;
            }
        }
    }
    void app_attachVZStream(DP::VZStream* stream) override {
        ADPStream::app_attachVZStream(stream);
        ++attaches;
    }
    void app_flushPaint() override {
        ++flushes;
        if (RefObj::Ptr<WhiteBoard::Painter> p = painter()) {
            Utils::LockGuard lock(p->image.lock);
            painterFlushMark = p->changeCount;
        }
        ADPStream::app_flushPaint();
    }
    void app_onDataFrom(unsigned sender, const char* data, unsigned length) override {
        std::lock_guard<std::mutex> lock(m_lock);
        received.emplace_back(sender, std::string(data, length));
    }
    std::vector<std::pair<unsigned, std::string>> receivedData() {
        std::lock_guard<std::mutex> lock(m_lock);
        return received;
    }
    DP::VZStream* applicationStream() const { return appStream(); }

    std::atomic<int> processed{0};
    std::atomic<int> dataRead{0};
    std::atomic<int> attaches{0};
    std::atomic<int> flushes{0};
    std::function<void()> duringProcess;

private:
    std::atomic<int>* m_deleted;
    std::mutex m_lock;
    std::vector<std::pair<unsigned, std::string>> received;
};

// A client of a given session id whose sessions read the test's clock, that notes its errors and makes recording
// viewer streams.
class RecordingClient : public Viziano::AClient {
public:
    RecordingClient(boost::asio::io_context& io, cvn::testing::ManualTimerQueue& clock, uint32_t sessionId,
                    const std::string& host = "near-host")
        : AClient(io), m_clock(clock) {
        setOwnSessionId(sessionId);
        setNodeName(std::to_string(sessionId) + ":" + host);
    }

    void configureDPSession(DP::SessionImpl* session) override {
        session->setClock([clock = &m_clock] { return clock->nowMs(); });
    }
    void onError(unsigned kind, int code, const char* text) override {
        errors.push_back(std::to_string(kind) + " " + std::to_string(code) + " " + text);
        AClient::onError(kind, code, text);
    }
    Viziano::ADPStream* createParticipantStream(DP::VZStream* stream, unsigned type) override {
        ++viewersMade;
        lastViewerType = type;
        auto* viewer = new RecordingStream(this, false, "", &viewersDeleted);
        viewer->attachVZStream(stream);
        return viewer;
    }
    void onDataFrom(unsigned sender, const char* data, unsigned length) override {
        dataFrom.emplace_back(sender, std::string(data, length));
    }

    std::vector<std::string> errors;
    std::vector<std::pair<unsigned, std::string>> dataFrom;
    int viewersMade = 0;
    unsigned lastViewerType = 0;
    std::atomic<int> viewersDeleted{0};

private:
    cvn::testing::ManualTimerQueue& m_clock;
};

// A data stream that hands out nothing; enough for a stream to be attached to.
class InertVZStream final : public DP::VZStream {
public:
    InertVZStream(uint32_t streamId, std::string name, std::atomic<int>* deleted = nullptr)
        : VZStream(1, streamId, 1), m_name(std::move(name)), m_deleted(deleted) {}
    ~InertVZStream() override {
        if (m_deleted) ++*m_deleted;
    }
    const char* name() override { return m_name.c_str(); }
    uint32_t delay() override { return 0; }
    uint32_t flushedImageCount() override { return 0; }
    bool isHaveActiveSubscribers() override { return false; }
    bool isHaveMeta() override { return false; }
    void putMeta(const void*, unsigned) override {}
    void putBlock(int, const void*, unsigned) override {}
    bool flushScreen() override { return false; }
    void putRaw(const void*, unsigned) override {}
    void putSingleRaw(const void*, unsigned, unsigned) override {}
    void setCursors(const void*, unsigned) override {}
    void sendRData(unsigned, unsigned, const void*, unsigned, bool) override {}
    void rewindData() override {}
    DP::Data* nextData() override { return nullptr; }
    DP::Data* nextRData() override { return nullptr; }

private:
    std::string m_name;
    std::atomic<int>* m_deleted;
};

}  // namespace viziano_testing
