// The benchmarks' corpora: a generator of realistic cortex notes (front matter, headings,
// paragraphs, wiki links, tags, code blocks and lists, 0.5 to 8 KB each, spread over the managed
// folders and a few user folders; deterministic for a given seed), and real documentation read
// from folders of this machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qv::bench {

struct CorpusNote {
  std::string path;  // cortex-relative
  std::string text;
};

// `count` notes generated from `seed`.
std::vector<CorpusNote> make_corpus(std::size_t count, std::uint64_t seed = 42);

// Real documentation as notes: every Markdown or plain-text document (.md, .markdown, .rst,
// .txt, README, NEWS, TODO) that is valid UTF-8 below the given folders, read now and never
// stored with the project, in path order, at most `limit` notes. Each becomes a note of the
// user folder `docs`, at its path below its folder (hidden names made visible, ".md" added); a
// Markdown document over 4 KB with headings of level 1 to 3 becomes a folder of that name (without
// ".md") holding one note per section, 01.md, 02.md, ... (at most 30, the last keeping the rest),
// as a person would keep the pages of a long document.
std::vector<CorpusNote> read_doc_corpus(const std::vector<std::filesystem::path>& folders, std::size_t limit);

// The folders of the documentation corpus: those named in QV_BENCH_DOCS (separated by ":"), else
// the front-end's npm packages and deps/ of the source tree `source_dir`, /usr/share/doc and
// CMake's manual (/usr/share/cmake-*/Help).
std::vector<std::filesystem::path> doc_folders(const std::filesystem::path& source_dir);

// Writes the notes below `root` (creating folders); returns the total bytes written.
std::uint64_t write_corpus(const std::filesystem::path& root, const std::vector<CorpusNote>& notes);

// A deterministic stand-in for the embedding model: the text's search words hashed into 768
// buckets, normalised.
std::vector<float> embed_words(std::string_view text);

}  // namespace qv::bench
