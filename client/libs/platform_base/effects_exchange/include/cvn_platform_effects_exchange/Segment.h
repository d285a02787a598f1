#pragma once

// The managed segment type both sides map; heavy (Boost.Interprocess), so included only by sources.
#include <boost/interprocess/indexes/iset_index.hpp>
#include <boost/interprocess/managed_shared_memory.hpp>
#include <boost/interprocess/mem_algo/rbtree_best_fit.hpp>
#include <boost/interprocess/offset_ptr.hpp>
#include <boost/interprocess/sync/mutex_family.hpp>

namespace ipc {

using ManagedSegment = boost::interprocess::basic_managed_shared_memory<
    char,
    boost::interprocess::rbtree_best_fit<boost::interprocess::mutex_family,
                                         boost::interprocess::offset_ptr<void, int, unsigned long long, 0ul>, 0>,
    boost::interprocess::iset_index>;

}  // namespace ipc
