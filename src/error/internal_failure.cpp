#include "error/internal_failure.h"

#include "error/error.h"

namespace ov {

void fail(std::string_view text) { throw InternalFailure(std::string(text)); }

void fail_unexpected_error(const Error& error) {
  throw InternalFailure("unexpected error result: " + error.debug());
}

void fail_missing_value() { throw InternalFailure("unexpected missing value"); }

void fail_index(std::size_t length, std::size_t index) {
  throw InternalFailure("index out of bounds: the len is " + std::to_string(length) +
                        " but the index is " + std::to_string(index));
}

void fail_missing_key() { throw InternalFailure("missing key"); }

void fail_not_implemented() { throw InternalFailure("not implemented"); }

}  // namespace ov
