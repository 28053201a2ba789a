// Version: a dotted numeric version such as 2.1.0.5, each component 0 to 65535.
//
//   "2.1.0.5" valid   "1 . 2 .3" valid   "1.02", "+1.2", "1..2", "1.65536", "" invalid
#ifndef BASE_VERSION_H_
#define BASE_VERSION_H_

#include <stdint.h>

#include <string>
#include <vector>

namespace base {

class Version {
 public:
  explicit Version(const std::string& text);

  bool IsValid() const { return !components_.empty(); }
  const std::vector<uint16_t>& components() const { return components_; }

 private:
  std::vector<uint16_t> components_;
};

// Splits at "." and accepts only canonically written numbers up to 65535.
[[nodiscard]] bool ParseVersionComponents(const std::string& text,
                                          std::vector<uint16_t>* components);

}  // namespace base

#endif  // BASE_VERSION_H_
