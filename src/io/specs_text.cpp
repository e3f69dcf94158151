// Model specification text. The sets are bit sets, so their members come out
// in code order whatever order they were given in.
#include "io/specs_text.h"

#include "io/number_forms.h"

namespace ov::specs {
namespace {

// Codes are tested from 0 up to `count - 1`, so members come out in ascending code order: bits
// 0b101 write code 0's text, " | ", then code 2's. Bits at `count` or above are never read, and an
// empty set appends nothing.
template <class Enum>
void write_set(std::string& out, std::uint8_t bits, int count) {
  bool first = true;
  for (int code = 0; code < count; ++code) {
    if (!(bits & (1u << code))) continue;
    if (!first) out += " | ";
    first = false;
    out += to_text(static_cast<Enum>(code));
  }
}

// An absent limit writes "None"; a present one, zero included, writes its integer form.
void write_count(std::string& out, const std::optional<std::uint64_t>& count) {
  if (!count) {
    out += "None";
  } else {
    write_integer(out, *count);
  }
}

}  // namespace

void fmt_model_specs(const ModelSpecs& specs, std::string& out) {
  out += "ModelSpecs(sense=";
  if (specs.sense) {
    out += to_text(*specs.sense);
  } else {
    out += "None";
  }
  out += ", vtype=";
  if (specs.vtypes) {
    // Only the low five bits are read, one for each of codes 0 to 4.
    write_set<Vtype>(out, specs.vtypes->bits, 5);
  } else {
    out += "None";
  }
  out += ", constraints=";
  if (specs.constraints) {
    write_set<Ctype>(out, specs.constraints->bits, 5);
  } else {
    out += "None";
  }
  out += ", max_degree=";
  write_count(out, specs.max_degree);
  out += ", max_constraint_degree=";
  write_count(out, specs.max_constraint_degree);
  out += ", max_num_variables=";
  write_count(out, specs.max_num_variables);
  out += ')';
}

}  // namespace ov::specs
