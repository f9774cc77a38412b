// Everything a kernel-streaming minidriver includes.
#pragma once

#include "platform/ks/ks_api.h"
#include "platform/ks/ks_clock.h"
#include "platform/ks/ks_guids.h"
#include "platform/ks/ks_ioctl.h"
#include "platform/ks/ks_media.h"
#include "platform/ks/ks_objects.h"
#include "platform/ks/ks_status.h"
#include "platform/ks/ks_structs.h"
#include "platform/ks/ks_vidcap.h"
