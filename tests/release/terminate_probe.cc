// Ends through std::terminate in the way its argument names, so that the test can read what
// the launcher's terminate handler writes: "throw" (a std::runtime_error), "int" (not a
// std::exception) or "none" (no active exception).
#include <stdexcept>
#include <string>

int main(int argc, char** argv) {
  const std::string how = argc > 1 ? argv[1] : "";
  if (how == "throw") throw std::runtime_error("probe failure");
  if (how == "int") throw 7;
  std::terminate();
}
