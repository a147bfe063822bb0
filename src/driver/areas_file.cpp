#include "driver/areas_file.h"

char default_origin_text[80];
char sysop_name[36];
