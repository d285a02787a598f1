#include "cvn_webservices/rz/web/ResultBuilder.h"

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
        std::lock_guard<std::recursive_mutex> guard(m_life->lock);
        m_life->alive = false;
    }
    this->cancelAll();
}

template <class HandlerSetT>
bool ResultBuilderGeneric<HandlerSetT>::addToQuery(HTTPRequest* request, HandlerSetT handlers) {
    if (!request) return false;
    Early early;
    {
        std::lock_guard<std::mutex> guard(m_mapLock);
        // Handler sets of cancelled requests are never called; drop them.
        for (auto it = m_registry.begin(); it != m_registry.end();)
            it = it->second.request->isCancelled() && it->first != request ? m_registry.erase(it) : std::next(it);
        if (m_registry.count(request)) return false;
        const auto found = m_early.find(request);
        if (found == m_early.end()) {
            m_registry.emplace(request, Registered{RefObj::Ptr<HTTPRequest>(request, true), std::move(handlers)});
            return true;
        }
        early = std::move(found->second);
        m_early.erase(found);
    }
    // The request ended before it was registered: its one result goes out on the io thread as usual.
    boost::asio::post(this->ioContext(), [life = m_life, handlers = std::move(handlers), entity = early.entity] {
        std::lock_guard<std::recursive_mutex> guard(life->lock);
        if (life->alive && handlers.result) handlers.result(entity);
    });
    return true;
}

template <class HandlerSetT>
bool ResultBuilderGeneric<HandlerSetT>::takeHandlers(const RefObj::Ptr<HTTPRequest>& request,
                                                     const boost::shared_ptr<string_entity>& entity,
                                                     HandlerSetT& handlers) {
    std::lock_guard<std::mutex> guard(m_mapLock);
    const auto it = m_registry.find(request.get());
    if (it == m_registry.end()) {
        m_early.emplace(request.get(), Early{request, entity});
        return false;
    }
    handlers = std::move(it->second.handlers);
    m_registry.erase(it);
    return true;
}

template <class HandlerSetT>
void ResultBuilderGeneric<HandlerSetT>::onRequestSuccess(RefObj::Ptr<HTTPRequest> request) {
    const boost::shared_ptr<string_entity> entity = successEntity(*request);
    HandlerSetT handlers;
    const bool registered = takeHandlers(request, entity, handlers);
    HTTPRequestContainer::onRequestSuccess(request);
    if (registered && handlers.result) handlers.result(entity);
}

template <class HandlerSetT>
void ResultBuilderGeneric<HandlerSetT>::onRequestError(RefObj::Ptr<HTTPRequest> request, const std::string& text,
                                                       unsigned code) {
    const boost::shared_ptr<string_entity> entity = failureEntity(*request, code);
    HandlerSetT handlers;
    const bool registered = takeHandlers(request, entity, handlers);
    HTTPRequestContainer::onRequestError(request, text, code);
    if (registered && handlers.result) handlers.result(entity);
}

template <class HandlerSetT>
void ResultBuilderGeneric<HandlerSetT>::onRequestProgress(RefObj::Ptr<HTTPRequest> request, unsigned long long done,
                                                          unsigned long long total) {
    decltype(HandlerSetT::progress) progress;
    {
        std::lock_guard<std::mutex> guard(m_mapLock);
        const auto it = m_registry.find(request.get());
        if (it == m_registry.end()) return;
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
