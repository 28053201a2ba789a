// clang's copies of the string members that take an iterator tag by value, linked into every
// program the clang toolchain builds.
//
// On i686 MinGW gcc gives an argument of empty class type a 4-byte stack slot and clang gives
// it none, and these members are thiscall: the callee removes its own arguments. gcc-built
// objects of libstdc++.a carry copies of the same members; when the linker keeps one of those
// (the first definition it loads wins), clang's callers lose 4 bytes of stack on every call
// and return into garbage. This object comes before any archive on the link line, so its
// definitions are the ones kept.
#include <iterator>
#include <string>

template void std::string::_M_construct<char*>(char*, char*, std::forward_iterator_tag);
template void std::string::_M_construct<const char*>(const char*, const char*,
                                                     std::forward_iterator_tag);
template void std::wstring::_M_construct<wchar_t*>(wchar_t*, wchar_t*, std::forward_iterator_tag);
template void std::wstring::_M_construct<const wchar_t*>(const wchar_t*, const wchar_t*,
                                                         std::forward_iterator_tag);
