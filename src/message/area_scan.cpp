#include "message/area_scan.h"

std::uint16_t high_water;
char (*message_list)[13];
std::int32_t message_count;
std::int16_t area_changed;
