#pragma once
// Libraries loaded at run time, looked up by name: the stand-in for the loader calls the
// engine makes (load a library file, find an entry point, free the library).
#include <memory>
#include <string>

namespace platform {

class SharedLibrary {
 public:
  // Loads the file (a path with a folder is taken as it is, relative to the working
  // directory); null when it cannot be loaded. Its symbols stay private to it.
  static std::unique_ptr<SharedLibrary> Open(const std::string& path);
  // A module of this program: the file of that name in the running program's own folder,
  // else wherever the system's search path for the program finds it (the test programs live
  // in another folder and are built to look in the staged one). Null when neither loads.
  static std::unique_ptr<SharedLibrary> OpenBesideProgram(const std::string& fileName);
  ~SharedLibrary();  // unloads it (the system keeps it while other users hold it)
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // The address of an entry point or variable; null when the library has no such name.
  void* Symbol(const char* name) const;

 private:
  explicit SharedLibrary(void* module) : m_module(module) {}
  void* m_module;
};

// The file name (without folders) of the loaded library that holds `address`; empty when the
// address belongs to no library the system knows of.
std::string LibraryFileNameOf(const void* address);

// In builds with AddressSanitizer: every library loaded now stays loaded until the process
// ends, so that the leak report at exit can name the library a block came from (a block
// allocated in a library unloaded at shutdown is reported as from an unknown module, and no
// suppression can then name it). Does nothing in other builds. Called once, just before
// shutdown, after which the process loads nothing new.
void KeepLibrariesLoadedForLeakReport();

}  // namespace platform
