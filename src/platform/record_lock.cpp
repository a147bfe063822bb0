/*
 * Puts whole-file record locks on open DOS files; a try that merely fails does not refuse the
 * caller.
 */
#include "platform/record_lock.h"

#include "platform/host_calls.h"

bool lock_whole_file(const dos_file& f) {
  return try_host_lock(f.host, lock_kind::whole_file) != lock_state::held_by_other;
}

bool whole_file_locked_by_other(const dos_file& f) {
  return host_lock_held_by_other(f.host, lock_kind::whole_file);
}
