#pragma once

// The thumbnail records' fields by name and order, shared by the info file and the pages' state map.
#include "RemoteFile/Thumbnails/PictureThumbnail.h"

#include <boost/fusion/include/adapt_struct.hpp>

BOOST_FUSION_ADAPT_STRUCT(RemoteFile::PictureThumbnail::Dimension, width, height)
BOOST_FUSION_ADAPT_STRUCT(RemoteFile::PictureThumbnail::Info, crop, original, scaled, path)
