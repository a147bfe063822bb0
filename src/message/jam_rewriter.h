#pragma once
// The rewrite of one JAM message's tail.

#include <cstddef>
#include <cstdint>

#include "message/jam_base.h"
#include "message/jam_open_base.h"

// Rewrites message `number` (index record `record`, header `place`, a new
// message of `base`) when it comes from an own address (OADDRESS; any under
// zonegate) and passes the tests the settings ask for: the new text (the old
// one before the tail, then the new tail with CR line ends) is appended to
// .JDT, then the header points at it; with /S and recipient "Sysop" the
// header moves to the end of .JHR. Locks the base before the first change;
// a write that fails is undone and one warning names the message.
// False only for a message found done already (see tail_already_done): it
// is neither written, counted nor shown. An origin file that cannot be read
// sets base.origin_unreadable (with a warning): the base is left alone.
bool rewrite_jam_message(jam_open_base& base, std::size_t record, std::uint32_t number,
                         const jam_header_place& place);

// Forgets the origin line kept for the bases of one directory (a new run's
// settings may build another).
void forget_kept_origin_line();
