#pragma once

#include "cvn_common/ASIO/Processor.h"

#include <boost/function.hpp>

#include <string>
#include <utility>

namespace RemoteFile {

// The remote-file manager's worker thread: downloads, folder work and pictures, one queued function at a time in
// the order posted.
class FileSystemWorker final : public ASIO::Processor {
public:
    explicit FileSystemWorker(std::string name = "VZMNGR") : ASIO::Processor(std::move(name)) {}

    // Any thread. Runs on the worker once it runs; exceptions are logged there and the worker goes on.
    void post(boost::function<void()> fn);
};

}  // namespace RemoteFile
