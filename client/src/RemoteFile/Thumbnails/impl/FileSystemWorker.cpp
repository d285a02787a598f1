/*
 * Posts functions to the worker's io service, without running them inside the call.
 */
#include "RemoteFile/Thumbnails/impl/FileSystemWorker.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

namespace RemoteFile {

void FileSystemWorker::post(boost::function<void()> fn) { boost::asio::post(ioService(), std::move(fn)); }

}  // namespace RemoteFile
