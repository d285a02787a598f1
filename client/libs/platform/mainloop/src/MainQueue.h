#pragma once

#include <boost/function.hpp>

namespace cvn::mainloop {

// Runs one posted function or timer callback, logging at FLT whatever it throws.
void runPosted(const boost::function<void()>& fn);

}  // namespace cvn::mainloop
