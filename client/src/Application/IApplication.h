#pragma once

#include "cvn_common/Utils/Version.h"

#include <memory>
#include <string>
#include <vector>

class SILConfig;
namespace Screen {
class Tray;
}

namespace Application {

// The application object as the entry and the other modules see it. Main thread only, but for
// onInstanceMessageReceived, which runs on the single-instance queue's thread.
class IApplication {
public:
    virtual ~IApplication() = default;
    virtual bool canStart() = 0;
    virtual void configure() = 0;
    virtual void cleanup() = 0;
    // Quits, stopping a running meeting first; with restart the program starts again afterwards.
    virtual void close(bool first, bool restart) = 0;
    virtual bool isExiting() = 0;
    // False when this process only handed its command line to a running instance.
    virtual bool start() = 0;
    virtual bool stop() = 0;
    virtual void setProxy(const std::string& address) = 0;
    virtual void setScreenCaptureMethod(const std::string& method) = 0;
    // Null without a screen-capture module.
    virtual SILConfig* getCaptureConfig(bool main, int monitor) = 0;
    virtual const Utils::Version& version() const = 0;
    // The program's arguments, UTF-8, the program path first.
    virtual std::vector<std::string> command_line() const = 0;
    virtual std::shared_ptr<Screen::Tray> tray() const = 0;
    virtual void onInstanceMessageReceived(const std::string& message) = 0;
    virtual std::string getMutexName() const = 0;
};

// The one application object (created on first use by the platform layer).
IApplication& application();

}  // namespace Application
