/*
 * Text helpers that work on a copy of the given text, so the caller's view is never changed.
 */
#include "listtools/text_forms.h"

namespace qlm {

std::string RemoveEach(std::string_view text, std::span<const std::string_view> pieces) {
  std::string out(text);
  std::string next;
  for (const std::string_view piece : pieces) {
    // An empty piece is skipped because finding it would match at the same position forever, and a
    // piece that does not occur skips the rebuild.
    if (piece.empty() || out.find(piece) == std::string::npos) continue;
    next.clear();
    next.reserve(out.size());
    std::size_t from = 0;
    // Matches are found left to right without overlap, so removing "aa" from "aaa" leaves "a".
    for (std::size_t at = out.find(piece); at != std::string::npos; at = out.find(piece, from)) {
      next.append(out, from, at - from);
      from = at + piece.size();
    }
    next.append(out, from, std::string::npos);
    out.swap(next);
  }
  return out;
}

std::string FoldLatinCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace qlm
