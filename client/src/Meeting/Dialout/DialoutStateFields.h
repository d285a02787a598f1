#pragma once

// The dial-out state as the pages see it, in key order. Included only where the record is written for the pages.
#include "Meeting/Dialout/IDialoutController.h"

#include <boost/fusion/include/adapt_struct.hpp>

BOOST_FUSION_ADAPT_STRUCT(Meeting::IDialoutController::State, error, progress, dialout_progress)
