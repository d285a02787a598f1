#pragma once

#include "cvn_apigate/rz/SdkModule.h"

#include <boost/asio/ts/netfwd.hpp>
#include <boost/shared_ptr.hpp>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace rz {

struct InitParameters;
bool InitAPI(const InitParameters& parameters);

class IOServiceController {
public:
    // Any thread. The io context the SDK runs on; null until the SDK has started. The context outlives the
    // SDK's release (only its thread stops), so a reference taken from it never dangles.
    boost::asio::io_context* getIOService() const { return m_io.load(std::memory_order_acquire); }

protected:
    void setIOService(boost::asio::io_context* io) { m_io.store(io, std::memory_order_release); }

private:
    std::atomic<boost::asio::io_context*> m_io{nullptr};
};

// The SDK application: its io context, its modules and its version record.
class SdkApp : public IOServiceController {
public:
    SdkApp();
    ~SdkApp();
    SdkApp(const SdkApp&) = delete;
    SdkApp& operator=(const SdkApp&) = delete;

    // Any thread. Appends the module, keeping a strong reference, and declares it into the version record.
    void addModule(boost::shared_ptr<SdkModule> module);
    // Tells every module, in registration order, that the SDK ends.
    void releaseModules();
    // A copy of the version record with the libraries declared so far.
    ModuleVersion moduleVersion() const;

private:
    friend bool InitAPI(const InitParameters& parameters);

    mutable std::shared_mutex m_lock;
    std::vector<boost::shared_ptr<SdkModule>> m_modules;  // Guarded by m_lock.
    ModuleVersion m_version;                              // Guarded by m_lock.
};

// One process-wide object of T, created on first use and destroyed on demand.
template <class T>
class Singleton {
public:
    // Never null.
    static boost::shared_ptr<T> instance() {
        {
            std::shared_lock<std::shared_mutex> read(s_mutex);
            if (s_object) return s_object;
        }
        std::unique_lock<std::shared_mutex> write(s_mutex);
        if (!s_object) s_object = boost::shared_ptr<T>(new T());
        return s_object;
    }
    // Drops the process's reference; holders of earlier instances keep theirs.
    static void destroy() {
        boost::shared_ptr<T> dropped;
        {
            std::unique_lock<std::shared_mutex> write(s_mutex);
            dropped.swap(s_object);
        }
    }

private:
    inline static std::shared_mutex s_mutex;
    inline static boost::shared_ptr<T> s_object;  // Guarded by s_mutex.
};

}  // namespace rz
