#pragma once

// Holders for GIO's handles that are not objects; GIO's objects take GObjectPtr (Glib.h).

#include "cvn_platform_cholders/Glib.h"

#include <gio/gio.h>

namespace cvn::cholders {

using GSettingsSchemaPtr = Unique<GSettingsSchema, g_settings_schema_unref>;
using GDBusNodeInfoPtr = Unique<GDBusNodeInfo, g_dbus_node_info_unref>;

}  // namespace cvn::cholders
