#include "support/failing_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#ifdef _WIN32

// The bytes wait in a pipe whose writing end is closed: reading them
// succeeds, reading on fails (a broken pipe), however the reader seeks.
failing_file::failing_file(const std::string& bytes, bool text) {
  HANDLE read_end = nullptr, write_end = nullptr;
  auto room = static_cast<DWORD>(bytes.size() + 4096);
  if (!CreatePipe(&read_end, &write_end, nullptr, room))
    throw std::runtime_error("CreatePipe failed");
  DWORD written = 0;
  bool ok = bytes.empty() || (WriteFile(write_end, bytes.data(), static_cast<DWORD>(bytes.size()),
                                        &written, nullptr) &&
                              written == bytes.size());
  CloseHandle(write_end);
  if (!ok) {
    CloseHandle(read_end);
    throw std::runtime_error("cannot put the failing file's bytes in a pipe");
  }
  file.host.handle = reinterpret_cast<std::intptr_t>(read_end);
  file.text = text;
  file.size = -1;
}

failing_file::~failing_file() {
  if (file_is_open(file.host)) CloseHandle(reinterpret_cast<HANDLE>(file.host.handle));
}

#else

// The bytes sit in this process's memory just before a mapped page whose file
// has been cut off, and are read through /proc/self/mem: reading them
// succeeds, reading on runs into the lost page and fails with EIO. The page
// stays mapped, so nothing else can come to lie there.
failing_file::failing_file(const std::string& bytes, bool text) {
  std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::size_t data_pages = (bytes.size() + page - 1) / page;
  if (data_pages == 0) data_pages = 1;
  region_size = (data_pages + 1) * page;
  char name[] = "/tmp/vornikal-failing-XXXXXX";
  int backing = mkstemp(name);
  if (backing < 0) throw std::runtime_error("mkstemp failed");
  unlink(name);
  bool ok = ftruncate(backing, static_cast<off_t>(region_size)) == 0;
  void* r =
      ok ? mmap(nullptr, region_size, PROT_READ | PROT_WRITE, MAP_SHARED, backing, 0) : MAP_FAILED;
  ok = r != MAP_FAILED && ftruncate(backing, static_cast<off_t>(data_pages * page)) == 0;
  ::close(backing);
  if (!ok) throw std::runtime_error("cannot map the failing file's bytes");
  region = r;
  char* end = static_cast<char*>(region) + data_pages * page;
  char* start = end - bytes.size();
  std::memcpy(start, bytes.data(), bytes.size());
  file.host.handle = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (file.host.handle < 0) throw std::runtime_error("cannot open /proc/self/mem");
  file.text = text;
  file.size = -1;
  file.buffer_pos = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(start));
}

failing_file::~failing_file() {
  if (file.host.handle >= 0) ::close(static_cast<int>(file.host.handle));
  if (region) munmap(region, region_size);
}

#endif
