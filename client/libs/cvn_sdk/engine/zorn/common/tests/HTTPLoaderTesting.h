#pragma once

#include "cvn_common/ASIO/HTTPLoader.h"
#include "cvn_testing/StreamTesting.h"

#include <boost/asio/io_context.hpp>

#include <string>
#include <vector>

// A loader that records what its owner is told.
class RecordingLoader : public ASIO::HTTPLoader {
public:
    struct Failure {
        unsigned operation;
        int code;
        std::string text;
    };

    explicit RecordingLoader(boost::asio::io_context& io, Plugin* plugin = nullptr, unsigned bufferSize = 1024)
        : HTTPLoader(io, plugin, bufferSize) {}

    bool finished() const { return getState() >= 100; }
    std::string bodyText() {
        return std::string(reinterpret_cast<const char*>(getBuffer().bufferData()), getBuffer().bufferSize());
    }

    std::vector<unsigned> states;
    std::vector<Failure> failures;

protected:
    void onStateChanged() override {
        states.push_back(getState());
        HTTPLoader::onStateChanged();
    }
    void onExError(unsigned operation, int code, const char* text) override {
        failures.push_back({operation, code, text});
        HTTPLoader::onExError(operation, code, text);
    }
};

// Runs the load to its end (bounded), then lets the connection's clean-up run.
inline bool runLoad(boost::asio::io_context& io, RecordingLoader& loader) {
    loader.run();
    bool done = cvn::testing::runUntil(io, [&] { return loader.finished(); });
    cvn::testing::runReady(io);
    return done;
}
