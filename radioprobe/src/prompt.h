// The parameter prompt the dispatcher asks (the parameter entry dialog in the
// program, a scripted answer in tests).
#pragma once

#include <string>

namespace radioprobe {

class IParamPrompt {
 public:
  // Shows `label` and returns the entered text; false when cancelled.
  virtual bool Ask(const char16_t* label, std::u16string* value) = 0;

 protected:
  ~IParamPrompt() = default;
};

}  // namespace radioprobe
