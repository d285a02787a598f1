#pragma once

// The handle of a connected slot, declared only: an interface that hands one out need not include boost/signals2
// (a good part of a hundred thousand lines); a source that keeps, compares or drops one includes
// <boost/signals2/connection.hpp>.
namespace boost::signals2 {
class connection;
}
