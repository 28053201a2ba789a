// Environment: access to the process environment with UTF-8 names and values.
//
//   std::unique_ptr<base::Environment> env(base::Environment::Create());
//   env->SetVar("DRAXEN_VERSION", "2.1.4.1905");
//   std::string value;  env->GetVar("draxen_version", &value);   // found whatever the letter case
#ifndef BASE_ENVIRONMENT_H_
#define BASE_ENVIRONMENT_H_

#include <string>

namespace base {

class Environment {
 public:
  virtual ~Environment();

  // True when the variable, or its alternate-case name, exists; then *result (when not null)
  // receives its value. Left unchanged when false. A variable set to empty text exists.
  [[nodiscard]] virtual bool GetVar(const char* variable_name, std::string* result) = 0;
  // GetVar without reading the value.
  [[nodiscard]] virtual bool HasVar(const char* variable_name);
  // Sets the variable (an empty value sets empty text); true when the system accepted it.
  [[nodiscard]] virtual bool SetVar(const char* variable_name, const std::string& new_value) = 0;
  // Deletes the variable; true when the system accepted it.
  [[nodiscard]] virtual bool RemoveVar(const char* variable_name) = 0;

  // A new accessor over the process environment; the caller deletes it.
  static Environment* Create();
};

namespace internal {

// The name GetVar tries second, chosen by the first byte; only ASCII letters change case.
//   abc => ABC    aBC => ABC    Abc => abc    ABC => abc    _abc, 1abc, \xC3\xA9, "" => none
[[nodiscard]] bool GetAlternateCaseName(const char* variable_name, std::string* alternate);

}  // namespace internal

}  // namespace base

#endif  // BASE_ENVIRONMENT_H_
