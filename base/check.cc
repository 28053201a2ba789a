// CheckMessage: a failed check's record, made by the maker the logging facility installs.
#include "base/check.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace base {
namespace internal {
namespace {

// Constant-initialised: null before any initialiser runs, so the maker that logging installs
// from its initialiser is never overwritten by this one.
std::atomic<CheckRecordMaker> g_check_record_maker{nullptr};

// The record without the logging facility: a prefix without the time, to standard error.
class StandardErrorCheckRecord : public CheckRecord {
 public:
  StandardErrorCheckRecord(const char* file, int line, std::string* check_text) {
    stream_ << "[ERROR_REPORT:" << (file ? file : "") << '(' << line << ")] ";
    if (check_text) {
      stream_ << "Check failed: " << *check_text;
      delete check_text;
    }
  }
  ~StandardErrorCheckRecord() override {
    stream_ << '\n';
    (void)std::fputs(stream_.str().c_str(), stderr);
    (void)std::fflush(stderr);
#ifdef QUORVIN_DEBUG_CHECKS
    // The checked test tree: a failed check ends the process (no exit callbacks), so that the
    // test which met it fails.
    std::_Exit(static_cast<int>(kFailedCheckExitCode));
#endif
  }
  LogStream& stream() override { return stream_; }

 private:
  LogStream stream_;
};

CheckRecord* MakeCheckRecord(const char* file, int line, std::string* check_text) {
  CheckRecordMaker maker = g_check_record_maker.load(std::memory_order_acquire);
  if (maker) return maker(file, line, check_text);
  return new StandardErrorCheckRecord(file, line, check_text);
}

}  // namespace

void SetCheckRecordMaker(CheckRecordMaker maker) {
  g_check_record_maker.store(maker, std::memory_order_release);
}

CheckMessage::CheckMessage(const char* file, int line, const char* condition)
    : record_(MakeCheckRecord(file, line, nullptr)) {
  record_->stream() << "Check failed: " << condition << ". ";
}

CheckMessage::CheckMessage(const char* file, int line, std::string* check_text)
    : record_(MakeCheckRecord(file, line, check_text)) {}

CheckMessage::~CheckMessage() { delete record_; }

}  // namespace internal
}  // namespace base
