// The radio driver's toolbox: locks and events, the start-up checkpoint, the
// queues and lists its threads pass work through, locked arrays and text
// lists, the work-item pool, small utilities, and (util.h) the driver's text,
// registry and general helpers. The driver includes this header.
#pragma once

#include <windows.h>

#include "toolbox_sync.h"
#include "toolbox_queue.h"
#include "toolbox_array.h"
#include "toolbox_workitem.h"
#include "toolbox_utils.h"
#include "util.h"
