# shellcheck shell=bash
# Stored messages written from the shell, as a message editor writes them,
# and a readable view of their bytes. Source it; needs bash and perl.

# text_field TEXT WIDTH: TEXT, then NUL bytes up to WIDTH.
text_field() {
  printf '%s' "$1"
  head -c $(($2 - ${#1})) /dev/zero
}

# word N: N as a 16-bit little-endian word.
word() {
  # shellcheck disable=SC2059 # the format is the two bytes
  printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"
}

# Attribute bits of the header.
# shellcheck disable=SC2034 # used by the files that source this one
attr_local=256

# stored_message FROM TO SUBJECT ORIG_NET ORIG_NODE DEST_NET DEST_NODE ATTRIBUTE TEXT
# writes the 190-byte header, then TEXT (printf %b escapes: \r, \x01) and
# the NUL that ends it.
stored_message() {
  text_field "$1" 36
  text_field "$2" 36
  text_field "$3" 72
  text_field "22 Dec 26  16:00:00" 20
  word 0       # timesRead
  word "$7"    # destNode
  word "$5"    # origNode
  word 0       # cost
  word "$4"    # origNet
  word "$6"    # destNet
  head -c 8 /dev/zero
  word 0       # replyTo
  word "$8"    # attribute
  word 0       # nextReply
  printf '%b' "$9"
  printf '\0'
}

# high_water_message MARK: a 1.msg whose reply field holds MARK.
high_water_message() {
  head -c 184 /dev/zero
  word "$1"
  head -c 4 /dev/zero
}

# message_text FILE: the text of a stored message, header left out.
message_text() { tail -c +191 "$1"; }

# show_bytes: standard input with CR, LF, NUL and ^A made visible, one line
# of output per line end.
show_bytes() {
  perl -0777 -pe 's/\r/\\r/g; s/\n/\\n\n/g; s/\x01/^A/g; s/\0/\\0/g; s/\\r(?!\\n)/\\r\n/g'
  echo
}
