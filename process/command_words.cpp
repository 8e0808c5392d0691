/*
 * Splits a command line into words under either POSIX shell quoting or Windows backslash-and-quote
 * rules, with no expansion of variables or patterns. Each splitter scans the text once and feeds a
 * Words collector, which closes a word at an unquoted blank and at the end. Malformed text returns
 * a message in place of the words.
 */
#include "process/command_words.h"

#include <optional>

namespace process {
namespace {

constexpr std::string_view kPosixBlanks = " \t\n";
constexpr std::string_view kShellOperators = "|&;<>()";

// The words read so far, and whether the current one has begun (an empty '' is a word).
class Words {
 public:
  void add(char c) {
    word_ += c;
    started_ = true;
  }
  void begin() { started_ = true; }
  void end() {
    // Runs of blanks add nothing, since no word has begun between them.
    if (started_) words_.push_back(std::move(word_));
    word_.clear();
    started_ = false;
  }
  std::vector<std::string> take() {
    end();
    return std::move(words_);
  }

 private:
  std::vector<std::string> words_;
  std::string word_;
  bool started_ = false;
};

}  // namespace

SplitWords posix_shell_words(std::string_view text) {
  Words words;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (kPosixBlanks.find(c) != std::string_view::npos) {
      words.end();
    } else if (c == '\\') {
      if (++i == text.size()) return std::string("a backslash at the end");
      if (text[i] != '\n') words.add(text[i]);  // a line joined
    } else if (c == '\'') {
      const std::size_t close = text.find('\'', i + 1);
      if (close == std::string_view::npos) return std::string("an unclosed single quote");
      words.begin();
      for (const char quoted : text.substr(i + 1, close - i - 1)) words.add(quoted);
      i = close;
    } else if (c == '"') {
      words.begin();
      for (++i;; ++i) {
        if (i == text.size()) return std::string("an unclosed double quote");
        if (text[i] == '"') break;
        // Inside double quotes a backslash escapes just these five characters; before any other it
        // is kept, so "a\qb" reads a\qb.
        if (text[i] == '\\' && i + 1 < text.size() &&
            std::string_view("$`\"\\\n").find(text[i + 1]) != std::string_view::npos) {
          if (text[++i] != '\n') words.add(text[i]);
          continue;
        }
        words.add(text[i]);
      }
    } else if (kShellOperators.find(c) != std::string_view::npos) {
      return "a shell operator '" + std::string(1, c) + "' outside quotes (no shell runs it)";
    } else {
      words.add(c);
    }
  }
  return words.take();
}

SplitWords windows_words(std::string_view text) {
  Words words;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      std::size_t count = 0;
      while (i < text.size() && text[i] == '\\') ++count, ++i;
      if (i < text.size() && text[i] == '"') {
        for (std::size_t n = 0; n < count / 2; ++n) words.add('\\');
        if (count % 2 == 1) {
          words.add('"');
          continue;
        }
        --i;  // the quote counts: read it next
        continue;
      }
      for (std::size_t n = 0; n < count; ++n) words.add('\\');
      // Steps back to the last backslash, as the loop's own increment moves past it.
      --i;
    } else if (c == '"') {
      words.begin();
      if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
        words.add('"');  // "" inside quotes
        ++i;
        continue;
      }
      // Quotes switch mode without ending the word, so a" "b is one word.
      quoted = !quoted;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      words.end();
    } else {
      words.add(c);
    }
  }
  if (quoted) return std::string("an unclosed double quote");
  return words.take();
}

}  // namespace process
