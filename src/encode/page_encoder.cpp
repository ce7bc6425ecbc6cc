#include "encode/page_encoder.h"
