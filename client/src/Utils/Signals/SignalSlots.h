/*
 * Gives Signal's slot list its full definition, inheriting everything from the boost signal.
 */
#pragma once

#include "Utils/Signals/Signal.h"

#include <boost/signals2/signal.hpp>

namespace Util {

template <typename Signature>
struct SignalSlots : boost::signals2::signal<Signature> {};

}  // namespace Util
