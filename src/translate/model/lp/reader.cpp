// The LP reader's entry points for a model: a text, or a file read in
// pieces of whole lines, through the three phases (sections.cpp, which
// also holds the entry points for the parsed text alone, `parse` and
// `parse_in_pieces`; expressions.cpp; builder.cpp).
#include <string>

#include "translate/model/lp/parser.h"
#include "translate/model/text_file.h"

namespace ov::lp {

Result<Model> read_model(std::string_view text, Origin origin) {
  OV_TRY(ParsedLp parsed, parse(text, origin));
  return build_model(std::move(parsed));
}

Result<Model> read_model_owned(std::string text, Origin origin) {
  OV_TRY(ParsedLp parsed, parse(text, origin));
  std::string().swap(text);
  return build_model(std::move(parsed));
}

Result<Model> read_model_file(const std::string& path, const translate::PathEntry* entry) {
  OV_TRY(const translate::TextFilePieces file, translate::TextFilePieces::open(path, entry));
  reading::Parser parser(Origin::File);
  // The lines are not counted ahead here: generated texts spend some 64
  // bytes per name (bench/core/translate/lp_reader_bench.cpp, the mean
  // model). A guess too small makes the table grow; too large, it costs the
  // empty slots.
  if (file.size() > 0) {
    parser.reserve_names(file.size() / 64);
    parser.expect_bytes(file.size());
  }
  Status parsing = ok_status();
  // The file is read to its end even once the parsing has stopped: a read
  // failure or a byte that is not UTF-8 anywhere in it is the reason given,
  // as when the file is read whole.
  OV_CHECK(file.read(0, [&](std::string_view piece) {
    if (parsing.ok() && !parser.stopped()) parsing = parser.feed(piece);
  }));
  OV_CHECK(std::move(parsing));
  // The rest of an unfinished text is quoted from the same open file: the
  // path is not looked up or opened again.
  OV_TRY(ParsedLp parsed, parser.finish([&](std::size_t offset, const std::function<void(std::string_view)>& take) {
    return file.read(offset, take);
  }));
  return build_model(std::move(parsed));
}

}  // namespace ov::lp
