#pragma once
// Setting and removing environment variables, which POSIX and Windows spell
// differently.

#include <cstdlib>
#include <string>

// Windows removes a variable set to "" in the running process, so a test of
// an empty value leaves that part out there.
#ifdef _WIN32
inline constexpr bool env_holds_empty_values = false;
#else
inline constexpr bool env_holds_empty_values = true;
#endif

inline void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

inline void unset_env(const char* name) {
#ifdef _WIN32
  _putenv_s(name, "");
#else
  unsetenv(name);
#endif
}
