# Sourced by .ci/run. The fuzz smoke needs clang with the libFuzzer runtime,
# the memory check needs valgrind.
if ! command -v clang++ >/dev/null ||
   ! compgen -G '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a' >/dev/null; then
  apt_install clang libclang-rt-14-dev
fi
command -v valgrind >/dev/null || apt_install valgrind
