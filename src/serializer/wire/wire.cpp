// Names of the wire types and the text of a failed read.
#include "serializer/wire/wire.h"

namespace ov::wire {

// Gives each wire type its display name and builds the user-visible text of a failed read: a fixed
// prefix, one "message.field: " entry per context pair in stored order, then the description;
// error_from_decode wraps that text in a Decoding error, while decoding_error takes text as given.
std::string_view wire_type_name(WireType w) {
  switch (w) {
    case WireType::Varint: return "Varint";
    case WireType::SixtyFourBit: return "SixtyFourBit";
    case WireType::LengthDelimited: return "LengthDelimited";
    case WireType::StartGroup: return "StartGroup";
    case WireType::EndGroup: return "EndGroup";
    case WireType::ThirtyTwoBit: return "ThirtyTwoBit";
  }
  // A value outside the six enumerators, such as one cast from a raw number, also reads as Varint.
  return "Varint";
}

std::string DecodeFailure::text() const {
  std::string out = "failed to decode Protobuf message: ";
  for (const auto& [message, field] : context) {
    out += message;
    out += '.';
    out += field;
    out += ": ";
  }
  out += description;
  return out;
}

Error error_from_decode(const DecodeFailure& failure) {
  return Error(ErrorKind::Decoding, failure.text());
}

Error decoding_error(std::string text) { return Error(ErrorKind::Decoding, std::move(text)); }

}  // namespace ov::wire
