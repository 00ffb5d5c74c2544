// The kit's FOSSIL layer: each serial operation as interrupt 14h calls on the active port.
#pragma once

#include <cstdint>
#include <string>

struct ComDriverOps;
extern const ComDriverOps kFossilDriver;

// Rate codes of the standard (00h) and extended (1Eh) rate functions.
uint8_t FossilStandardRateCode(int32_t rate);
uint8_t FossilExtendedRateCode(int32_t rate);
