// A shared library loaded with dlopen, unloaded when the object goes.
#pragma once

#include <string>

namespace zorvalin::platform {

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary() { close(); }
  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Opens the library at `path` exactly as given. On failure returns false and keeps the
  // system's text in error().
  bool open(const std::string& path);
  void close();
  bool is_open() const { return handle_ != nullptr; }
  void* symbol(const char* name) const;   // null when absent
  const std::string& error() const { return error_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace zorvalin::platform
