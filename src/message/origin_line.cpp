#include "message/origin_line.h"

char origin_line[128];
std::int16_t origin_line_length;
