#include "encode/palm_bitmap_encoder.h"
