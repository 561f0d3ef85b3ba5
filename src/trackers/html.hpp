// HTML documents (gumbo) and the small CSS selector subset the scrapers use:
// type, class, attribute prefix [a^="v"], equality [a="v"], :nth-child(n),
// child ">" and descendant combinators, and selector lists ",".
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

struct GumboInternalNode;
struct GumboInternalOutput;

namespace lanto::html {

using Node = const GumboInternalNode;

class Selector {
 public:
  // Parses a selector; an error names what could not be read.
  static Result<Selector> parse(std::string_view text);
  bool matches(Node* element) const;

  struct Simple {
    enum Kind { cls, attr_prefix, attr_equals, nth_child } kind;
    std::string name, value;
    int n = 0;
  };
  struct Compound {
    std::string type;  // empty: any element
    std::vector<Simple> simples;
    char combinator = 0;  // how it joins the compound before it: ' ' or '>'
  };
  using Complex = std::vector<Compound>;

 private:
  std::vector<Complex> list_;
};

class Document {
 public:
  static Document parse(std::string_view html);
  ~Document();
  Document(Document&&) noexcept;
  Document(const Document&) = delete;

  Node* root() const;

 private:
  Document() = default;
  GumboInternalOutput* out_ = nullptr;
};

// Elements below `scope` (in document order) that match the selector.
std::vector<Node*> select(Node* scope, const Selector& sel);
Node* select_first(Node* scope, const Selector& sel);
// Compiles a selector the program itself wrote (aborts on a typo).
Selector must(std::string_view text);

// All text below a node, concatenated.
std::string text(Node* n);
// An attribute's value, or nullopt.
std::optional<std::string> attr(Node* n, std::string_view name);

}  // namespace lanto::html
