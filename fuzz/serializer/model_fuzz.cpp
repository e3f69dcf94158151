// The model reader; a decoded model is hashed, written and read again to the
// same model, and its blobs, written piece by piece, hold the same message.
#include "fuzz_support.h"
#include "serializer/hashing/model.h"
#include "serializer/model.h"
#include "serializer/versionize.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ov;
  fuzz::run_reader([&] { return SerModel::decode(fuzz::as_view(data, size)); },
                   [](const Model& m) {
                     (void)hashing::hash_model(m);
                     std::string bytes = SerModel::from_model(m).encode_to_vec();
                     for (bool compress : {false, true}) {
                       std::string blob =
                           fuzz::must_read(serialize::encode_model(m, compress, 1), "model does not encode");
                       auto read = read_envelopes(blob);
                       if (!read.ok() || read->payload != bytes) fuzz::finding("blob holds another message");
                     }
                     Model again = fuzz::must_read(SerModel::decode(bytes), "model does not read back");
                     if (!fuzz::same_model(m, again)) fuzz::finding("model reads back different");
                   });
  return 0;
}
