// The display forms of passes, pipelines, if-else passes and the pass
// manager: one line per pass with a mark by kind, pipelines as a header with
// their passes indented below, if-else passes as two columns joined by
// box-drawing characters. Lengths that the layout counts in bytes are byte
// lengths; padding is by display width. A layout count that would come out
// negative (a narrow `then` branch beside a long name) is taken as zero.
//
// Pipelines write their lines straight into the one output, each nested
// level adding its indentation as it goes, so a nesting is not copied again
// at every level above it. Only an if-else block, whose columns need the
// finished lines of both branches, renders its branches apart first.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "transform/base/display_width.h"
#include "transform/base/pass.h"
#include "transform/pass_manager/pass_manager.h"
#include "transform/passes/special/pipeline.h"

namespace ov {

namespace {

constexpr std::string_view kTransformationMark = "\u2699\uFE0F ";
constexpr std::string_view kAnalysisMark = "\U0001F50E ";
constexpr std::string_view kMetaAnalysisMark = "\U0001F9E0 ";
constexpr std::string_view kPipelineMark = "\U0001F6E2\uFE0F ";
constexpr std::string_view kIfElseMark = "\u2754 ";
constexpr std::string_view kHeld = "\u2714";
constexpr std::string_view kFailed = "\u274C";
constexpr std::string_view kRule = "\u2500";
constexpr std::string_view kCornerTop = "\u2510";
constexpr std::string_view kCornerBottom = "\u2514";
constexpr std::string_view kTee = "\u251C";

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

// A - B when it is positive, else 0.
std::size_t clamped_difference(std::size_t a, std::size_t b) { return a > b ? a - b : 0; }

void append_indented(std::string& out, std::string_view text, std::string_view indent) {
  for (char c : text) {
    out += c;
    if (c == '\n') out += indent;
  }
}

void render_list_to(std::string& out, const PassList& passes, std::string_view indent) {
  for (std::size_t i = 0; i < passes.size(); ++i) {
    if (i) {
      out += '\n';
      out += indent;
    }
    passes[i].fmt_display(out, indent);
  }
}

// The block of `pipeline` with its first line in place and `indent` before
// each further line.
void fmt_pipeline_block_to(std::string& out, const PipelinePass& pipeline, std::string_view indent) {
  out += kPipelineMark;
  out += pipeline.name();
  out += '\n';
  std::string inner(indent);
  inner += "  ";
  out += inner;
  pipeline.render_to(out, inner);
}

std::string_view connector(const std::vector<std::string>& lines, std::size_t k) {
  if (lines[k].empty()) return "";
  if (k + 1 == lines.size() || lines[k + 1].empty()) return kCornerBottom;
  return kTee;
}

}  // namespace

void Pass::fmt_display(std::string& out, std::string_view indent) const {
  switch (kind()) {
    case PassKind::Transformation:
      out += kTransformationMark;
      out += transformation()->name();
      return;
    case PassKind::Analysis:
      out += kAnalysisMark;
      out += analysis()->name();
      return;
    case PassKind::MetaAnalysis:
      out += kMetaAnalysisMark;
      out += meta_analysis()->name();
      return;
    case PassKind::Pipeline:
      fmt_pipeline_block_to(out, *pipeline(), indent);
      return;
    case PassKind::IfElse:
      append_indented(out, if_else()->render(), indent);
      return;
  }
}

std::string render_list(const PassList& passes) {
  std::string out;
  render_list_to(out, passes, {});
  return out;
}

void fmt_pipeline_block(std::string& out, const PipelinePass& pipeline) { fmt_pipeline_block_to(out, pipeline, {}); }

void PipelinePass::render_to(std::string& out, std::string_view indent) const {
  append_indented(out, render(), indent);
}

std::string Pipeline::render() const { return render_list(passes_); }

void Pipeline::render_to(std::string& out, std::string_view indent) const { render_list_to(out, passes_, indent); }

std::string Pipeline::fmt_display() const {
  std::string out;
  fmt_pipeline_block(out, *this);
  return out;
}

std::string IfElsePass::render() const {
  std::string out;
  if (then_->len() == 0 && otherwise_->len() == 0) {
    out += kIfElseMark;
    out += name_;
    out += " (empty)";
    return out;
  }
  const std::string then_text = then_->render();
  const std::string other_text = otherwise_->render();
  const std::vector<std::string_view> then_views = split_lines(then_text);
  const std::vector<std::string_view> other_views = split_lines(other_text);
  std::size_t w = 0;
  for (std::string_view line : then_views) w = std::max(w, line.size());

  out += kIfElseMark;
  out += name_;
  out += ' ';
  for (std::size_t i = clamped_difference(w + 6, name_.size()); i > 0; --i) out += kRule;
  out += kCornerTop;
  out += '\n';

  std::string then_header(kHeld);
  then_header += "  ";
  then_header += then_->name();
  pad_to_width(then_header, clamped_difference(w, 1));
  std::string other_header(kFailed);
  other_header += ' ';
  other_header += otherwise_->name();
  pad_to_width(other_header, w);
  out += "   ";
  out += kCornerBottom;
  out += ' ';
  out += then_header;
  out += "   ";
  out += "  ";
  out += other_header;
  out += '\n';

  const std::size_t rows = std::max(then_views.size(), other_views.size());
  std::vector<std::string> t(then_views.begin(), then_views.end());
  std::vector<std::string> o(other_views.begin(), other_views.end());
  t.resize(rows);
  o.resize(rows);
  // The left lines are filled to W before the connectors are read, so the
  // left column has one on every row; the right one stops at its last line.
  for (std::string& line : t) pad_to_width(line, w);
  for (std::size_t k = 0; k < rows; ++k) {
    out += "        ";
    out += connector(t, k);
    out += ' ';
    out += t[k];
    out += "  ";
    out += connector(o, k);
    out += ' ';
    out += o[k];
    if (k + 1 < rows) out += '\n';
  }
  return out;
}

std::string PassManager::fmt_display() const {
  std::string out = "PassManager\n";
  out += render_list(passes_);
  return out;
}

}  // namespace ov
