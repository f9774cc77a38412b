// Kernel streaming answers with the kernel layer's status codes (nt_status.h); this header stays
// for the files that include it.
#pragma once

#include "platform/kernel/nt_status.h"
