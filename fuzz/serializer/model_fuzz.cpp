// The model reader; a decoded model is encoded, read again and hashed.
#include "fuzz_support.h"
#include "serializer/hashing/model.h"
#include "serializer/model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ov::fuzz::run_reader([&] {
    using namespace ov;
    auto r = SerModel::decode(fuzz::as_view(data, size));
    if (!r.ok()) return;
    // The writers list every id below the highest one; far-apart ids are
    // valid but would only measure memory.
    for (const auto& e : r->environment().read()->variables()) {
      if (e.key > (1u << 20)) return;
    }
    (void)hashing::hash_model(*r);
    auto again = SerModel::decode(SerModel::from_model(*r).encode_to_vec());
    if (!again.ok()) fuzz::finding("model does not read back");
  });
  return 0;
}
