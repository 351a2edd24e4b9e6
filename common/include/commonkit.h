// The shared utility library `commonkit`: logging, registry helpers, conversions, version and carrier
// settings, dialog and screen helpers, and the RIL client C API.
#pragma once
#include "kw_log.h"
#include "kw_registry.h"
#include "kw_convert.h"
#include "kw_verinfo.h"
#include "kw_carrier.h"
#include "kw_rilapi.h"
#include "kw_rildevspec.h"
#include "kw_rilnotify.h"
#include "dialoghelpers.h"
