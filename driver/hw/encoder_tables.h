// Constant tables the chip needs at initialisation: the H.264 quantisation multipliers and
// dequantisation scales, and the encoder's two tables.
#pragma once

#include "platform/kernel/wdm.h"

// Six rows (QP mod 6), each the 16 positions of a 4x4 block in raster order.
extern const USHORT g_QuantMultipliers[96];
extern const USHORT g_DequantScales[96];
extern const USHORT g_EncoderTable1[1024];
extern const USHORT g_EncoderTable2[2048];
