// Shared helpers of the expression and operation tests: an environment with
// named variables, a compact text of an expression's stored terms, a fake
// sample, and a check for internal failures.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "core/expression/expression.h"
#include "core/sample_source.h"
#include "core/util/format.h"

namespace ov::testing_support {

inline Variable add_var(const SharedEnvironment& env, const char* name, Vtype vtype = Vtype::Binary) {
  return env.add_variable(name, vtype, std::nullopt).expect();
}

// The stored terms, part by part, zero entries included:
// "c=<offset> | L <id>:<bias> ... | Q <u>*<v>:<bias> ... | H <key>:<bias> ...".
// An absent optional part prints as "-"; a present one as "Q" or "H" followed
// by its entries (so an empty present part is a bare letter).
inline std::string dump(const Expression& e) {
  std::string out = "c=" + number_text(e.offset()) + " | L";
  for (const auto& t : e.linear().biases()) out += " " + std::to_string(t.idx) + ":" + number_text(t.bias);
  out += " | ";
  if (!e.quadratic()) {
    out += "-";
  } else {
    out += "Q";
    e.quadratic()->for_each([&](VarId u, VarId v, double b) {
      out += " " + std::to_string(u) + "*" + std::to_string(v) + ":" + number_text(b);
    });
  }
  out += " | ";
  if (!e.higher_order()) {
    out += "-";
  } else {
    out += "H";
    for (const auto& entry : *e.higher_order()) out += " " + entry.key + ":" + number_text(entry.value);
  }
  return out;
}

class FakeSample : public SampleSource {
 public:
  explicit FakeSample(std::map<std::string, double, std::less<>> values) : values_(std::move(values)) {}
  Result<double> value_by_name(std::string_view name) const override {
    auto it = values_.find(name);
    if (it == values_.end()) return Error(ErrorKind::VariableNotExisting, std::string(name));
    return it->second;
  }

 private:
  std::map<std::string, double, std::less<>> values_;
};

// Runs `body`, expecting an internal failure whose text is `text`.
inline void expect_internal_failure(const std::function<void()>& body, const std::string& text) {
  try {
    body();
    ADD_FAILURE() << "expected an internal failure: " << text;
  } catch (const InternalFailure& f) {
    EXPECT_EQ(std::string(f.what()), text);
  }
}

inline std::string removed_text(VarId id) {
  return "unexpected error result: VariableNotExisting(ErrString(\"" + std::to_string(id) + "\"))";
}

}  // namespace ov::testing_support
