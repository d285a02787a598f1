#include "cvn_webservices/rz/web/ResultBuilder.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <utility>

namespace rz::web {

namespace {

boost::shared_ptr<data_entity> successEntity(HTTPRequest& request) {
    auto entity = boost::shared_ptr<data_entity>(new data_entity);
    const boost::shared_ptr<HTTPRequest::Response> response = request.getResponse(HTTPRequest::Response::Text);
    entity->status = response->status;
    if (response->format == HTTPRequest::Response::Error) {
        entity->failure = 1;
    } else {
        entity->failure = 0;
        entity->text = response->text;
    }
    return entity;
}

boost::shared_ptr<data_entity> failureEntity(HTTPRequest& request, unsigned code) {
    // Converted for its log lines only; nothing of it is passed on.
    request.getResponse(HTTPRequest::Response::Error);
    auto entity = boost::shared_ptr<data_entity>(new data_entity);
    entity->status = static_cast<int32_t>(code);
    entity->failure = code >= 600 ? 2 : 1;
    return entity;
}

}  // namespace

template <class HandlerSetT>
ResultBuilderGeneric<HandlerSetT>::ResultBuilderGeneric(boost::asio::io_context& io) : HTTPRequestContainer(io) {}

template <class HandlerSetT>
ResultBuilderGeneric<HandlerSetT>::~ResultBuilderGeneric() {
    stopDelivery();
}

template <class HandlerSetT>
void ResultBuilderGeneric<HandlerSetT>::stopDelivery() {
    {
        Utils::RecursiveLockGuard guard(m_life->lock);
        m_life->alive = false;
    }
    this->cancelAll();
}

template <class HandlerSetT>
bool ResultBuilderGeneric<HandlerSetT>::addToQuery(HTTPRequest* request, HandlerSetT handlers) {
    if (!request) return false;
    Early early;
    std::vector<Progress> progress;
    {
        Utils::LockGuard guard(m_mapLock);
        // Handler sets of cancelled requests are never called; drop them.
        for (auto it = m_registry.begin(); it != m_registry.end();)
            it = it->second.request->isCancelled() && it->first != request ? m_registry.erase(it) : std::next(it);
        if (m_registry.count(request)) return false;
        if (const auto found = m_early.find(request); found != m_early.end()) {
            early = std::move(found->second);
            m_early.erase(found);
            progress = std::move(early.reports);
        }
        if (!early.entity) {
            const bool replaying = !progress.empty();
            m_registry.emplace(
                request, Registered{RefObj::Ptr<HTTPRequest>(request, true), std::move(handlers), std::move(progress)});
            if (!replaying) return true;
        }
    }
    if (!early.entity) {
        // A fast request (a small upload to a near server) can report progress before the caller got to register
        // it: those reports go out on the io thread ahead of any later one, which waits behind them.
        boost::asio::post(this->ioContext(), [this, life = m_life, request] {
            Utils::RecursiveLockGuard guard(life->lock);
            if (life->alive) replayProgress(request);
        });
        return true;
    }
    // The request ended before it was registered: its progress and its one result go out on the io thread.
    boost::asio::post(this->ioContext(), [life = m_life, handlers = std::move(handlers), early = std::move(early),
                                          progress = std::move(progress)] {
        Utils::RecursiveLockGuard guard(life->lock);
        if (life->alive) deliver(handlers, progress, early.request, early.entity);
    });
    return true;
}

template <class HandlerSetT>
void ResultBuilderGeneric<HandlerSetT>::replayProgress(HTTPRequest* request) {
    std::vector<Progress> reports;
    decltype(HandlerSetT::progress) progress;
    RefObj::Ptr<HTTPRequest> held;
    {
        Utils::LockGuard guard(m_mapLock);
        const auto it = m_registry.find(request);
        // Completed meanwhile: the completion passed them on before its result.
        if (it == m_registry.end()) return;
        reports.swap(it->second.replay);
        progress = it->second.handlers.progress;
        held = it->second.request;
    }
    if (progress)
        for (const auto& [done, total] : reports) progress(done, total, held);
}

template <class HandlerSetT>
void ResultBuilderGeneric<HandlerSetT>::deliver(const HandlerSetT& handlers, const std::vector<Progress>& progress,
                                                const RefObj::Ptr<HTTPRequest>& request,
                                                const boost::shared_ptr<string_entity>& entity) {
    if (handlers.progress)
        for (const auto& [done, total] : progress) handlers.progress(done, total, request);
    if (handlers.result) handlers.result(entity);
}

template <class HandlerSetT>
bool ResultBuilderGeneric<HandlerSetT>::takeHandlers(const RefObj::Ptr<HTTPRequest>& request,
                                                     const boost::shared_ptr<string_entity>& entity,
                                                     HandlerSetT& handlers, std::vector<Progress>& pending) {
    Utils::LockGuard guard(m_mapLock);
    const auto it = m_registry.find(request.get());
    if (it == m_registry.end()) {
        Early& early = m_early[request.get()];
        early.request = request;
        early.entity = entity;
        return false;
    }
    handlers = std::move(it->second.handlers);
    pending = std::move(it->second.replay);
    m_registry.erase(it);
    return true;
}

template <class HandlerSetT>
void ResultBuilderGeneric<HandlerSetT>::onRequestSuccess(RefObj::Ptr<HTTPRequest> request) {
    const boost::shared_ptr<string_entity> entity = successEntity(*request);
    HandlerSetT handlers;
    std::vector<Progress> pending;
    const bool registered = takeHandlers(request, entity, handlers, pending);
    HTTPRequestContainer::onRequestSuccess(request);
    if (registered) deliver(handlers, pending, request, entity);
}

template <class HandlerSetT>
void ResultBuilderGeneric<HandlerSetT>::onRequestError(RefObj::Ptr<HTTPRequest> request, const std::string& text,
                                                       unsigned code) {
    const boost::shared_ptr<string_entity> entity = failureEntity(*request, code);
    HandlerSetT handlers;
    std::vector<Progress> pending;
    const bool registered = takeHandlers(request, entity, handlers, pending);
    HTTPRequestContainer::onRequestError(request, text, code);
    if (registered) deliver(handlers, pending, request, entity);
}

template <class HandlerSetT>
void ResultBuilderGeneric<HandlerSetT>::onRequestProgress(RefObj::Ptr<HTTPRequest> request, unsigned long long done,
                                                          unsigned long long total) {
    decltype(HandlerSetT::progress) progress;
    {
        Utils::LockGuard guard(m_mapLock);
        const auto it = m_registry.find(request.get());
        if (it == m_registry.end()) {
            // Not registered yet: kept for the registration, which follows the start at once.
            Early& early = m_early[request.get()];
            early.request = request;
            early.reports.emplace_back(done, total);
            return;
        }
        if (!it->second.replay.empty()) {
            it->second.replay.emplace_back(done, total);
            return;
        }
        progress = it->second.handlers.progress;
    }
    if (progress) progress(done, total, request);
}

template <class HandlerSetT>
ResultBuilder<HandlerSetT>::ResultBuilder(const Configuration& configuration, boost::asio::io_context& io,
                                          CurrentTime& currentTime)
    : ResultBuilderGeneric<HandlerSetT>(io), m_configuration(configuration), m_currentTime(currentTime) {}

template <class HandlerSetT>
ResultBuilder<HandlerSetT>::~ResultBuilder() {
    this->stopDelivery();
}

template class ResultBuilderGeneric<Entity<string_entity>::HandlerSet>;
template class ResultBuilder<Entity<string_entity>::HandlerSet>;

}  // namespace rz::web
