#include "encode/pqa_writer.h"
