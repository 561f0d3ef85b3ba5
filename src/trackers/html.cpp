/*
 * Parses HTML with gumbo and finds elements by a small selector language. Selector::parse turns
 * the text into a list of alternatives, each a chain of compounds from left to right; select and
 * select_first walk the tree below a node and test elements against those chains from the right
 * end. The nodes handed out point into the tree a Document owns, so they are valid only while that
 * Document lives.
 */
#include "trackers/html.hpp"

#include <gumbo.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/text.hpp"

namespace lanto::html {

namespace {

std::string_view tag_name(Node* n) {
  const GumboElement& el = n->v.element;
  if (el.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(el.tag);
  // For a tag gumbo has no number for, the name is cut out of the source text. It keeps the
  // source's letter case, which is why compound_matches lower-cases it.
  GumboStringPiece p = el.original_tag;
  gumbo_tag_from_original_text(&p);
  return std::string_view(p.data, p.length);
}

bool is_element(Node* n) {
  return n && n->type == GUMBO_NODE_ELEMENT;
}

Node* parent_element(Node* n) {
  Node* p = n->parent;
  // The document node is a parent but no element, so climbing ends at the root element.
  return is_element(p) ? p : nullptr;
}

// Position among the element siblings, counted from 1 and skipping text and comments: for the
// children td, text, td the second td gives 2.
int element_index(Node* n) {
  Node* p = n->parent;
  if (!p) return 1;
  const GumboVector& kids =
      p->type == GUMBO_NODE_DOCUMENT ? p->v.document.children : p->v.element.children;
  int i = 0;
  for (unsigned k = 0; k < kids.length; ++k) {
    auto* c = static_cast<Node*>(kids.data[k]);
    if (c->type != GUMBO_NODE_ELEMENT) continue;
    ++i;
    if (c == n) return i;
  }
  return i;
}

// Compares whole blank-separated words, letter case included: "row" is not found in "row-odd".
bool has_class(Node* n, std::string_view cls) {
  GumboAttribute* a = gumbo_get_attribute(&n->v.element.attributes, "class");
  if (!a) return false;
  std::string_view v = a->value;
  size_t i = 0;
  while (i < v.size()) {
    while (i < v.size() && std::isspace(static_cast<unsigned char>(v[i]))) ++i;
    size_t j = i;
    while (j < v.size() && !std::isspace(static_cast<unsigned char>(v[j]))) ++j;
    if (v.substr(i, j - i) == cls) return true;
    i = j;
  }
  return false;
}

bool compound_matches(Node* n, const Selector::Compound& c) {
  if (!is_element(n)) return false;
  if (!c.type.empty() && c.type != "*" && text::to_lower_ascii(tag_name(n)) != c.type) return false;
  for (const auto& s : c.simples) {
    switch (s.kind) {
      case Selector::Simple::cls:
        if (!has_class(n, s.name)) return false;
        break;
      case Selector::Simple::attr_prefix:
      case Selector::Simple::attr_equals: {
        GumboAttribute* a = gumbo_get_attribute(&n->v.element.attributes, s.name.c_str());
        if (!a) return false;
        std::string_view v = a->value;
        // An empty prefix would fit any value, so it is made to match nothing, as in CSS.
        if (s.kind == Selector::Simple::attr_prefix ? !v.starts_with(s.value) || s.value.empty()
                                                    : v != s.value)
          return false;
        break;
      }
      case Selector::Simple::nth_child:
        if (element_index(n) != s.n) return false;
        break;
    }
  }
  return true;
}

// Matches the compounds [0, end) right to left, the last one at n.
bool complex_matches(Node* n, const Selector::Complex& cx, size_t end) {
  // end is at least 1, because the parser stores no empty chain.
  const auto& last = cx[end - 1];
  if (!compound_matches(n, last)) return false;
  if (end == 1) return true;
  if (last.combinator == '>') {
    Node* p = parent_element(n);
    return p && complex_matches(p, cx, end - 1);
  }
  // Every ancestor is tried, not just the nearest: for "a > b c" with nested b elements, the inner
  // b may not be a child of a while the outer one is.
  for (Node* p = parent_element(n); p; p = parent_element(p)) {
    if (complex_matches(p, cx, end - 1)) return true;
  }
  return false;
}

void collect(Node* n, const Selector& sel, std::vector<Node*>& out, bool first_only) {
  if (!is_element(n) && n->type != GUMBO_NODE_DOCUMENT && n->type != GUMBO_NODE_TEMPLATE) return;
  const GumboVector& kids =
      n->type == GUMBO_NODE_DOCUMENT ? n->v.document.children : n->v.element.children;
  for (unsigned k = 0; k < kids.length; ++k) {
    auto* c = static_cast<Node*>(kids.data[k]);
    // A template node fails is_element and is never selected itself, but the elements inside it
    // are still reached.
    if (c->type != GUMBO_NODE_ELEMENT && c->type != GUMBO_NODE_TEMPLATE) continue;
    if (sel.matches(c)) {
      // Adding a node before going into its children gives document order; a match does not end
      // the search below it.
      out.push_back(c);
      if (first_only) return;
    }
    collect(c, sel, out, first_only);
    // Carries the stop up through the recursion once a nested call has found the first match.
    if (first_only && !out.empty()) return;
  }
}

bool ident_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

// One scanner over the text: its cursor and the compound being built are
// shared by every branch, so it reads best whole.
// NOLINTNEXTLINE(readability-function-size)
Result<Selector> Selector::parse(std::string_view t) {
  Selector sel;
  size_t i = 0;
  auto err = [&](const std::string& what) {
    return fail("selector " + text::quote(t) + ": " + what + " at " + std::to_string(i),
                Kind::invalid);
  };
  auto skip_ws = [&] {
    bool any = false;
    while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i, any = true;
    return any;
  };
  auto ident = [&] {
    size_t s = i;
    while (i < t.size() && ident_char(t[i])) ++i;
    return std::string(t.substr(s, i - s));
  };
  Complex cx;
  // The combinator read after one compound is stored on the next one; 0 marks the start of a
  // chain. "a > b" becomes a with 0 and b with '>'.
  char pending = 0;
  skip_ws();
  // With <= an empty text, or one that ends in "," or ">", enters the loop once more and fails
  // with "selector expected" instead of being accepted.
  while (i <= t.size()) {
    Compound c;
    c.combinator = pending;
    if (i < t.size() && (t[i] == '*' || ident_char(t[i])))
      c.type = t[i] == '*' ? (++i, "*") : text::to_lower_ascii(ident());
    for (;;) {
      if (i >= t.size()) break;
      if (t[i] == '.') {
        ++i;
        std::string name = ident();
        if (name.empty()) return err("class name expected");
        c.simples.push_back({Simple::cls, name, "", 0});
      } else if (t[i] == '[') {
        ++i;
        skip_ws();
        std::string name = ident();
        skip_ws();
        Simple s{Simple::attr_equals, name, "", 0};
        if (t.substr(i, 2) == "^=") {
          s.kind = Simple::attr_prefix;
          i += 2;
        } else if (i < t.size() && t[i] == '=') {
          ++i;
        } else {
          return err("only [a^=\"v\"] and [a=\"v\"] are supported");
        }
        skip_ws();
        if (i >= t.size() || (t[i] != '"' && t[i] != '\'')) return err("quoted value expected");
        char q = t[i++];
        // The value runs to the next quote of the same sort; there are no escapes, so a value can
        // hold only the other sort.
        size_t close = t.find(q, i);
        if (close == std::string_view::npos) return err("unterminated value");
        s.value = std::string(t.substr(i, close - i));
        i = close + 1;
        skip_ws();
        if (i >= t.size() || t[i] != ']') return err("] expected");
        ++i;
        c.simples.push_back(s);
      } else if (t.substr(i, 11) == ":nth-child(") {
        i += 11;
        size_t close = t.find(')', i);
        if (close == std::string_view::npos) return err(") expected");
        int n = std::atoi(std::string(t.substr(i, close - i)).c_str());
        // atoi gives 0 for text that starts with no number, so "odd" or an empty index is refused
        // here.
        if (n <= 0) return err("a positive index expected");
        c.simples.push_back({Simple::nth_child, "", "", n});
        i = close + 1;
      } else {
        break;
      }
    }
    if (c.type.empty() && c.simples.empty()) return err("selector expected");
    cx.push_back(std::move(c));
    // Remembered because a blank is a combinator only when neither "," nor ">" follows it.
    bool ws = skip_ws();
    if (i >= t.size()) break;
    if (t[i] == ',') {
      ++i;
      sel.list_.push_back(std::move(cx));
      cx.clear();
      pending = 0;
      skip_ws();
      continue;
    }
    if (t[i] == '>') {
      ++i;
      skip_ws();
      pending = '>';
      continue;
    }
    if (!ws) return err("unexpected character");
    pending = ' ';
  }
  if (!cx.empty()) sel.list_.push_back(std::move(cx));
  if (sel.list_.empty()) return err("empty selector");
  return sel;
}

bool Selector::matches(Node* element) const {
  for (const Complex& cx : list_) {
    if (complex_matches(element, cx, cx.size())) return true;
  }
  return false;
}

Document Document::parse(std::string_view html) {
  Document d;
  // The tree keeps pointers into the source text, and tag_name reads them for unknown tags, so the
  // bytes behind html must outlive the Document.
  d.out_ = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
  return d;
}

Document::~Document() {
  if (out_) gumbo_destroy_output(&kGumboDefaultOptions, out_);
}

// Emptying the source leaves one owner, so the tree is destroyed once. root() must not be called
// on a Document that was moved from.
Document::Document(Document&& o) noexcept : out_(o.out_) {
  o.out_ = nullptr;
}

Node* Document::root() const {
  return out_->document;
}

// scope must not be null, since collect reads its type; check a select_first result before
// searching below it. The scope itself is not tested.
std::vector<Node*> select(Node* scope, const Selector& sel) {
  std::vector<Node*> out;
  collect(scope, sel, out, false);
  return out;
}

Node* select_first(Node* scope, const Selector& sel) {
  std::vector<Node*> out;
  collect(scope, sel, out, true);
  return out.empty() ? nullptr : out[0];
}

Selector must(std::string_view text) {
  auto s = Selector::parse(text);
  if (!s) std::abort();
  return *s;
}

// Null gives an empty string, so the result of select_first can be passed in directly.
std::string text(Node* n) {
  if (!n) return "";
  switch (n->type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA:
      return n->v.text.text;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: {
      std::string out;
      const GumboVector& kids = n->v.element.children;
      for (unsigned k = 0; k < kids.length; ++k) out += text(static_cast<Node*>(kids.data[k]));
      return out;
    }
    default:
      // Comments end here, and so does the document node: pass an element, not Document::root().
      return "";
  }
}

std::optional<std::string> attr(Node* n, std::string_view name) {
  if (!is_element(n)) return std::nullopt;
  GumboAttribute* a = gumbo_get_attribute(&n->v.element.attributes, std::string(name).c_str());
  if (!a) return std::nullopt;
  return std::string(a->value);
}

}  // namespace lanto::html
