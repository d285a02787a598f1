#pragma once

#include "cvn_apigate/rz/SdkModule.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/asio/ts/netfwd.hpp>
#include <boost/shared_ptr.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace ASIO {
class Processor;
}

namespace rz {

// Set by the first successful release; the SDK never starts again in this process.
extern std::atomic<bool> g_onceReleased;

class IOServiceProvider {
public:
    virtual ~IOServiceProvider();
    // Any thread. The io context the SDK runs on; null when none is set.
    virtual boost::asio::io_context* getIOService() const = 0;
};

// The SDK's io context: the application's, or one run by the SDK's own thread "SDKIO".
class IOServiceController : public IOServiceProvider {
public:
    IOServiceController();
    IOServiceController(const IOServiceController&) = delete;
    IOServiceController& operator=(const IOServiceController&) = delete;
    // Stops the SDK's own thread, if any.
    ~IOServiceController() override;

    boost::asio::io_context* getIOService() const override;

    // The application's io context, or null for a thread of the SDK's own; takes effect at start.
    IOServiceController& setIOService(boost::asio::io_context* io);
    // False when started already. With no io context set, returns once the "SDKIO" loop runs.
    bool start();
    // False when not started. Joins the SDK's own thread; an application's io context keeps running. The SDK's
    // own io context object stays valid for the rest of the process: objects built on it may be destroyed at exit.
    bool stop();
    bool isStarted() const;

private:
    std::atomic<boost::asio::io_context*> m_pIOService{nullptr};
    std::unique_ptr<ASIO::Processor> m_pProcessor;  // Only while started on our own thread.
    std::atomic<bool> m_bStarted{false};
};

// One process-wide object of T, created on first use and dropped by cleanup.
template <class T>
class Singleton {
public:
    // Never null.
    static boost::shared_ptr<T> instance() {
        {
            Utils::ReadLock read(_access);
            if (_instance) return _instance;
        }
        Utils::WriteLock write(_access);
        if (!_instance) _instance = boost::shared_ptr<T>(new T());
        return _instance;
    }
    // Drops the process's reference; holders of earlier instances keep theirs.
    static void cleanup() {
        boost::shared_ptr<T> dropped;
        {
            Utils::WriteLock write(_access);
            dropped.swap(_instance);
        }
    }

private:
    inline static Utils::SharedMutex _access;
    inline static boost::shared_ptr<T> _instance GUARDED_BY(_access);
};

// The SDK application: its io context, its modules and its version record.
class SdkApp : public IOServiceController {
public:
    SdkApp();
    ~SdkApp() override;

    // Any thread. Appends the module, keeping a strong reference, and declares it into the version record.
    void addModule(boost::shared_ptr<SdkModule> module);
    // Tells every module, in registration order, that the SDK ends; the modules stay listed.
    void releaseModules();
    // A copy of the version record with the libraries declared so far.
    ModuleVersion version() const;

private:
    ModuleVersion m_version GUARDED_BY(m_mutex);
    std::vector<boost::shared_ptr<SdkModule>> m_modules GUARDED_BY(m_mutex);
    mutable Utils::SharedMutex m_mutex;
};

}  // namespace rz
