#include "config/settings.h"

settings_record settings;
char default_origin_text[80];
char sysop_name[36];
