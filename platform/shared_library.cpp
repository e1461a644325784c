#include "platform/shared_library.h"

#include <dlfcn.h>
#include <link.h>

#include <filesystem>
#include <system_error>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define PLUME_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLUME_ADDRESS_SANITIZER 1
#endif
#endif

namespace platform {

std::unique_ptr<SharedLibrary> SharedLibrary::Open(const std::string& path) {
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) return nullptr;
  return std::unique_ptr<SharedLibrary>(new SharedLibrary(module));
}

std::unique_ptr<SharedLibrary> SharedLibrary::OpenBesideProgram(const std::string& fileName) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    if (auto library = Open((self.parent_path() / fileName).string())) return library;
  }
  // A bare name: dlopen searches the program's own run path and the system's folders.
  return Open(fileName);
}

SharedLibrary::~SharedLibrary() { dlclose(m_module); }

void* SharedLibrary::Symbol(const char* name) const { return dlsym(m_module, name); }

std::string LibraryFileNameOf(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void KeepLibrariesLoadedForLeakReport() {
#ifdef PLUME_ADDRESS_SANITIZER
  std::vector<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        if (info->dlpi_name && info->dlpi_name[0])
          static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
        return 0;
      },
      &names);
  // Opening a loaded library again with RTLD_NOLOAD | RTLD_NODELETE loads nothing; it only
  // marks the library as never to be unloaded. Done outside the walk above, which holds the
  // loader's lock.
  for (const std::string& name : names) dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}

}  // namespace platform
