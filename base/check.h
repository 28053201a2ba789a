// Debug checks: DCHECK and its comparison forms, usable from every layer of the library.
//
//   DCHECK(condition) << "more";                  evaluated only while debug checks are on
//   DCHECK_EQ(a, b);  DCHECK_GE(a, b);            the same, with " (a vs. b)" in the record
//
// With the fixed settings (base/log_settings.h) debug checks are off: a check evaluates none
// of its operands. Its failure branch is still compiled, so a check's text and operands stay
// valid code. That branch's record is made by the logging facility, which sits above this
// header and installs its record maker before any static initialiser of default priority
// runs (base/logging.cc). A check therefore links without logging and without <windows.h>,
// and the text layer and the Windows wrappers link below logging.
#ifndef BASE_CHECK_H_
#define BASE_CHECK_H_

#include <string>
#include <utility>

#include "base/log_settings.h"
#include "base/log_stream.h"

namespace base {

// "names (a vs. b)" on the heap, for the record of a failed comparison.
template <typename A, typename B>
std::string* BuildCheckOpText(const A& a, const B& b, const char* names) {
  LogStream stream;
  stream << names << " (" << a << " vs. " << b << ")";
  return new std::string(std::move(stream.str()));
}

namespace internal {

// A failed check's record while its statement streams into it; deleting it emits it.
class CheckRecord {
 public:
  CheckRecord() = default;
  virtual ~CheckRecord() = default;
  CheckRecord(const CheckRecord&) = delete;
  CheckRecord& operator=(const CheckRecord&) = delete;

  virtual LogStream& stream() = 0;
};

// Starts a failed check's record at ERROR_REPORT for the statement's source and line: the
// prefix, then, when check_text is not null, "Check failed: " and *check_text (which it frees).
typedef CheckRecord* (*CheckRecordMaker)(const char* file, int line, std::string* check_text);

// Installs the logging facility's maker. Without one (a program that links the layers below
// logging alone) a failed check's record goes to standard error only.
void SetCheckRecordMaker(CheckRecordMaker maker);

// The record of a failed check, at ERROR_REPORT: "Check failed: " and the check's text, then
// what the statement streams; emitted when the statement ends.
class CheckMessage {
 public:
  // For DCHECK: the text is the condition's source text, followed by ". ".
  CheckMessage(const char* file, int line, const char* condition);
  // For a comparison form: takes and frees check_text (see BuildCheckOpText).
  CheckMessage(const char* file, int line, std::string* check_text);
  ~CheckMessage();
  CheckMessage(const CheckMessage&) = delete;
  CheckMessage& operator=(const CheckMessage&) = delete;

  LogStream& stream() { return record_->stream(); }

 private:
  CheckRecord* record_;
};

// Gives the streamed statement the type void, so it fits the second arm of "?:".
class LogMessageVoidify {
 public:
  void operator&(LogStream&) {}
};

// The outcome of a comparison check: true when it held, else the failure's text.
class CheckOpResult {
 public:
  explicit CheckOpResult(std::string* message) : message_(message) {}
  explicit operator bool() const { return message_ == nullptr; }
  std::string* message() const { return message_; }

 private:
  std::string* message_;
};

#define BASE_DEFINE_CHECK_OP_IMPL(name, op)                                          \
  template <typename A, typename B>                                                  \
  inline std::string* Check##name##Impl(const A& a, const B& b, const char* names) { \
    if (a op b) return nullptr;                                                      \
    return BuildCheckOpText(a, b, names);                                            \
  }
BASE_DEFINE_CHECK_OP_IMPL(EQ, ==)
BASE_DEFINE_CHECK_OP_IMPL(NE, !=)
BASE_DEFINE_CHECK_OP_IMPL(LE, <=)
BASE_DEFINE_CHECK_OP_IMPL(LT, <)
BASE_DEFINE_CHECK_OP_IMPL(GE, >=)
BASE_DEFINE_CHECK_OP_IMPL(GT, >)
#undef BASE_DEFINE_CHECK_OP_IMPL

}  // namespace internal
}  // namespace base

// The stream is built only when the condition holds.
#define BASE_LAZY_STREAM(stream, condition) \
  !(condition) ? (void)0 : ::base::internal::LogMessageVoidify() & (stream)

#define DCHECK(condition)                                                                   \
  BASE_LAZY_STREAM(::base::internal::CheckMessage(__FILE__, __LINE__, #condition).stream(), \
                   ::base::DebugChecksOn() && !(condition))

// The switch, and the inner "if" ending in its own "else", keep a following "else" bound to
// the caller's "if". With debug checks off the operands are not evaluated.
#define DCHECK_OP(name, op, a, b)                                                             \
  switch (0)                                                                                  \
  case 0:                                                                                     \
  default:                                                                                    \
    if (::base::internal::CheckOpResult base_check_result_ = ::base::internal::CheckOpResult( \
            ::base::DebugChecksOn()                                                           \
                ? ::base::internal::Check##name##Impl((a), (b), #a " " #op " " #b)            \
                : nullptr))                                                                   \
      ;                                                                                       \
    else                                                                                      \
      ::base::internal::CheckMessage(__FILE__, __LINE__, base_check_result_.message()).stream()

#define DCHECK_EQ(a, b) DCHECK_OP(EQ, ==, a, b)
#define DCHECK_NE(a, b) DCHECK_OP(NE, !=, a, b)
#define DCHECK_LE(a, b) DCHECK_OP(LE, <=, a, b)
#define DCHECK_LT(a, b) DCHECK_OP(LT, <, a, b)
#define DCHECK_GE(a, b) DCHECK_OP(GE, >=, a, b)
#define DCHECK_GT(a, b) DCHECK_OP(GT, >, a, b)

#endif  // BASE_CHECK_H_
