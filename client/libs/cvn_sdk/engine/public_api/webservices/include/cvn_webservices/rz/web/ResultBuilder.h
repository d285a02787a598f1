#pragma once

#include "cvn_webservices/rz/HTTPRequestContainer.h"
#include "cvn_webservices/rz/web/Configuration.h"
#include "cvn_webservices/rz/web/Entities.h"
#include "cvn_webservices/rz/web/Entity.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/shared_ptr.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace rz::web {

// The request registry: a request container that maps each running request to the handler set of its call and
// hands the request's outcome to that set as one entity (or one progress report), on the io thread.
template <class HandlerSetT>
class ResultBuilderGeneric : public HTTPRequestContainer {
public:
    explicit ResultBuilderGeneric(boost::asio::io_context& io);
    // Cancels every running request; none of them reports anything afterwards.
    ~ResultBuilderGeneric() override;

    // Caller's thread, right after the request was started. False for a null request and for one registered
    // already (its first handler set stays). What a request reported before it was registered (its progress, its
    // result) is dispatched now, on the io thread, in its order and ahead of anything it reports later.
    bool addToQuery(HTTPRequest* request, HandlerSetT handlers);

protected:
    // Ends delivery: no request reports anything once this returns. The most derived class's destructor calls it
    // first, since a report arriving on the io thread while the object's vtable is being unwound is a race.
    void stopDelivery();

    void onRequestSuccess(RefObj::Ptr<HTTPRequest> request) override;
    void onRequestError(RefObj::Ptr<HTTPRequest> request, const std::string& text, unsigned code) override;
    void onRequestProgress(RefObj::Ptr<HTTPRequest> request, unsigned long long done,
                           unsigned long long total) override;

private:
    using Progress = std::pair<unsigned long long, unsigned long long>;
    struct Registered {
        RefObj::Ptr<HTTPRequest> request;  // Keeps the address from being reused while registered.
        HandlerSetT handlers;
        // Progress from before the registration, and any after it, until the io thread has passed them on: while
        // it holds any, later reports queue behind them.
        std::vector<Progress> replay;
    };
    // What a request reported before its registration: its progress, and its result once it ended.
    struct Early {
        RefObj::Ptr<HTTPRequest> request;
        std::vector<Progress> reports;
        boost::shared_ptr<string_entity> entity;  // Null while the request runs.
    };
    // Shared with the dispatches posted for early completions, which may run after the registry is gone.
    struct Life {
        // Recursive: a handler may end the registry (and so stopDelivery) from inside its delivery.
        Utils::RecursiveMutex lock;
        bool alive GUARDED_BY(lock) = true;
    };

    // Takes the handler set of a completed request out of the map; otherwise keeps the entity for addToQuery.
    // `pending`: progress the io thread has not passed on yet, which goes before the result.
    bool takeHandlers(const RefObj::Ptr<HTTPRequest>& request, const boost::shared_ptr<string_entity>& entity,
                      HandlerSetT& handlers, std::vector<Progress>& pending);
    // Io thread: the progress a request reported before its registration, to its handler set.
    void replayProgress(HTTPRequest* request);
    // The progress not passed on yet, then the one result.
    static void deliver(const HandlerSetT& handlers, const std::vector<Progress>& progress,
                        const RefObj::Ptr<HTTPRequest>& request, const boost::shared_ptr<string_entity>& entity);

    Utils::Mutex m_mapLock;  // Never held while a callback runs.
    std::map<HTTPRequest*, Registered> m_registry GUARDED_BY(m_mapLock);
    std::map<HTTPRequest*, Early> m_early GUARDED_BY(m_mapLock);
    std::shared_ptr<Life> m_life = std::make_shared<Life>();
};

// A registry with what a REST client needs besides: its configuration and the clock correction.
template <class HandlerSetT>
class ResultBuilder : public ResultBuilderGeneric<HandlerSetT> {
public:
    // The clock correction must outlive the builder.
    ResultBuilder(const Configuration& configuration, boost::asio::io_context& io, CurrentTime& currentTime);
    ~ResultBuilder() override;

protected:
    const Configuration m_configuration;
    CurrentTime& m_currentTime;  // Belongs to the implementation that owns this builder; outlives it.
};

extern template class ResultBuilderGeneric<Entity<string_entity>::HandlerSet>;
extern template class ResultBuilder<Entity<string_entity>::HandlerSet>;

}  // namespace rz::web
