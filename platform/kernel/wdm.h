// The kernel services the driver calls, under their Windows names: the driver's whole view of the
// kernel (the build checks that it includes nothing else of the platform but ks.h).
#pragma once

#include "platform/kernel/bugcheck.h"
#include "platform/kernel/debug/dbg_print.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/dpc.h"
#include "platform/kernel/interrupt.h"
#include "platform/kernel/io.h"
#include "platform/kernel/io_registry.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/nt_status.h"
#include "platform/kernel/nt_types.h"
#include "platform/kernel/object_manager.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/process/process_context.h"
#include "platform/kernel/registry/registry.h"
#include "platform/kernel/section/mdl.h"
#include "platform/kernel/section/zw_section.h"
#include "platform/kernel/spin_lock.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/time.h"
