// The process's terminate handler: libstdc++'s verbose handler without the demangler.
//
// std::terminate calls __gnu_cxx::__verbose_terminate_handler by default, and libstdc++'s own
// definition of it links the whole C++ demangler (about 40 KB) into a static executable.
// This definition takes its place: the file is linked into the executable itself, so the
// library's object is never searched for the name. It writes the same lines as the library's
// handler, with the exception's type in its mangled form, then aborts.
#include <stdio.h>
#include <stdlib.h>

#include <cxxabi.h>
#include <exception>
#include <typeinfo>

namespace {

// Nothing can be done about a failed write on the way to abort.
void Write(const char* text) { (void)fputs(text, stderr); }

}  // namespace

namespace __gnu_cxx {

void __verbose_terminate_handler() {
  static bool terminating = false;
  if (terminating) {
    Write("terminate called recursively\n");
    abort();
  }
  terminating = true;
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (!type) {
    Write("terminate called without an active exception\n");
    abort();
  }
  const char* name = type->name();
  if (name[0] == '*') ++name;  // the mark of a type local to one translation unit
  Write("terminate called after throwing an instance of '");
  Write(name);
  Write("'\n");
  try {
    throw;
  } catch (const std::exception& e) {
    Write("  what():  ");
    Write(e.what());
    Write("\n");
  } catch (...) {
  }
  abort();
}

}  // namespace __gnu_cxx
