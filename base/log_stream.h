// LogStream: the small text stream that log records and check texts are composed in.
// It writes the number forms records use and nothing else, so the executable does not carry
// the standard streams' locale machinery. It needs nothing of the library, so the debug checks
// (base/check.h) can compose their texts in it from every layer.
#ifndef BASE_LOG_STREAM_H_
#define BASE_LOG_STREAM_H_

#include <string>
#include <string_view>
#include <type_traits>

namespace base {

class LogStream {
 public:
  LogStream() = default;

  // Narrow text, unchanged.
  LogStream& operator<<(const char* text);
  LogStream& operator<<(std::string_view text);
  LogStream& operator<<(const std::string& text) { return *this << std::string_view(text); }
  LogStream& operator<<(char c);
  // Wide text is written as UTF-8 by the operators that come with the conversion, in the
  // text layer above (base/strings/utf_string_conversions.h).
  // Integers in decimal (unsigned ones in unsigned decimal).
  LogStream& operator<<(bool value);
  LogStream& operator<<(signed char value) { return *this << static_cast<long long>(value); }
  LogStream& operator<<(unsigned char value) {
    return *this << static_cast<unsigned long long>(value);
  }
  LogStream& operator<<(short value) { return *this << static_cast<long long>(value); }
  LogStream& operator<<(unsigned short value) {
    return *this << static_cast<unsigned long long>(value);
  }
  LogStream& operator<<(int value) { return *this << static_cast<long long>(value); }
  LogStream& operator<<(unsigned value) { return *this << static_cast<unsigned long long>(value); }
  LogStream& operator<<(long value) { return *this << static_cast<long long>(value); }
  LogStream& operator<<(unsigned long value) {
    return *this << static_cast<unsigned long long>(value);
  }
  LogStream& operator<<(long long value);
  LogStream& operator<<(unsigned long long value);
  LogStream& operator<<(double value);
  // Pointers as eight upper-case hexadecimal digits without a prefix. Not text: a narrow
  // text pointer takes its operator above, and wide text without its operators' header does
  // not compile, rather than being written as an address.
  template <typename T, typename = std::enable_if_t<!std::is_same_v<std::remove_cv_t<T>, char> &&
                                                    !std::is_same_v<std::remove_cv_t<T>, wchar_t> &&
                                                    !std::is_function_v<T>>>
  LogStream& operator<<(T* pointer) {
    return WritePointer(pointer);
  }

  const std::string& str() const { return text_; }
  std::string& str() { return text_; }

 private:
  LogStream& WritePointer(const void* pointer);

  std::string text_;
};

}  // namespace base

#endif  // BASE_LOG_STREAM_H_
