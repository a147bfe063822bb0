#include "message/run_tally.h"

run_tally_record run_tally;
