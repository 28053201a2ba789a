// LogStream: the small text stream that log records and check texts are composed in.
// It writes the number forms records use and nothing else, so the executable does not carry
// the standard streams' locale machinery. It needs nothing of the library, so the debug checks
// (base/check.h) can compose their texts in it from every layer.
#ifndef BASE_LOG_STREAM_H_
#define BASE_LOG_STREAM_H_

#include <string>
#include <string_view>

namespace base {

class LogStream {
 public:
  LogStream() = default;

  // Narrow text, unchanged.
  LogStream& operator<<(const char* text);
  LogStream& operator<<(std::string_view text);
  LogStream& operator<<(const std::string& text) { return *this << std::string_view(text); }
  LogStream& operator<<(char c);
  // Wide text, as UTF-8 (null as "(null)"). Defined with the conversion they are, in
  // base/strings/utf_string_conversions.cc: the text layer sits above this stream.
  LogStream& operator<<(const wchar_t* text);
  LogStream& operator<<(std::wstring_view text);
  LogStream& operator<<(const std::wstring& text) { return *this << std::wstring_view(text); }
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
  // Pointers as eight upper-case hexadecimal digits without a prefix.
  LogStream& operator<<(const void* pointer);

  const std::string& str() const { return text_; }
  std::string& str() { return text_; }

 private:
  std::string text_;
};

}  // namespace base

#endif  // BASE_LOG_STREAM_H_
